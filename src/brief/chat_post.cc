/*
 * Sends a JSON POST and follows redirects itself, one util::Perform per hop, so that method, body
 * and key are decided anew for each address. All hops share one deadline, and errors name the
 * first URL, whichever hop failed. The transient flag of a failed answer tells the caller whether
 * the same request may succeed later.
 */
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
  // Filling in the default port makes equal peers compare equal: https with host A.test and no
  // port gives the same text as https with a.test and port 443.
  if (port.empty()) port = url.scheme == "https" ? "443" : "80";
  return url.scheme + "://" + host + ":" + port;
}

Result<HttpAnswer> Failed(Error err, bool transient) {
  HttpAnswer answer;
  answer.transient = transient;
  return {std::move(answer), std::move(err)};
}

// A POST stays a POST through 307 and 308; 301, 302 and 303 turn it into a
// GET without body, as browsers do.
bool KeepsMethod(long status) { return status == 307 || status == 308; }

}  // namespace

Result<HttpAnswer> PostJson(const std::string& url, std::string_view body,
                            const ChatSettings& settings) {
  auto [first, parse_err] = util::ParseUrl(url);
  if (parse_err) {
    return {{},
            Error("parse " + util::Quote(util::RedactPassword(url)) + ": " + parse_err.message())};
  }
  // Fixed once before the loop, so that all redirects share one timeout instead of each getting a
  // fresh one.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout_seconds);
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
    request.max_body_bytes = settings.max_answer_bytes;
    // A request is paid for when the service has read it, answered or not.
    request.send_once = true;
    auto& lines = request.header_lines;
    lines.push_back("Accept-Encoding: gzip");
    // Compared with the first address, not the previous hop: a redirect to another host drops the
    // key, and one back to the first peer sends it again.
    if (!settings.key.empty() && Peer(at) == Peer(first)) {
      lines.push_back("Authorization: Bearer " + settings.key);
    }
    lines.push_back("Accept: application/json");
    lines.push_back("Content-Type: application/json");
    lines.push_back("Expect:");  // send the body at once, never wait for "100 Continue"

    util::TransferResult result = util::Perform(request);
    if (result.exceeded == util::TransferResult::Bound::kTime) {
      return Failed(PostError(first, "exchange took longer than VELKAN_CHAT_TIMEOUT (" +
                                         std::to_string(settings.timeout_seconds) + " s)"),
                    /*transient=*/true);
    }
    if (result.exceeded == util::TransferResult::Bound::kSize) {
      return {{},
              PostError(first, "answer body larger than VELKAN_CHAT_MAX_BYTES (" +
                                   std::to_string(settings.max_answer_bytes) + " bytes)")};
    }
    if (result.header_cut) {
      return {{}, PostError(first, "connection closed in the answer's header")};
    }
    if (result.send_err) {
      // AskForBrief tries again only when this flag is set, so a failure at stage kOther ends its
      // loop at once.
      const bool transient = result.failed_in != util::TransferResult::Stage::kOther;
      return Failed(PostError(first, result.send_err.message()), transient);
    }
    if (result.read_err) return {{}, PostError(first, result.read_err.message())};
    // Without a redirect target the exchange is over, and even a failure status is returned
    // without an error; the caller judges it.
    if (!result.location) {
      HttpAnswer answer;
      answer.status = result.status;
      answer.body = std::move(result.body);
      answer.retry_after = std::move(result.retry_after);
      return {std::move(answer), Error()};
    }

    // Ten redirects make eleven requests; a redirect in the eleventh answer is refused.
    if (redirects == kMaxRedirects) {
      return {{}, PostError(first, "Maximum (10) redirects followed")};
    }
    auto [next, location_err] = util::RedirectTarget(at, *result.location);
    if (location_err) return {{}, PostError(first, location_err.message())};
    // Once false, post stays false: after a 302 has dropped the body, a later 307 does not bring
    // it back.
    post = post && KeepsMethod(result.status);
    at = std::move(next);
  }
}

}  // namespace velkan::brief
