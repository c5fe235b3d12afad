#include "encoding/decode.h"

#include <cstdint>

#include "util/str/utf8.h"

namespace velkan::encoding {

// A first version: UTF-8 with each malformed sequence replaced.
std::string DecodeToUtf8(std::string_view bytes, std::string_view /*content_type*/) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    uint32_t cp;
    size_t n = util::DecodeUtf8(bytes, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

}  // namespace velkan::encoding
