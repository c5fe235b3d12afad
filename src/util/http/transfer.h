// Transfer performs one HTTP request over libcurl through the shared
// connection pool (curl_pool.h); every request of the program goes through
// it. It sends the Host field and then exactly the header lines it is given,
// in their order; libcurl adds only the Content-Length of a POST body and,
// where the lines hold no Accept field, "Accept: */*". It never follows a
// redirect: it reports the response status, its Location field and its
// body, and the caller decides.
#ifndef VELKAN_UTIL_HTTP_TRANSFER_H_
#define VELKAN_UTIL_HTTP_TRANSFER_H_

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "util/http/url.h"

namespace velkan::util {

struct TransferRequest {
  std::string method = "GET";             // "GET" or "POST"
  std::string scheme;                     // "http" or "https"
  std::string host;                       // the Host field: ASCII, with ":port" when named
  std::string address;                    // connected to: `host`, but an IPv6 zone kept
  std::string target;                     // the request line's target
  std::string proxy;                      // empty: direct
  std::vector<std::string> header_lines;  // "Name: value", sent after Host
  std::string body;                       // sent with POST

  // The bounds; each kind left unset (or zero) is not bounded by us.
  std::optional<std::chrono::steady_clock::time_point> deadline;  // of the whole transfer
  size_t max_body_bytes = std::numeric_limits<size_t>::max();     // after gzip decoding
  // Connection set-up: name lookup and TCP connect, then the TLS handshake
  // (for https through a proxy, with the tunnel's set-up), each with a
  // bound of its own, named in the error that it ends the transfer with.
  std::chrono::seconds dial_limit{0};
  std::chrono::seconds tls_limit{0};
  // libcurl's one bound on all of set-up (zero: its default of 300 s).
  std::chrono::seconds connect_limit{0};
  // A server that sends nothing for this long is given up on.
  std::chrono::seconds stall_limit{0};

  // Whether the caller follows redirects: a redirect's Location is then
  // reported and its body discarded. Otherwise a redirect is an answer like
  // any other.
  bool follow_redirects = true;

  // libcurl sends a request again, on a fresh connection, when a reused
  // connection breaks before any answer, although the server may have read
  // it. With send_once the request goes out at most once and that break is
  // the transfer's send_err.
  bool send_once = false;
};

struct TransferResult {
  // A bound of the request cut the transfer short.
  enum class Bound { kNone, kTime, kSize } exceeded = Bound::kNone;
  // The response could not be had: name lookup, connection, TLS, protocol.
  // The client's cause alone, for the caller's own form.
  Error send_err;
  // The connection closed inside the response header (send_err says so).
  bool header_cut = false;
  // Where a transfer with send_err broke off, for a caller that may send the
  // request again: in connection set-up (name lookup, connect, TLS
  // handshake), or after the request went out but before a status line came.
  enum class Stage { kOther, kSetUp, kBeforeStatusLine } failed_in = Stage::kOther;
  long status = 0;
  // Set when the caller follows redirects and the response is a redirect
  // with a Location field; its body is then discarded.
  std::optional<std::string> location;
  // The final response's Content-Type field as it came; empty without one.
  std::string content_type;
  std::string body;  // after gzip decoding
  // The response's Retry-After field, when it has one.
  std::optional<std::string> retry_after;
  // Reading the body failed after a complete response header; body holds
  // what was read before.
  Error read_err;
};

// A GET of `url` with its scheme, host, target and proxy set (the proxy
// that the environment names for it, ProxyFor), or the cause why no request
// can be sent there: "unsupported protocol scheme \"ftp\"", "http: no Host
// in request URL" or an internationalised host name that has no ASCII form.
Result<TransferRequest> RequestFor(const Url& url);

// The address that a redirect from `from` with `location` leads to; when
// the Location value does not parse, an error naming it (its password shown
// as "***").
Result<Url> RedirectTarget(const Url& from, std::string_view location);

TransferResult Perform(const TransferRequest& request);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_TRANSFER_H_
