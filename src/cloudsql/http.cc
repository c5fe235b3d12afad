/*
 * Carries out one HTTP exchange per call and keeps nothing between calls. Perform parses the URL,
 * builds a transfer for it, copies the request in and runs it; the first step to fail ends the
 * call with an error that starts with the URL. A status such as 403 still comes back as a value,
 * so callers test it and turn it into text with DescribeFailure.
 */
#include "cloudsql/http.h"

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>

#include "util/http/transfer.h"
#include "util/http/url.h"

namespace velkan::cloudsql {

HttpRequest HttpRequest::Get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

HttpRequest HttpRequest::Post(std::string url, std::string content_type, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.push_back("Content-Type: " + content_type);
  request.body = std::move(body);
  return request;
}

Result<HttpResponse> Perform(const HttpRequest& request) {
  const auto fail = [&](const Error& cause) {
    return Result<HttpResponse>{{}, Error(request.url + ": " + cause.message())};
  };
  auto [url, parse_err] = util::ParseUrl(request.url);
  if (parse_err) return fail(parse_err);
  auto [transfer, err] = util::RequestFor(url);
  if (err) return fail(err);
  transfer.method = request.method;
  transfer.header_lines = request.headers;
  transfer.body = request.body;
  transfer.connect_limit = std::chrono::seconds(request.connect_timeout_seconds);
  // A server that stops sending for a minute is given up on.
  transfer.stall_limit = std::chrono::seconds(60);
  // Bearer tokens travel in these requests: never to another host.
  transfer.follow_redirects = false;

  util::TransferResult result = util::Perform(transfer);
  // Either error discards the status and whatever body was received, so a caller gets no partial
  // answer to parse.
  if (result.send_err) return fail(result.send_err);
  if (result.read_err) return fail(result.read_err);
  return {{result.status, std::move(result.body)}, {}};
}

std::string FormEscape(const std::string& value) {
  return util::PercentEncode(value, [](unsigned char c) {
    // True marks a byte to escape. An unescaped '&' or '+' would change the form's meaning:
    // "a+b&c" becomes "a%2Bb%26c".
    return !(isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~');
  });
}

std::string DescribeFailure(const HttpResponse& response) {
  std::string text = "HTTP " + std::to_string(response.status);
  // Without exceptions, a body that is not JSON parses to a discarded value, which is no object:
  // an HTML page with status 502 gives just "HTTP 502".
  auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("error")) return text;
  const auto& error = body["error"];
  // Google APIs: {"error": {"code": 403, "message": "..."}}; OAuth2 token
  // endpoints: {"error": "invalid_grant", "error_description": "..."}.
  if (error.is_object() && error.value("message", nlohmann::json()).is_string()) {
    return text + ": " + error["message"].get<std::string>();
  }
  // An error object without a string message also gets here and leaves the status alone. Status
  // 400 with the error "invalid_grant" and the description "Expired" gives "HTTP 400:
  // invalid_grant: Expired".
  if (error.is_string()) {
    text += ": " + error.get<std::string>();
    if (body.value("error_description", nlohmann::json()).is_string()) {
      text += ": " + body["error_description"].get<std::string>();
    }
  }
  return text;
}

}  // namespace velkan::cloudsql
