// The few HTTPS exchanges the connector has with Google: token requests and
// SQL Admin API calls, over the program's one HTTP request layer
// (util/http/transfer.h): no redirect is followed, and the proxy is the one
// the environment names for the address.
#ifndef VELKAN_CLOUDSQL_HTTP_H_
#define VELKAN_CLOUDSQL_HTTP_H_

#include <string>
#include <vector>

#include "common/error.h"

namespace velkan::cloudsql {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent with POST
  long connect_timeout_seconds = 30;

  static HttpRequest Get(std::string url);
  static HttpRequest Post(std::string url, std::string content_type, std::string body);
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Performs the request. Any HTTP status is a response; only a transport
// failure (name lookup, connect, TLS, ...) is an error.
Result<HttpResponse> Perform(const HttpRequest& request);

// The form encoding of one value (application/x-www-form-urlencoded).
std::string FormEscape(const std::string& value);

// A short description of a failed Google API response: the status and the
// service's own error text when the body carries one.
std::string DescribeFailure(const HttpResponse& response);

}  // namespace velkan::cloudsql

#endif  // VELKAN_CLOUDSQL_HTTP_H_
