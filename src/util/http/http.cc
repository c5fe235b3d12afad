#include "util/http/http.h"

#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "common/env.h"
#include "util/http/transfer.h"
#include "util/http/url.h"
#include "util/str/base64.h"
#include "util/str/quote.h"

namespace velkan::util {
namespace {

constexpr int kMaxRequests = 10;  // the first request and up to nine redirects
// Connection set-up has a bound of its own for the connection (name lookup
// and TCP connect) and for the TLS handshake. libcurl has one bound for all
// of set-up; it backs up ours.
constexpr auto kDialLimit = std::chrono::seconds(30);
constexpr auto kTlsHandshakeLimit = std::chrono::seconds(10);
constexpr auto kSetUpLimit = std::chrono::seconds(40);

// The browser-like fields of every request.
constexpr std::string_view kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8";
constexpr std::string_view kAcceptLanguage = "zh-CN,zh;q=0.8,en-US;q=0.5,en;q=0.3";
constexpr std::string_view kConnection = "keep-alive";
constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/68.0.3440.106 Safari/537.36";

std::string Line(std::string_view name, std::string_view value) {
  std::string line(name);
  line += ": ";
  line += value;
  return line;
}

struct FetchSettings {
  long timeout_seconds = 60;
  size_t max_bytes = 33554432;
};

FetchSettings& Settings() {
  static FetchSettings settings;
  return settings;
}

std::chrono::seconds& TlsHandshakeLimit() {
  static std::chrono::seconds limit = kTlsHandshakeLimit;
  return limit;
}

Error GetError(std::string_view url, std::string_view cause) {
  std::string text = "Get ";
  text += Quote(url);
  text += ": ";
  text += cause;
  return Error(std::move(text));
}

// The Referer of a request that follows a redirect from `from`: none from
// https to http, and never the user name, password or fragment.
std::string RefererFor(const Url& from, const Url& to) {
  if (from.scheme == "https" && to.scheme == "http") return "";
  Url referer = from;
  referer.has_user = referer.has_password = false;
  referer.user.clear();
  referer.password.clear();
  referer.fragment.clear();
  referer.raw_fragment.clear();
  return referer.String();
}

class Fetch {
 public:
  Fetch()
      : deadline_(std::chrono::steady_clock::now() +
                  std::chrono::seconds(Settings().timeout_seconds)) {}

  Result<Page> Run(Url url);

 private:
  // Sends one request; a send failure comes back as a cause for the "Get"
  // form.
  Result<TransferResult> Send(const Url& url, const std::string& referer);

  std::chrono::steady_clock::time_point deadline_;
};

Result<TransferResult> Fetch::Send(const Url& url, const std::string& referer) {
  auto [request, err] = RequestFor(url);
  if (err) return {{}, err};
  request.deadline = deadline_;
  request.max_body_bytes = Settings().max_bytes;
  request.dial_limit = kDialLimit;
  request.tls_limit = TlsHandshakeLimit();
  request.connect_limit = kSetUpLimit;

  // HTTP/1.1 order: Host, User-Agent, then the other fields by name, and
  // Accept-Encoding last.
  auto& lines = request.header_lines;
  lines.push_back(Line("User-Agent", kUserAgent));
  lines.push_back(Line("Accept", kAccept));
  lines.push_back(Line("Accept-Language", kAcceptLanguage));
  if (url.has_user) {
    lines.push_back(Line("Authorization", "Basic " + Base64(url.user + ":" + url.password)));
  }
  lines.push_back(Line("Connection", kConnection));
  if (!referer.empty()) lines.push_back(Line("Referer", referer));
  lines.push_back(Line("Accept-Encoding", "gzip"));

  TransferResult result = Perform(request);
  switch (result.exceeded) {
    case TransferResult::Bound::kTime:
      return {{},
              Error("fetch took longer than VELKAN_FETCH_TIMEOUT (" +
                    std::to_string(Settings().timeout_seconds) + " s)")};
    case TransferResult::Bound::kSize:
      return {{},
              Error("response body larger than VELKAN_FETCH_MAX_BYTES (" +
                    std::to_string(Settings().max_bytes) + " bytes)")};
    case TransferResult::Bound::kNone:
      break;
  }
  if (result.send_err) return {{}, result.send_err};
  return {std::move(result), {}};
}

Result<Page> Fetch::Run(Url url) {
  std::string referer;
  for (int sent = 1;; ++sent) {
    auto [response, err] = Send(url, referer);
    if (err) return {{}, GetError(url.Redacted(), err.message())};
    if (!response.location) {
      Page page{std::move(response.body), std::move(response.content_type), response.status};
      return {std::move(page), std::move(response.read_err)};
    }

    auto [next, location_err] = RedirectTarget(url, *response.location);
    if (location_err) return {{}, GetError(url.Redacted(), location_err.message())};
    if (sent == kMaxRequests) {
      // The address shown is the Location as it came.
      return {{}, GetError(RedactPassword(*response.location), "stopped after 10 redirects")};
    }
    referer = RefererFor(url, next);
    url = std::move(next);
  }
}

}  // namespace

std::chrono::seconds SetTlsHandshakeLimitForTesting(std::chrono::seconds limit) {
  return std::exchange(TlsHandshakeLimit(), limit);
}

Error LoadFetchSettings() {
  FetchSettings settings;
  // Bounds beyond these overflow libcurl's millisecond timeouts or any
  // memory the program could have.
  if (Error err =
          ReadPositiveSetting<long>("VELKAN_FETCH_TIMEOUT", 2'000'000, &settings.timeout_seconds)) {
    return err;
  }
  if (Error err = ReadPositiveSetting<size_t>("VELKAN_FETCH_MAX_BYTES", size_t{1} << 40,
                                              &settings.max_bytes)) {
    return err;
  }
  Settings() = settings;
  return {};
}

Result<Page> FetchPage(std::string_view url) {
  auto [parsed, err] = ParseUrl(url);
  if (err) return {{}, Error("parse " + Quote(RedactPassword(url)) + ": " + err.message())};
  // "host:" names no port.
  if (parsed.host.ends_with(':')) parsed.host.pop_back();
  return Fetch().Run(std::move(parsed));
}

Result<std::string> GetHtml(std::string_view url) {
  auto [page, err] = FetchPage(url);
  return {std::move(page.body), std::move(err)};
}

}  // namespace velkan::util
