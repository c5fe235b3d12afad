#include "brief/chat_post.h"

#include <curl/curl.h>

#include <memory>

#include "util/http/curl_pool.h"
#include "util/http/proxy.h"
#include "util/http/quote.h"
#include "util/http/url.h"

namespace velkan::brief {
namespace {

struct CurlDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

Error PostError(const util::Url& url, std::string_view cause) {
  // A password in the address is shown as "***".
  return Error("Post " + util::Quote(url.Redacted()) + ": " + std::string(cause));
}

// libcurl takes an answer whose header the connection cut short as a whole
// answer with an empty body; the blank line that ends every header tells
// the two apart. Each answer (a redirect, the final one) starts with its
// status line; trailer lines after a chunked body change nothing.
size_t NoteHeaderLine(char* data, size_t size, size_t count, void* header_ended) {
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) *static_cast<bool*>(header_ended) = false;
  if (line == "\r\n" || line == "\n") *static_cast<bool*>(header_ended) = true;
  return size * count;
}

}  // namespace

Result<HttpAnswer> PostJson(const std::string& url, std::string_view key, std::string_view body,
                            long timeout_seconds) {
  auto [parsed, parse_err] = util::ParseUrl(url);
  if (parse_err) return {{}, Error("parse " + util::Quote(url) + ": " + parse_err.message())};
  // libcurl would guess a scheme where there is none, and send the key in
  // clear text.
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return {{}, PostError(parsed, "unsupported protocol scheme " + util::Quote(parsed.scheme))};
  }
  if (parsed.host.empty()) return {{}, PostError(parsed, "http: no Host in request URL")};
  const std::string address = parsed.String();
  const std::string proxy = util::ProxyFor(parsed);  // empty: direct

  std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
  if (!easy) return {{}, PostError(parsed, "cannot make a libcurl handle")};

  std::unique_ptr<curl_slist, CurlDeleter> headers;
  const auto add_header = [&](const std::string& field) {
    headers.reset(curl_slist_append(headers.release(), field.c_str()));
  };
  if (!key.empty()) add_header("Authorization: Bearer " + std::string(key));
  add_header("Accept: application/json");
  add_header("Content-Type: application/json");
  add_header("Expect:");  // send the body at once, never wait for "100 Continue"

  HttpAnswer answer;
  bool header_ended = false;
  char cause[CURL_ERROR_SIZE] = "";
  CURL* h = easy.get();
  util::AttachSharedPool(h);
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_seconds * 1000);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, cause);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &NoteHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &header_ended);

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return {{},
            PostError(parsed, "exchange took longer than VELKAN_CHAT_TIMEOUT (" +
                                  std::to_string(timeout_seconds) + " s)")};
  }
  if (code != CURLE_OK) {
    return {{}, PostError(parsed, cause[0] != '\0' ? cause : curl_easy_strerror(code))};
  }
  if (!header_ended) return {{}, PostError(parsed, "connection closed in the answer's header")};
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  return {std::move(answer), Error()};
}

}  // namespace velkan::brief
