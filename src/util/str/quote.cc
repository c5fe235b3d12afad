/*
 * Builds the quoted text in one pass, handling ASCII byte by byte and the rest by whole UTF-8
 * sequences, for which it relies on DecodeUtf8.
 */
#include "util/str/quote.h"

#include <cstdint>
#include <cstdio>

#include "util/str/utf8.h"

namespace velkan::util {
namespace {

void AppendHex(std::string* out, const char* format, unsigned value) {
  char buf[12];
  std::snprintf(buf, sizeof buf, format, value);
  out->append(buf);
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\a':
          out.append("\\a");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\v':
          out.append("\\v");
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendHex(&out, "\\x%02x", c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t len = DecodeUtf8(text.substr(i), &cp);
    // Only the one bad byte is escaped and decoding starts afresh at the next, so a valid
    // character right after a stray byte survives.
    if (len == 0) {
      AppendHex(&out, "\\x%02x", c);
      ++i;
    } else if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029) {
      AppendHex(&out, "\\u%04x", cp);
      i += len;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace velkan::util
