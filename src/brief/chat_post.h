// One POST of a JSON request body to the chat-completion service, over the
// process-wide pool of HTTP connections.
#ifndef VELKAN_BRIEF_CHAT_POST_H_
#define VELKAN_BRIEF_CHAT_POST_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::brief {

struct HttpAnswer {
  long status = 0;
  std::string body;  // after gzip decoding
};

// Sends `body` to `url` once, with "Authorization: Bearer <key>" when `key`
// is not empty, through the proxy that the environment names for `url`, and
// waits at most `timeout_seconds` (VELKAN_CHAT_TIMEOUT) for the whole
// exchange. Up to ten redirects are followed, the key only to the scheme,
// host and port of `url`. Fails, without an answer, when `url` is
// not parsable ("parse \"URL\": cause") or when the request cannot be sent or
// its answer not received whole ("Post \"URL\": cause", a password in URL
// shown as "***").
Result<HttpAnswer> PostJson(const std::string& url, std::string_view key, std::string_view body,
                            long timeout_seconds);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_CHAT_POST_H_
