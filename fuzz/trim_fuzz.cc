// libFuzzer target over TrimHtml, checked against the rule it implements
// written the plain way: split at LF, strip spaces at both ends of each line,
// keep the lines that are then neither empty nor a lone CR, join with LF.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "util/str/str.h"

namespace {

std::string PlainTrim(std::string_view data) {
  std::string out;
  std::string line;
  auto flush = [&] {
    size_t b = 0, e = line.size();
    while (b < e && line[b] == ' ') ++b;
    while (e > b && line[e - 1] == ' ') --e;
    std::string_view kept = std::string_view(line).substr(b, e - b);
    if (!kept.empty() && kept != "\r") {
      if (!out.empty()) out += '\n';
      out += kept;
    }
    line.clear();
  };
  for (char c : data) {
    if (c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = velkan::util::TrimHtml(text);
  FUZZ_CHECK(trimmed == PlainTrim(text));
  FUZZ_CHECK(velkan::util::TrimHtml(trimmed) == trimmed);
  return 0;
}
