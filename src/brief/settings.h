// The settings of the chat-completion requests, read from the environment.
#ifndef VELKAN_BRIEF_SETTINGS_H_
#define VELKAN_BRIEF_SETTINGS_H_

#include <cstddef>
#include <string>

#include "common/error.h"

namespace velkan::brief {

struct ChatSettings {
  // OPENAI_API_KEY: the service key, sent as a bearer token. There is no
  // built-in key; without one no Authorization header is sent.
  std::string key;
  // OPENAI_BASE_URL: the API root that "/chat/completions" is appended to.
  std::string base_url;
  // VELKAN_CHAT_TIMEOUT: the longest one exchange with the service may take.
  long timeout_seconds = 0;
  // VELKAN_CHAT_MAX_BYTES: the largest answer body accepted, after gzip
  // decoding.
  size_t max_answer_bytes = 0;
};

inline constexpr char kDefaultBaseUrl[] = "https://api.openai.com/v1";
inline constexpr long kDefaultTimeoutSeconds = 300;
inline constexpr size_t kDefaultMaxAnswerBytes = 8 << 20;

// Reads the variables now. Fails when VELKAN_CHAT_TIMEOUT or
// VELKAN_CHAT_MAX_BYTES is not a whole number from 1 up, or when the key
// holds a control character, which a header field cannot carry. No error
// message shows the key.
Result<ChatSettings> ReadChatSettings();

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_SETTINGS_H_
