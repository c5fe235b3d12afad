// Token is what the tokenizer hands the tree builder, as the HTML standard's
// tokenization stage defines it. All views stay valid as long as the arena
// the tokenizer was given: they point either into the preprocessed input or
// into that arena.
#ifndef VELKAN_HTML_TOKEN_H_
#define VELKAN_HTML_TOKEN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "html/node.h"
#include "html/tag.h"

namespace velkan::html {

enum class TokenType : uint8_t { kCharacter, kStartTag, kEndTag, kComment, kDoctype, kEof };

struct Token {
  TokenType type = TokenType::kEof;
  // kCharacter: a maximal run of characters, references decoded.
  // kStartTag, kEndTag: the lower-case tag name.  kComment: its text.
  // kDoctype: the name.
  std::string_view data;
  Tag tag = Tag::kUnknown;  // tags: LookupTag(data)

  // Tags. Duplicate attributes are already dropped, as the standard says.
  std::vector<Attribute> attrs;
  bool self_closing = false;

  // Doctype.
  bool name_missing = false;
  bool force_quirks = false;
  bool public_id_missing = true;
  bool system_id_missing = true;
  std::string_view public_id;
  std::string_view system_id;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_TOKEN_H_
