#include "db/timeout.h"

#include <algorithm>
#include <atomic>

#include "common/env.h"

namespace velkan::db {
namespace {

// A connect that nobody has taken within this long will not be taken.
constexpr long kMaxConnectSeconds = 30;
// The client library waits in milliseconds, in an int.
constexpr long kMaxSeconds = 2'000'000;

std::atomic<long> io_seconds{kDefaultTimeoutSeconds};

}  // namespace

Error LoadTimeoutSetting() {
  long seconds = kDefaultTimeoutSeconds;
  if (Error err = ReadPositiveSetting("VELKAN_DB_TIMEOUT", kMaxSeconds, &seconds)) {
    return err;
  }
  io_seconds = seconds;
  return Error();
}

std::chrono::seconds IoTimeout() { return std::chrono::seconds(io_seconds.load()); }

std::chrono::seconds ConnectTimeout() {
  return std::chrono::seconds(std::min(io_seconds.load(), kMaxConnectSeconds));
}

}  // namespace velkan::db
