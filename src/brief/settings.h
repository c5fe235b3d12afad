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
  // VELKAN_CHAT_MODEL: the model name sent.
  std::string model;
  // VELKAN_CHAT_RETRIES: how many times a failed request of a kind that may
  // succeed later is sent again; 0 sends every request once.
  int retries = 0;
  // VELKAN_CHAT_MAX_INPUT: the most bytes of article text sent; 0 for no
  // limit.
  size_t max_input_bytes = 0;
};

inline constexpr char kDefaultBaseUrl[] = "https://api.openai.com/v1";
inline constexpr long kDefaultTimeoutSeconds = 300;
inline constexpr size_t kDefaultMaxAnswerBytes = 8 << 20;
inline constexpr char kDefaultModel[] = "gpt-3.5-turbo";

// Reads the variables now; an empty one counts as unset. Fails when a number
// is not a whole number in its range (VELKAN_CHAT_TIMEOUT and
// VELKAN_CHAT_MAX_BYTES from 1, VELKAN_CHAT_RETRIES from 0 to 100,
// VELKAN_CHAT_MAX_INPUT from 0), when the model name holds a control
// character, or when the key does, which a header field cannot carry. No
// error message shows the key.
Result<ChatSettings> ReadChatSettings();

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_SETTINGS_H_
