// Tokenizer splits preprocessed HTML into tokens by the tokenization stage
// of the HTML standard. The tree builder drives it: after each token it may
// switch the tokenizer's state (RCDATA for a title, script data for a script,
// ...) and say whether CDATA sections are allowed (only in foreign content).
#ifndef VELKAN_HTML_TOKENIZER_H_
#define VELKAN_HTML_TOKENIZER_H_

#include <string_view>

#include "html/arena.h"
#include "html/token.h"

namespace velkan::html {

// Turns raw page bytes into the tokenizer's input: a leading UTF-8 byte order
// mark is dropped and every CR LF pair and lone CR becomes LF. No other
// decoding happens: invalid UTF-8 passes through unchanged. Returns a view
// of `raw` itself when nothing else changes, or else of `*storage`, which
// then holds the result.
std::string_view Preprocess(std::string_view raw, std::string* storage);

class Tokenizer {
 public:
  // The states the tree builder (and the conformance tests) can start.
  enum class State : uint8_t { kData, kRcdata, kRawtext, kScriptData, kPlaintext, kCdataSection };

  // `input` must be preprocessed and outlive the tokenizer; decoded texts are
  // made in `arena`.
  Tokenizer(std::string_view input, Arena* arena);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token; kEof at the end, and again on every later call. The
  // reference stays valid until the next call; the caller may change the
  // token, since the tokenizer sets every field it reads again.
  Token& Next();

  void SetState(State state);
  // The name an end tag must have to be "appropriate" (tests set it; the
  // tokenizer remembers the last start tag it emitted by itself).
  void SetLastStartTag(std::string_view name);
  // Whether "<![CDATA[" opens a CDATA section: true when the adjusted
  // current node is not in the HTML namespace.
  void SetAllowCdata(bool allow);

 private:
  class Impl;
  Impl* impl_;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_TOKENIZER_H_
