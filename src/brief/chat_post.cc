#include "brief/chat_post.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "util/http/transfer.h"
#include "util/http/url.h"
#include "util/str/quote.h"

namespace velkan::brief {
namespace {

constexpr int kMaxRedirects = 10;

Error PostError(const util::Url& url, std::string_view cause) {
  // A password in the address is shown as "***".
  return Error("Post " + util::Quote(url.Redacted()) + ": " + std::string(cause));
}

// Scheme, host and port: the Authorization field goes along a redirect only
// where all three stay those of the first request.
std::string Peer(const util::Url& url) {
  std::string host = url.Hostname();
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::string port = url.Port();
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  return url.scheme + "://" + host + ":" + port;
}

// A POST stays a POST through 307 and 308; 301, 302 and 303 turn it into a
// GET without body, as browsers do.
bool KeepsMethod(long status) { return status == 307 || status == 308; }

}  // namespace

Result<HttpAnswer> PostJson(const std::string& url, std::string_view key, std::string_view body,
                            long timeout_seconds) {
  auto [first, parse_err] = util::ParseUrl(url);
  if (parse_err) {
    return {{},
            Error("parse " + util::Quote(util::RedactPassword(url)) + ": " + parse_err.message())};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  util::Url at = first;
  bool post = true;
  for (int redirects = 0;; ++redirects) {
    auto [request, err] = util::RequestFor(at);
    if (err) return {{}, PostError(first, err.message())};
    if (post) {
      request.method = "POST";
      request.body = body;
    }
    request.deadline = deadline;
    auto& lines = request.header_lines;
    lines.push_back("Accept-Encoding: gzip");
    if (!key.empty() && Peer(at) == Peer(first)) {
      lines.push_back("Authorization: Bearer " + std::string(key));
    }
    lines.push_back("Accept: application/json");
    lines.push_back("Content-Type: application/json");
    lines.push_back("Expect:");  // send the body at once, never wait for "100 Continue"

    util::TransferResult result = util::Perform(request);
    if (result.exceeded == util::TransferResult::Bound::kTime) {
      return {{},
              PostError(first, "exchange took longer than VELKAN_CHAT_TIMEOUT (" +
                                   std::to_string(timeout_seconds) + " s)")};
    }
    if (result.header_cut) {
      return {{}, PostError(first, "connection closed in the answer's header")};
    }
    if (result.send_err) return {{}, PostError(first, result.send_err.message())};
    if (result.read_err) return {{}, PostError(first, result.read_err.message())};
    if (!result.location) return {{result.status, std::move(result.body)}, Error()};

    if (redirects == kMaxRedirects) {
      return {{}, PostError(first, "Maximum (10) redirects followed")};
    }
    auto [next, location_err] = util::RedirectTarget(at, *result.location);
    if (location_err) return {{}, PostError(first, location_err.message())};
    post = post && KeepsMethod(result.status);
    at = std::move(next);
  }
}

}  // namespace velkan::brief
