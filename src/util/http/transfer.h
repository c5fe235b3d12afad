// Transfer performs one HTTP GET over libcurl through the shared connection
// pool: exactly the header lines it is given, in their order, and nothing
// that libcurl would add of its own. It reports the response status, its
// Location field and its body; redirects are the caller's business.
#ifndef VELKAN_UTIL_HTTP_TRANSFER_H_
#define VELKAN_UTIL_HTTP_TRANSFER_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace velkan::util {

struct TransferRequest {
  std::string origin;                     // "scheme://host[:port]", host in ASCII
  std::string target;                     // the request line's target
  std::vector<std::string> header_lines;  // "Name: value", Host first
  std::string proxy;                      // empty: direct
  std::chrono::steady_clock::time_point deadline;
  size_t max_body_bytes = 0;
};

struct TransferResult {
  // A bound of the request cut the transfer short.
  enum class Bound { kNone, kTime, kSize } exceeded = Bound::kNone;
  // The response could not be had: name lookup, connection, TLS, protocol.
  // The client's cause alone, for the caller's "Get" form.
  Error send_err;
  long status = 0;
  // Set when the response is a redirect with a Location field; its body is
  // then discarded.
  std::optional<std::string> location;
  std::string body;  // after gzip decoding
  // Reading the body failed after a complete response header; body holds
  // what was read before.
  Error read_err;
};

TransferResult Perform(const TransferRequest& request);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_TRANSFER_H_
