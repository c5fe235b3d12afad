// libFuzzer target over DecodeToUtf8: whatever the bytes and the label, the
// text is valid UTF-8, and bytes that are UTF-8 come back unchanged. The
// input's first line is the Content-Type, the rest the page.

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/decode.h"
#include "encoding/decoder.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string_view content_type = eol == std::string_view::npos ? "" : input.substr(0, eol);
  const std::string_view page = eol == std::string_view::npos ? input : input.substr(eol + 1);
  const std::string text = velkan::encoding::DecodeToUtf8(page, content_type);
  FUZZ_CHECK(velkan::encoding::IsUtf8(text));
  std::string_view body = page;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (velkan::encoding::IsUtf8(body)) FUZZ_CHECK(text == page);
  return 0;
}
