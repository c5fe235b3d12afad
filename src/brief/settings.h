// The settings of the chat-completion requests, read from the environment.
#ifndef VELKAN_BRIEF_SETTINGS_H_
#define VELKAN_BRIEF_SETTINGS_H_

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
};

inline constexpr char kDefaultBaseUrl[] = "https://api.openai.com/v1";
inline constexpr long kDefaultTimeoutSeconds = 300;

// Reads the three variables now. Fails when VELKAN_CHAT_TIMEOUT is not a
// whole number of seconds from 1 up, or when the key holds a control
// character, which a header field cannot carry. No error message shows the
// key.
Result<ChatSettings> ReadChatSettings();

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_SETTINGS_H_
