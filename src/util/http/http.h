// GetHtml fetches an article page with an HTTP GET and hands back the bytes
// of the response body, whatever its status; FetchPage does the same fetch
// and also hands back the final response's Content-Type and status, which
// a page's decoding needs. The request carries fixed
// browser-like header fields; redirects are followed, gzip is asked for and
// decoded, the proxy comes from the environment, and connections are reused
// from the process-wide pool (curl_pool.h).
#ifndef VELKAN_UTIL_HTTP_HTTP_H_
#define VELKAN_UTIL_HTTP_HTTP_H_

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::util {

// Reads the bounds of every fetch from the environment:
//   VELKAN_FETCH_TIMEOUT    seconds for a whole fetch, redirects included
//                           (default 60)
//   VELKAN_FETCH_MAX_BYTES  largest body accepted (default 33554432)
// Programs call it once at start-up, before the first fetch; a value that is
// not a positive whole number is an error naming the variable. Without the
// call the defaults hold.
Error LoadFetchSettings();

// Replaces the bound on a TLS handshake (10 s) and returns the one before:
// for tests, which need not wait that long for a server that never answers.
// Not thread-safe; call it while no fetch runs.
std::chrono::seconds SetTlsHandshakeLimitForTesting(std::chrono::seconds limit);

// Fetches `url`. On failure the error text is `parse "URL": cause` when the
// address cannot be parsed, `Get "URL": cause` when the request could not be
// completed (the password in URL shown as "***"), or the bare cause when the
// body broke off after the header; in that last case the bytes read before
// are returned with it. Callers treat any error as a failed fetch.
Result<std::string> GetHtml(std::string_view url);

// One fetched page: the final response (after redirects) of a fetch.
struct Page {
  std::string body;          // the bytes of the body, gzip decoded
  std::string content_type;  // its Content-Type field as sent; empty without one
  long status = 0;           // its HTTP status
};

// The fetch of GetHtml, with the same errors; when the body broke off after
// the header, the page holds what was read before, with the error.
Result<Page> FetchPage(std::string_view url);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_HTTP_H_
