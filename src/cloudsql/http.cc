#include "cloudsql/http.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>

#include "util/http/curl_pool.h"

namespace velkan::cloudsql {
namespace {

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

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
  std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
  if (!easy) return {{}, Error("curl_easy_init failed")};
  util::AttachSharedPool(easy.get());

  curl_slist* list = nullptr;
  for (const std::string& header : request.headers) list = curl_slist_append(list, header.c_str());
  std::unique_ptr<curl_slist, CurlDeleter> headers(list);

  HttpResponse response;
  char error[CURL_ERROR_SIZE] = "";
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
  // A server that stops sending for a minute is given up on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  // Bearer tokens travel in these requests: never to another host.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    return {{}, Error(request.url + ": " + (error[0] ? error : curl_easy_strerror(code)))};
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return {std::move(response), {}};
}

std::string FormEscape(const std::string& value) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : value) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string DescribeFailure(const HttpResponse& response) {
  std::string text = "HTTP " + std::to_string(response.status);
  auto body = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("error")) return text;
  const auto& error = body["error"];
  // Google APIs: {"error": {"code": 403, "message": "..."}}; OAuth2 token
  // endpoints: {"error": "invalid_grant", "error_description": "..."}.
  if (error.is_object() && error.value("message", nlohmann::json()).is_string()) {
    return text + ": " + error["message"].get<std::string>();
  }
  if (error.is_string()) {
    text += ": " + error.get<std::string>();
    if (body.value("error_description", nlohmann::json()).is_string()) {
      text += ": " + body["error_description"].get<std::string>();
    }
  }
  return text;
}

}  // namespace velkan::cloudsql
