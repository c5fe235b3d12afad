#include "brief/retry.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace velkan::brief {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kLongestServiceWait{60'000};
constexpr double kFirstBackoffSeconds = 0.5;
constexpr double kLongestBackoffSeconds = 8.0;

// An HTTP date in any of its three forms (RFC 9110, 5.6.7), in seconds since
// the epoch.
std::optional<time_t> ParseHttpDate(const std::string& text) {
  static constexpr const char* kForms[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  for (const char* form : kForms) {
    tm parts{};
    const char* end = strptime(text.c_str(), form, &parts);
    // A NUL inside the value would end strptime's text early.
    if (end != text.c_str() + text.size()) continue;
    return timegm(&parts);
  }
  return std::nullopt;
}

// The wait that a Retry-After value names, when it can be read.
std::optional<milliseconds> ServiceWait(std::string_view value,
                                        std::chrono::system_clock::time_point now) {
  // Beyond a day a wait is none we would keep; it is bounded before any
  // arithmetic, since a number or a date may lie centuries away.
  constexpr long long kDay = 86'400;
  long long seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec == std::errc() && end == value.data() + value.size() && value[0] != '-') {
    return milliseconds(std::min(seconds, kDay) * 1000);
  }
  const auto date = ParseHttpDate(std::string(value));
  if (!date) return std::nullopt;
  const long long now_ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  const long long date_s = *date;
  if (date_s < now_ms / 1000 - kDay || date_s > now_ms / 1000 + kDay) return std::nullopt;
  return milliseconds(date_s * 1000 - now_ms);
}

}  // namespace

bool IsRetryableStatus(long status) {
  switch (status) {
    case 408:
    case 409:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

milliseconds RetryWait(int k, std::optional<std::string_view> retry_after,
                       std::chrono::system_clock::time_point now, double jitter) {
  if (retry_after && !retry_after->empty()) {
    const auto wait = ServiceWait(*retry_after, now);
    if (wait && wait->count() > 0 && *wait <= kLongestServiceWait) return *wait;
  }
  const double base =
      std::min(kFirstBackoffSeconds * std::pow(2.0, std::max(0, k - 1)), kLongestBackoffSeconds);
  return milliseconds(std::lround(base * (1 - 0.25 * std::clamp(jitter, 0.0, 1.0)) * 1000));
}

}  // namespace velkan::brief
