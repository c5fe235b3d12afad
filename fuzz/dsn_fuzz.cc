// libFuzzer target over the connection-string reader. Its error texts must
// quote nothing of the string: the seeds carry the password "s3cr3t", and no
// error may show it or any byte that is not printable ASCII. A string that
// reads must give a usable address for its network.

#include <cstdint>
#include <string_view>

#include "db/dsn.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [dsn, err] = velkan::db::ParseDsn(text);
  if (err) {
    const std::string& message = err.message();
    FUZZ_CHECK(message.find("s3cr3t") == std::string::npos);
    for (char c : message) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
    return 0;
  }
  if (dsn.net == "tcp") {
    FUZZ_CHECK(!dsn.host.empty());
  } else {
    FUZZ_CHECK(!dsn.address.empty());
  }
  return 0;
}
