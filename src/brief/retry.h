// When a failed chat-completion request is sent again (VELKAN_CHAT_RETRIES),
// and after how long: the convention of the official OpenAI client
// libraries. Pure functions, safe from any thread.
#ifndef VELKAN_BRIEF_RETRY_H_
#define VELKAN_BRIEF_RETRY_H_

#include <chrono>
#include <optional>
#include <string_view>

namespace velkan::brief {

// The failure statuses after which the same request may succeed: 408, 409,
// 429, 500, 502, 503 and 504.
bool IsRetryableStatus(long status);

// The wait before retry `k` (1 for the first). The answer's Retry-After
// (`retry_after`, delay-seconds or an HTTP date taken against `now`) when it
// names a wait of more than 0 and at most 60 s; otherwise 0.5 s * 2^(k-1), at
// most 8 s, shortened by a quarter of itself times `jitter` (from 0 to 1).
std::chrono::milliseconds RetryWait(int k, std::optional<std::string_view> retry_after,
                                    std::chrono::system_clock::time_point now, double jitter);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_RETRY_H_
