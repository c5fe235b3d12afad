#include "util/http/transfer.h"

#include <curl/curl.h>
#include <idn2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "util/http/curl_pool.h"
#include "util/http/gunzip.h"
#include "util/http/proxy.h"
#include "util/str/quote.h"

namespace velkan::util {
namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop looks at the set-up bounds at the latest.
constexpr int kPollMs = 250;
constexpr long kKeepAliveSeconds = 30;
constexpr auto kClockSlack = std::chrono::milliseconds(50);
// Of a redirect's body only this much is read, so that a short one leaves
// its connection fit for reuse; a longer one is cut and its connection closed.
constexpr size_t kRedirectBodySlurp = 2048;

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The first value of field `name` in the latest response, without the
// surrounding white space (libcurl leaves a CR in an empty value).
std::optional<std::string> Field(CURL* easy, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
  std::string_view value(header->value);
  const size_t start = value.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::string();
  return std::string(value.substr(start, value.find_last_not_of(" \t\r\n") - start + 1));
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

// Where a transfer that ended with `code` before a complete response header
// broke off.
TransferResult::Stage StageOf(CURLcode code, bool status_line_came) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return TransferResult::Stage::kSetUp;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return status_line_came ? TransferResult::Stage::kOther
                              : TransferResult::Stage::kBeforeStatusLine;
    default:
      return TransferResult::Stage::kOther;
  }
}

// An IPv6 literal with its port, as a URL or a Host field holds it.
std::string Bracketed(std::string_view literal, std::string_view port) {
  std::string out = "[";
  out.append(literal).append("]").append(port);
  return out;
}

// The request target as it may stand in a request line: a query keeps its
// bytes as written, except that spaces and non-ASCII bytes, which would break
// the line or an HTTP/2 :path, are percent-encoded.
std::string WireTarget(std::string_view target) {
  return PercentEncode(target, [](unsigned char c) { return c == ' ' || c >= 0x80; });
}

class Transfer {
 public:
  explicit Transfer(const TransferRequest& request) : request_(request) {}

  TransferResult Run();

 private:
  enum class Mode { kUndecided, kKeep, kGunzip, kDiscard };

  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnBody(char* data, size_t size, size_t n, void* self);
  static int OnConnected(void* self, char*, char*, int, int);
  static CURLcode OnTlsStart(CURL*, void*, void* self);

  void Configure(CURL* easy, curl_slist* headers, char* error_buffer);
  // Runs the transfer to its end; the set-up bounds may cut it short.
  CURLcode Drive();
  Error CheckSetUp(Clock::time_point start) const;
  size_t Body(std::string_view data);
  void StartBody();

  const TransferRequest& request_;
  CURL* easy_ = nullptr;
  TransferResult result_;
  Mode mode_ = Mode::kUndecided;
  std::unique_ptr<Gunzip> gunzip_;
  size_t discarded_ = 0;
  long header_status_ = 0;
  bool header_complete_ = false;  // the final response's header has ended
  bool connected_ = false;        // connection (and TLS) ready for the request
  std::optional<Clock::time_point> tls_started_;
  bool stopped_for_redirect_ = false;
};

size_t Transfer::OnHeader(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    const size_t space = line.find(' ');
    t->header_status_ = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if ((line == "\r\n" || line == "\n") && t->header_status_ >= 200) {
    t->header_complete_ = true;
  }
  return size * n;
}

size_t Transfer::OnBody(char* data, size_t size, size_t n, void* self) {
  return static_cast<Transfer*>(self)->Body(std::string_view(data, size * n));
}

void Transfer::StartBody() {
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result_.status);
  result_.retry_after = Field(easy_, "Retry-After");
  if (request_.follow_redirects && IsRedirect(result_.status)) {
    // An empty Location is no Location.
    if (auto location = Field(easy_, "Location"); location && !location->empty()) {
      result_.location = std::move(location);
      mode_ = Mode::kDiscard;
      return;
    }
  }
  if (auto type = Field(easy_, "Content-Type")) result_.content_type = std::move(*type);
  const auto coding = Field(easy_, "Content-Encoding");
  if (coding && EqualsIgnoreCase(*coding, "gzip")) {
    gunzip_ = std::make_unique<Gunzip>();
    mode_ = Mode::kGunzip;
  } else {
    mode_ = Mode::kKeep;
  }
}

size_t Transfer::Body(std::string_view data) {
  if (mode_ == Mode::kUndecided) StartBody();
  switch (mode_) {
    case Mode::kDiscard:
      discarded_ += data.size();
      if (discarded_ <= kRedirectBodySlurp) return data.size();
      stopped_for_redirect_ = true;
      return CURL_WRITEFUNC_ERROR;
    case Mode::kGunzip:
      if (Error err = gunzip_->Write(data, &result_.body, request_.max_body_bytes)) {
        result_.read_err = err;
        return CURL_WRITEFUNC_ERROR;
      }
      break;
    default:
      result_.body.append(data);
  }
  if (result_.body.size() > request_.max_body_bytes) {
    result_.exceeded = TransferResult::Bound::kSize;
    return CURL_WRITEFUNC_ERROR;
  }
  return data.size();
}

// libcurl sets up the TLS context of a connection once its TCP connection
// stands (and, through a proxy, once the tunnel does).
CURLcode Transfer::OnTlsStart(CURL*, void*, void* self) {
  static_cast<Transfer*>(self)->tls_started_ = Clock::now();
  return CURLE_OK;
}

// libcurl calls this before each time it sends the request. A second call
// means it is about to send it again, on a fresh connection, because a
// reused one broke before the answer came.
int Transfer::OnConnected(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  if (t->connected_ && t->request_.send_once) {
    t->result_.send_err = Error("connection closed before an answer came");
    t->result_.failed_in = TransferResult::Stage::kBeforeStatusLine;
    return CURL_PREREQFUNC_ABORT;
  }
  t->connected_ = true;
  return CURL_PREREQFUNC_OK;
}

Error Transfer::CheckSetUp(Clock::time_point start) const {
  if (connected_) return {};
  const Clock::time_point now = Clock::now();
  const auto& dial = request_.dial_limit;
  if (!tls_started_ && dial.count() > 0 && now - start > dial) {
    return Error("connection set-up timed out after " + std::to_string(dial.count()) + " s");
  }
  const auto& tls = request_.tls_limit;
  if (tls_started_ && tls.count() > 0 && now - *tls_started_ > tls) {
    return Error("TLS handshake timed out after " + std::to_string(tls.count()) + " s");
  }
  return {};
}

CURLcode Transfer::Drive() {
  CURLM* const multi = ThreadMulti();
  curl_multi_add_handle(multi, easy_);
  const Clock::time_point start = Clock::now();
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    if (running == 0) break;
    if (Error err = CheckSetUp(start)) {
      result_.send_err = err;
      result_.failed_in = TransferResult::Stage::kSetUp;
      code = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) code = msg->data.result;
  }
  curl_multi_remove_handle(multi, easy_);
  return code;
}

void Transfer::Configure(CURL* easy, curl_slist* headers, char* error_buffer) {
  const std::string url = request_.scheme + "://" + request_.address + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, request_.target.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request_.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  // Our own proxy choice, also when it is "none": libcurl would otherwise
  // read the proxy variables by rules of its own.
  curl_easy_setopt(easy, CURLOPT_PROXY, request_.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_.connect_limit.count()));
  if (request_.deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*request_.deadline - Clock::now());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(1, left.count())));
  }
  if (request_.stall_limit.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request_.stall_limit.count()));
  }
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  // The system's trusted roots, which SSL_CERT_FILE and SSL_CERT_DIR replace
  // as they do for OpenSSL itself.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir);
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnTlsStart);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  AttachSharedPool(easy);
}

TransferResult Transfer::Run() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) {
    result_.send_err = Error("cannot make a libcurl handle");
    return std::move(result_);
  }
  const std::string host_line = "Host: " + request_.host;
  curl_slist* list = curl_slist_append(nullptr, host_line.c_str());
  for (const std::string& line : request_.header_lines)
    list = curl_slist_append(list, line.c_str());
  // libcurl's own field for plain proxy requests; an empty value removes it.
  list = curl_slist_append(list, "Proxy-Connection:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
  char error_buffer[CURL_ERROR_SIZE] = "";
  easy_ = easy.get();
  Configure(easy_, headers.get(), error_buffer);

  const CURLcode code = Drive();
  if (mode_ == Mode::kUndecided) StartBody();  // a response without body bytes
  // libcurl takes a connection closed inside the header for the header's end.
  if (code == CURLE_OK && !header_complete_) {
    result_.header_cut = true;
    result_.send_err = Error("connection closed before the response header was complete");
    return std::move(result_);
  }
  if (code == CURLE_OK || stopped_for_redirect_) {
    if (gunzip_ && !result_.read_err) result_.read_err = gunzip_->Finish();
    return std::move(result_);
  }
  // libcurl's clock may run out a little before ours.
  if (code == CURLE_OPERATION_TIMEDOUT && request_.deadline &&
      Clock::now() + kClockSlack >= *request_.deadline) {
    result_.exceeded = TransferResult::Bound::kTime;
  }
  if (result_.exceeded != TransferResult::Bound::kNone || result_.send_err) {
    return std::move(result_);
  }
  if (header_complete_) {
    if (result_.location) return std::move(result_);  // a redirect's body is not wanted anyway
    if (!result_.read_err) {
      result_.read_err = Error(*error_buffer ? error_buffer : curl_easy_strerror(code));
    }
    return std::move(result_);
  }
  result_.send_err = Error(*error_buffer ? error_buffer : curl_easy_strerror(code));
  result_.failed_in = StageOf(code, header_status_ != 0);
  return std::move(result_);
}

}  // namespace

Result<TransferRequest> RequestFor(const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return {{}, Error("unsupported protocol scheme " + Quote(url.scheme))};
  }
  if (url.host.empty()) return {{}, Error("http: no Host in request URL")};
  auto [hostname, idn_err] = AsciiHostname(url.Hostname());
  if (idn_err) return {{}, idn_err};
  TransferRequest request;
  request.scheme = url.scheme;
  std::string port = url.Port();
  if (!port.empty()) port.insert(0, 1, ':');
  if (hostname.find(':') == std::string::npos) {
    request.address = request.host = hostname + port;
  } else {
    // The zone that reaches a link-local peer stays off the wire (RFC 6874);
    // an address holds no "%", so the first one starts the zone.
    request.address = Bracketed(hostname, port);
    request.host = Bracketed(std::string_view(hostname).substr(0, hostname.find('%')), port);
  }
  Url wire = url;
  wire.host = request.address;
  request.proxy = ProxyFor(wire);
  request.target = WireTarget(url.RequestUri());
  // A plain http request through a proxy names the whole address.
  if (!request.proxy.empty() && url.scheme == "http") {
    request.target.insert(0, request.scheme + "://" + request.host);
  }
  return {std::move(request), {}};
}

Result<Url> RedirectTarget(const Url& from, std::string_view location) {
  auto [ref, err] = ParseUrl(location);
  if (err) {
    const std::string shown = RedactPassword(location);
    return {{},
            Error("failed to parse Location header " + Quote(shown) + ": parse " + Quote(shown) +
                  ": " + err.message())};
  }
  auto [target, rerr] = from.ResolveReference(ref);
  if (rerr) {
    return {{},
            Error("failed to resolve Location header " + Quote(RedactPassword(location)) + ": " +
                  rerr.message())};
  }
  return {std::move(target), {}};
}

TransferResult Perform(const TransferRequest& request) { return Transfer(request).Run(); }

}  // namespace velkan::util
