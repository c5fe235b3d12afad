#include "brief/retry.h"

#include <gtest/gtest.h>

namespace velkan::brief {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryTest, RetriesTheStatusesThatMayPassLater) {
  for (const long status : {408, 409, 429, 500, 502, 503, 504}) {
    EXPECT_TRUE(IsRetryableStatus(status)) << status;
  }
  for (const long status : {0, 200, 302, 400, 401, 403, 404, 413, 422, 501, 505, 599}) {
    EXPECT_FALSE(IsRetryableStatus(status)) << status;
  }
}

TEST(RetryTest, BacksOffExponentiallyUpToEightSeconds) {
  const auto now = std::chrono::system_clock::now();
  const long want_ms[] = {500, 1000, 2000, 4000, 8000, 8000, 8000};
  for (int k = 1; k <= 7; ++k) {
    EXPECT_EQ(RetryWait(k, std::nullopt, now, 0.0), milliseconds(want_ms[k - 1])) << k;
    // Jitter takes off at most a quarter.
    EXPECT_EQ(RetryWait(k, std::nullopt, now, 1.0), milliseconds(want_ms[k - 1] * 3 / 4)) << k;
  }
}

TEST(RetryTest, TakesTheServicesWaitUpToAMinute) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* retry_after;
    long want_ms;
  } cases[] = {
      {"1", 1000},
      {"60", 60000},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30000},
      {"Sunday, 06-Nov-94 08:50:07 GMT", 30000},
      {"Sun Nov  6 08:50:07 1994", 30000},
      // Not a wait of more than 0 and at most 60 s: the backoff of retry 2.
      {"0", 1000},
      {"61", 1000},
      {"99999999999999999999999", 1000},
      {"-5", 1000},
      {" 5", 1000},
      {"1.5", 1000},
      {"soon", 1000},
      {"", 1000},
      {"Sun, 06 Nov 1994 08:49:00 GMT", 1000},  // in the past
      {"Sun, 06 Nov 1994 09:49:37 GMT", 1000},  // an hour away
      // Centuries away, which no clock's count of nanoseconds holds.
      {"Sun, 06 Nov 0997 08:49:37 GMT", 1000},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryWait(2, c.retry_after, now, 0.0), milliseconds(c.want_ms)) << c.retry_after;
  }
}

}  // namespace
}  // namespace velkan::brief
