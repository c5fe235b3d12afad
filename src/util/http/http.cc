#include "util/http/http.h"

#include <idn2.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <vector>

#include "util/http/proxy.h"
#include "util/http/quote.h"
#include "util/http/transfer.h"
#include "util/http/url.h"

namespace velkan::util {
namespace {

constexpr int kMaxRequests = 10;  // the first request and up to nine redirects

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

// A positive whole number from the environment; *out stays when unset.
template <typename T>
Error ReadPositive(const char* name, T max, T* out) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  const std::string_view text(value);
  T parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size() || parsed <= 0 || parsed > max) {
    return Error(std::string(name) + ": want a whole number from 1 to " + std::to_string(max) +
                 ", got " + Quote(text));
  }
  *out = parsed;
  return {};
}

std::string Base64(std::string_view in) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < in.size() ? kDigits[v & 63] : '=');
  }
  return out;
}

Error GetError(std::string_view url, std::string_view cause) {
  std::string text = "Get ";
  text += Quote(url);
  text += ": ";
  text += cause;
  return Error(std::move(text));
}

// The host as it goes on the wire: an internationalised name in its ASCII
// (punycode) form.
Result<std::string> AsciiHostname(const std::string& hostname) {
  bool ascii = true;
  for (const char c : hostname) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return {hostname, {}};
  char* out = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(hostname.c_str()),
                                reinterpret_cast<uint8_t**>(&out), IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return {{}, Error(std::string("idna: ") + idn2_strerror(rc))};
  std::string result(out);
  idn2_free(out);
  return {std::move(result), {}};
}

// The request target as it may stand in a request line: a query keeps its
// bytes as written, except that spaces and non-ASCII bytes, which would break
// the line or an HTTP/2 :path, are percent-encoded.
std::string WireTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : target) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c >= 0x80) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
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

  Result<std::string> Run(Url url);

 private:
  // Sends one request; a send failure comes back as a cause for the "Get"
  // form.
  Result<TransferResult> Send(const Url& url, const std::string& referer);

  std::chrono::steady_clock::time_point deadline_;
};

Result<TransferResult> Fetch::Send(const Url& url, const std::string& referer) {
  if (url.scheme != "http" && url.scheme != "https") {
    return {{}, Error("unsupported protocol scheme " + Quote(url.scheme))};
  }
  if (url.host.empty()) return {{}, Error("http: no Host in request URL")};
  auto [hostname, idn_err] = AsciiHostname(url.Hostname());
  if (idn_err) return {{}, idn_err};
  std::string host = hostname.find(':') != std::string::npos ? "[" + hostname + "]" : hostname;
  if (const std::string port = url.Port(); !port.empty()) host += ":" + port;

  TransferRequest request;
  request.origin = url.scheme + "://" + host;
  Url wire = url;
  wire.host = host;
  request.proxy = ProxyFor(wire);
  request.target = WireTarget(url.RequestUri());
  // A plain http request through a proxy names the whole address.
  if (!request.proxy.empty() && url.scheme == "http") request.target.insert(0, request.origin);
  request.deadline = deadline_;
  request.max_body_bytes = Settings().max_bytes;

  // HTTP/1.1 order: Host, User-Agent, then the other fields by name, and
  // Accept-Encoding last.
  auto& lines = request.header_lines;
  lines.push_back(Line("Host", host));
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

Result<std::string> Fetch::Run(Url url) {
  std::string referer;
  for (int sent = 1;; ++sent) {
    auto [response, err] = Send(url, referer);
    if (err) return {{}, GetError(url.Redacted(), err.message())};
    if (!response.location) return {std::move(response.body), std::move(response.read_err)};

    const std::string& location = *response.location;
    const std::string shown = RedactPassword(location);
    auto [ref, parse_err] = ParseUrl(location);
    if (parse_err) {
      return {{},
              GetError(url.Redacted(), "failed to parse Location header " + Quote(shown) +
                                           ": parse " + Quote(shown) + ": " + parse_err.message())};
    }
    if (sent == kMaxRequests) {
      // The address shown is the Location as it came.
      return {{}, GetError(shown, "stopped after 10 redirects")};
    }
    Url next = url.ResolveReference(ref);
    referer = RefererFor(url, next);
    url = std::move(next);
  }
}

}  // namespace

Error LoadFetchSettings() {
  FetchSettings settings;
  // Bounds beyond these overflow libcurl's millisecond timeouts or any
  // memory the program could have.
  if (Error err =
          ReadPositive<long>("VELKAN_FETCH_TIMEOUT", 2'000'000, &settings.timeout_seconds)) {
    return err;
  }
  if (Error err =
          ReadPositive<size_t>("VELKAN_FETCH_MAX_BYTES", size_t{1} << 40, &settings.max_bytes)) {
    return err;
  }
  Settings() = settings;
  return {};
}

Result<std::string> GetHtml(std::string_view url) {
  auto [parsed, err] = ParseUrl(url);
  if (err) return {{}, Error("parse " + Quote(RedactPassword(url)) + ": " + err.message())};
  // "host:" names no port.
  if (parsed.host.ends_with(':')) parsed.host.pop_back();
  return Fetch().Run(std::move(parsed));
}

}  // namespace velkan::util
