// libFuzzer target over the readers of chat-completion answers. The first
// two bytes are the HTTP status for the failure reader, the rest the body.
// Neither reader may throw or fault on any body, and the failure text always
// has its fixed frame.

#include <cstdint>
#include <string>
#include <string_view>

#include "brief/answer.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const long status = 100 + (data[0] << 8 | data[1]) % 500;
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  auto [brief, err] = velkan::brief::ReadAnswer(body);
  if (err) FUZZ_CHECK(!err.message().empty());

  const std::string frame = "error, status code: " + std::to_string(status) + ", message: ";
  const std::string failure = velkan::brief::FailureText(status, body);
  FUZZ_CHECK(failure.compare(0, frame.size(), frame) == 0);
  return 0;
}
