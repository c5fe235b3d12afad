// One POST of a JSON request body to the chat-completion service, over the
// process-wide pool of HTTP connections.
#ifndef VELKAN_BRIEF_CHAT_POST_H_
#define VELKAN_BRIEF_CHAT_POST_H_

#include <optional>
#include <string>
#include <string_view>

#include "brief/settings.h"
#include "common/error.h"

namespace velkan::brief {

struct HttpAnswer {
  long status = 0;
  std::string body;                        // after gzip decoding
  std::optional<std::string> retry_after;  // the answer's Retry-After field
  // Set with a failure after which the same request may succeed: the
  // connection could not be set up, the timeout ran out, or the connection
  // broke after the request went out and before a status line came.
  bool transient = false;
};

// Sends `body` to `url` once, with "Authorization: Bearer <key>" when the
// settings' key is not empty, through the proxy that the environment names
// for `url`, and waits at most the settings' timeout for the whole exchange.
// Up to ten redirects are followed, the key only to the scheme, host and
// port of `url`. Nothing is ever sent twice: a connection that breaks after
// the request went out is a failure, also where libcurl would send the
// request again on a fresh one. Fails, without an answer, when `url` is not
// parsable ("parse \"URL\": cause"), when the request cannot be sent or its
// answer not received whole, or when the answer body grows beyond the
// settings' largest size ("Post \"URL\": cause", a password in URL shown as
// "***").
Result<HttpAnswer> PostJson(const std::string& url, std::string_view body,
                            const ChatSettings& settings);

}  // namespace velkan::brief

#endif  // VELKAN_BRIEF_CHAT_POST_H_
