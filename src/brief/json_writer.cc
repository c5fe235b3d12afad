/*
 * Builds the request body by appending to one string: ChatRequestBody writes the fixed JSON text
 * around two calls of AppendJsonString. That function walks its text once, ASCII byte by byte and
 * the rest character by character through util::DecodeUtf8. Malformed input is replaced, not
 * reported, so neither function has an error result.
 */
#include "brief/json_writer.h"

#include <cstdint>

#include "util/str/utf8.h"

namespace velkan::brief {
namespace {

// Four hex digits, highest first, so `cp` must be below 0x10000: '<' (0x3C) gives 0, 0, 3, c.
void AppendUnicodeEscape(std::string* out, uint32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(cp >> shift) & 0xF]);
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view text) {
  out->push_back('"');
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out->append("\\\"");
          break;
        case '\\':
          out->append("\\\\");
          break;
        case '\b':
          out->append("\\b");
          break;
        case '\f':
          out->append("\\f");
          break;
        case '\n':
          out->append("\\n");
          break;
        case '\r':
          out->append("\\r");
          break;
        case '\t':
          out->append("\\t");
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = util::DecodeUtf8(text.substr(i), &cp);
    // Only one byte is skipped, so a valid character right after a bad byte is still found and
    // kept.
    if (len == 0) {
      AppendUnicodeEscape(out, 0xFFFD);
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      AppendUnicodeEscape(out, cp);
      i += len;
    } else {
      out->append(text.substr(i, len));
      i += len;
    }
  }
  out->push_back('"');
}

std::string ChatRequestBody(std::string_view model, std::string_view content) {
  std::string body;
  // The eighth is room for escapes: 800 bytes of content reserve 964. A longer result just makes
  // the string grow.
  body.reserve(content.size() + content.size() / 8 + 64);
  body.append(R"({"model":)");
  AppendJsonString(&body, model);
  body.append(R"(,"messages":[{"role":"user","content":)");
  AppendJsonString(&body, content);
  body.append("}]}");
  return body;
}

}  // namespace velkan::brief
