// libFuzzer target over the readers of chat-completion answers. The first
// two bytes are the HTTP status for the failure reader, the rest the body,
// which also serves as a Retry-After value. No reader may throw or fault on
// any body, the failure text always has its fixed frame, and the wait before
// a retry is more than 0 and at most a minute.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "brief/answer.h"
#include "brief/retry.h"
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

  const auto wait = velkan::brief::RetryWait(1 + data[0] % 12, body,
                                             std::chrono::system_clock::now(), data[1] / 255.0);
  FUZZ_CHECK(wait > std::chrono::milliseconds(0) && wait <= std::chrono::seconds(60));
  return 0;
}
