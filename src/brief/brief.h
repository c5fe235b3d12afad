// makeBrief: a short Chinese brief of a news article, written by the
// OpenAI chat-completion service (model "gpt-3.5-turbo" unless set), or
// another service of the same API.
//
// Settings, read from the environment on every call:
//   OPENAI_API_KEY       the service key; unset or empty sends no
//                        Authorization header. There is no built-in key.
//   OPENAI_BASE_URL      the API root, default "https://api.openai.com/v1";
//                        requests go to it followed by "/chat/completions".
//   VELKAN_CHAT_TIMEOUT  seconds that one exchange may take, default 300.
//   VELKAN_CHAT_MAX_BYTES  the largest answer body accepted after gzip
//                        decoding, default 8388608.
//   VELKAN_CHAT_MODEL    the model name sent, default "gpt-3.5-turbo".
//   VELKAN_CHAT_RETRIES  how often a request that failed in a way that may
//                        pass later is sent again (retry.h), default 0.
//   VELKAN_CHAT_MAX_INPUT  the most bytes of article text sent
//                        (input_budget.h), default 0: no limit.
#ifndef VELKAN_BRIEF_BRIEF_H_
#define VELKAN_BRIEF_BRIEF_H_

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::brief {

// The instruction that follows the article text in the request: "from the
// content above, write a summary in Chinese within 500 (300) characters".
// Each program passes its own to makeBrief: velkan-sql kSqlSuffix,
// velkan-orm kOrmSuffix.
inline constexpr std::string_view kSqlSuffix =
    "\r\n通过以上内容，生成中文概要，文字控制500字以内。";
inline constexpr std::string_view kOrmSuffix =
    "\r\n通过以上内容，生成中文概要，文字控制300字以内。";

// Checks the settings above; it keeps nothing, since each brief reads them
// again. Programs call it at start-up, so that a bad value (or a key that
// cannot go in a header) stops them before the first row instead of failing
// every brief.
Error CheckChatSettings();

// How makeBrief waits before it sends a request again; tests pass their own
// so as not to sleep. nullptr: the thread sleeps.
using RetryWaiter = void (*)(std::chrono::milliseconds);

// Asks the service for a brief of `text` (sent unchanged but for the input
// budget, followed directly by `suffix`) and returns the content of the
// first answer choice exactly as it came. A failure writes one line
// "ChatCompletion error: <cause>\n" to `out`, for the last attempt only, and
// gives the empty text; so does a success answer with no choices. Blocks
// until the service has answered, the transport has failed or
// VELKAN_CHAT_TIMEOUT has passed, for each attempt, with the waits between
// them. The key appears in no line.
std::string makeBrief(std::string_view text, std::string_view suffix, std::FILE* out = stdout,
                      RetryWaiter wait = nullptr);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_BRIEF_H_
