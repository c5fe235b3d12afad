// The named character references of the HTML standard ("&amp;", "&nbsp;",
// ...) and the longest-prefix match the tokenizer needs for them.
#ifndef VELKAN_HTML_ENTITIES_H_
#define VELKAN_HTML_ENTITIES_H_

#include <cstddef>
#include <string_view>

namespace velkan::html {

struct NamedReference {
  std::string_view name;   // without the "&"; ends in ';' unless a legacy form
  std::string_view value;  // UTF-8
};

// The table, sorted by name bytes (entities_table.cc, generated).
extern const NamedReference kNamedReferences[];
extern const size_t kNumNamedReferences;
extern const size_t kLongestReferenceName;
extern const size_t kLongestLegacyReferenceName;

// The reference with the longest name that `text` starts with; null when
// there is none.
const NamedReference* MatchNamedReference(std::string_view text);

}  // namespace velkan::html

#endif  // VELKAN_HTML_ENTITIES_H_
