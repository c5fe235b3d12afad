// The JSON text of a chat-completion request, written by hand so that every
// byte is under our control: compact, members in a fixed order, and strings
// escaped so that the body can sit inside HTML without harm.
#ifndef VELKAN_BRIEF_JSON_WRITER_H_
#define VELKAN_BRIEF_JSON_WRITER_H_

#include <string>
#include <string_view>

namespace velkan::brief {

// Appends `text` to `out` as a JSON string, quotes included. Quotation mark
// and backslash get a backslash; \b \f \n \r \t their short escapes; other
// control characters, < > &, U+2028 and U+2029 become \u00XX / \u2028 /
// \u2029; each byte that is not part of valid UTF-8 becomes \ufffd. All other
// characters are written as their UTF-8 bytes.
void AppendJsonString(std::string* out, std::string_view text);

// The request body {"model":...,"messages":[{"role":"user","content":...}]}.
std::string ChatRequestBody(std::string_view model, std::string_view content);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_JSON_WRITER_H_
