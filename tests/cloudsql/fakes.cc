#include "cloudsql/fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace velkan::cloudsql::testing {
namespace {

using nlohmann::json;

std::string RandomHex(int bytes) {
  std::vector<unsigned char> data(bytes);
  RAND_bytes(data.data(), bytes);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

std::string Base64UrlDecode(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  size_t pad = (4 - text.size() % 4) % 4;
  text.append(pad, '=');
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return "";
  out.resize(n - pad);
  return out;
}

void Fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", {{"code", status}, {"message", message}}}}.dump(),
                  "application/json");
}

void OAuthFail(httplib::Response& res, const std::string& description) {
  res.status = 400;
  res.set_content(json{{"error", "invalid_grant"}, {"error_description", description}}.dump(),
                  "application/json");
}

bool VerifyRs256(EVP_PKEY* key, const std::string& input, const std::string& signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(input.data()),
                             input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

FakeGoogle::FakeGoogle() {
  server_.Post("/token", [this](const auto& req, auto& res) { HandleToken(req, res); });
  server_.Get("/computeMetadata/v1/instance/service-accounts/default/token",
              [this](const auto& req, auto& res) { HandleMetadata(req, res); });
  server_.Get(R"(/sql/v1beta4/projects/([^/]+)/instances/([^/:]+)/connectSettings)",
              [this](const auto& req, auto& res) { HandleSettings(req, res); });
  server_.Post(R"(/sql/v1beta4/projects/([^/]+)/instances/([^/:]+):generateEphemeralCert)",
               [this](const auto& req, auto& res) { HandleCert(req, res); });
  // One request per connection, so that stopping never waits for idle
  // keep-alive connections to time out.
  server_.set_keep_alive_max_count(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeGoogle::~FakeGoogle() {
  server_.stop();
  thread_.join();
}

std::string FakeGoogle::base_url() const { return "http://" + host_port(); }
std::string FakeGoogle::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeGoogle::AddServiceAccount(const std::string& email, EVP_PKEY* key) {
  std::lock_guard<std::mutex> lock(mu_);
  EVP_PKEY_up_ref(key);
  accounts_[email] = Key(key);
}

void FakeGoogle::AddRefreshToken(const std::string& client_id, const std::string& secret,
                                 const std::string& refresh_token) {
  std::lock_guard<std::mutex> lock(mu_);
  refresh_[refresh_token] = {client_id, secret};
}

void FakeGoogle::AddInstance(const std::string& project, const std::string& instance,
                             FakeInstanceSettings settings) {
  std::lock_guard<std::mutex> lock(mu_);
  instances_[project + "/" + instance] = std::move(settings);
}

std::vector<std::string> FakeGoogle::grants() const {
  std::lock_guard<std::mutex> lock(mu_);
  return grants_;
}

std::vector<std::string> FakeGoogle::billed_projects() const {
  std::lock_guard<std::mutex> lock(mu_);
  return billed_projects_;
}

std::string FakeGoogle::GrantToken(const std::string& how) {
  std::string token = "ya29.fake-" + RandomHex(16);
  {
    std::lock_guard<std::mutex> lock(mu_);
    tokens_.insert(token);
    grants_.push_back(how);
  }
  return json{
      {"access_token", token}, {"expires_in", token_lifetime_.load()}, {"token_type", "Bearer"}}
      .dump();
}

void FakeGoogle::HandleToken(const httplib::Request& req, httplib::Response& res) {
  std::string grant = req.get_param_value("grant_type");
  if (grant == "urn:ietf:params:oauth:grant-type:jwt-bearer") {
    std::string jwt = req.get_param_value("assertion");
    size_t dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
    if (dot1 == std::string::npos || dot1 == dot2) return OAuthFail(res, "malformed JWT");
    json header = json::parse(Base64UrlDecode(jwt.substr(0, dot1)), nullptr, false);
    json claims =
        json::parse(Base64UrlDecode(jwt.substr(dot1 + 1, dot2 - dot1 - 1)), nullptr, false);
    if (!header.is_object() || header.value("alg", "") != "RS256" || !claims.is_object()) {
      return OAuthFail(res, "not an RS256 JWT");
    }
    std::string email = claims.value("iss", "");
    EVP_PKEY* key = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = accounts_.find(email);
      if (it != accounts_.end()) key = it->second.get();
    }
    if (!key) return OAuthFail(res, "unknown service account");
    if (!VerifyRs256(key, jwt.substr(0, dot2), Base64UrlDecode(jwt.substr(dot2 + 1)))) {
      return OAuthFail(res, "invalid JWT signature");
    }
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    int64_t iat = claims.value("iat", int64_t{0}), exp = claims.value("exp", int64_t{0});
    if (claims.value("aud", "") != token_uri()) return OAuthFail(res, "wrong audience");
    if (claims.value("scope", "") != "https://www.googleapis.com/auth/sqlservice.admin") {
      return OAuthFail(res, "wrong scope");
    }
    if (iat > now + 60 || exp < now || exp - iat > 3600) return OAuthFail(res, "bad JWT times");
    return res.set_content(GrantToken("jwt-bearer " + email), "application/json");
  }
  if (grant == "refresh_token") {
    std::string id = req.get_param_value("client_id");
    bool known;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = refresh_.find(req.get_param_value("refresh_token"));
      known = it != refresh_.end() && it->second.first == id &&
              it->second.second == req.get_param_value("client_secret");
    }
    if (!known) return OAuthFail(res, "Token has been expired or revoked.");
    return res.set_content(GrantToken("refresh_token " + id), "application/json");
  }
  OAuthFail(res, "unsupported grant_type");
}

void FakeGoogle::HandleMetadata(const httplib::Request& req, httplib::Response& res) {
  if (!metadata_) return Fail(res, 404, "not on Google Cloud");
  if (req.get_header_value("Metadata-Flavor") != "Google") {
    return Fail(res, 403, "missing Metadata-Flavor header");
  }
  if (req.get_param_value("scopes") != "https://www.googleapis.com/auth/sqlservice.admin") {
    return Fail(res, 400, "wrong scopes");
  }
  res.set_content(GrantToken("metadata"), "application/json");
}

bool FakeGoogle::Authorized(const httplib::Request& req, httplib::Response& res) {
  std::string header = req.get_header_value("Authorization");
  std::lock_guard<std::mutex> lock(mu_);
  if (header.rfind("Bearer ", 0) == 0 && tokens_.count(header.substr(7))) {
    billed_projects_.push_back(req.get_header_value("x-goog-user-project"));
    return true;
  }
  Fail(res, 401, "Request had invalid authentication credentials.");
  return false;
}

void FakeGoogle::HandleSettings(const httplib::Request& req, httplib::Response& res) {
  if (!Authorized(req, res)) return;
  ++settings_calls_;
  FakeInstanceSettings settings;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = instances_.find(req.matches[1].str() + "/" + req.matches[2].str());
    if (it == instances_.end()) return Fail(res, 404, "The Cloud SQL instance does not exist.");
    settings = it->second;
  }
  json body = {
      {"kind", "sql#connectSettings"},
      {"serverCaCert", {{"kind", "sql#sslCert"}, {"cert", settings.server_ca_pem}}},
      {"ipAddresses", json::array({{{"type", "OUTGOING"}, {"ipAddress", "127.0.0.9"}},
                                   {{"type", "PRIMARY"}, {"ipAddress", settings.address}}})},
      {"region", settings.region},
      {"databaseVersion", "MYSQL_8_0"},
      {"backendType", "SECOND_GEN"}};
  if (!settings.dns_name.empty()) body["dnsName"] = settings.dns_name;
  res.set_content(body.dump(), "application/json");
}

void FakeGoogle::HandleCert(const httplib::Request& req, httplib::Response& res) {
  if (!Authorized(req, res)) return;
  json body = json::parse(req.body, nullptr, false);
  Key key = body.is_object() ? PublicKeyFromPem(body.value("public_key", "")) : nullptr;
  if (!key) return Fail(res, 400, "Invalid public key.");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < 2048) {
    return Fail(res, 400, "The public key must be RSA of 2048 bits or more.");
  }
  Cert cert = client_ca_.Sign({.common_name = "ephemeral",
                               .dns_names = {},
                               .ca = false,
                               .valid_from_seconds = -60,
                               .valid_for_seconds = 60 + cert_lifetime_.load()},
                              key.get());
  ++certs_issued_;
  res.set_content(
      json{{"ephemeralCert", {{"kind", "sql#sslCert"}, {"cert", CertPem(cert.get())}}}}.dump(),
      "application/json");
}

FakeInstance::FakeInstance(X509* server_cert, EVP_PKEY* server_key, X509* client_ca,
                           std::string db_host, int db_port)
    : ctx_(SSL_CTX_new(TLS_server_method())), db_host_(std::move(db_host)), db_port_(db_port) {
  signal(SIGPIPE, SIG_IGN);  // a write to a connection the client dropped fails instead
  SSL_CTX_use_certificate(ctx_, server_cert);
  SSL_CTX_use_PrivateKey(ctx_, server_key);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), client_ca);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

  // Test processes may run side by side: each takes an address of its own.
  for (int n = getpid() % 200 + 1, tries = 0; tries < 250; ++tries, n = n % 250 + 1) {
    std::string address = "127.0." + std::to_string(n) + ".23";
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(3307);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 16) == 0) {
      listener_ = fd;
      address_ = address;
      break;
    }
    close(fd);
  }
  acceptor_ = std::thread([this] { Accept(); });
}

FakeInstance::~FakeInstance() {
  stop_ = true;
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : connections_) t.join();
  if (listener_ >= 0) close(listener_);
  SSL_CTX_free(ctx_);
}

std::vector<std::string> FakeInstance::client_serials() const {
  std::lock_guard<std::mutex> lock(mu_);
  return serials_;
}

void FakeInstance::Accept() {
  while (!stop_ && listener_ >= 0) {
    pollfd p = {listener_, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> lock(mu_);
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void FakeInstance::Serve(int fd) {
  while (mute_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  int db = -1;
  if (SSL_accept(ssl) == 1) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      serials_.push_back(SerialHex(SSL_get0_peer_certificate(ssl)));
    }
    db = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(db_port_);
    inet_pton(AF_INET, db_host_.c_str(), &sa.sin_addr);
    int on = 1;
    setsockopt(db, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(db, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(db);
      db = -1;
    }
  }
  // Blocking relay: MySQL's exchanges are small and take turns.
  char buffer[16384];
  while (db >= 0) {
    pollfd p[2] = {{fd, POLLIN, 0}, {db, POLLIN, 0}};
    if (SSL_pending(ssl) == 0 && poll(p, 2, -1) < 0) break;
    if (SSL_pending(ssl) > 0 || p[0].revents) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0 || send(db, buffer, n, MSG_NOSIGNAL) != n) break;
    }
    if (p[1].revents) {
      ssize_t n = read(db, buffer, sizeof buffer);
      if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
    }
  }
  if (db >= 0) close(db);
  SSL_free(ssl);
  std::lock_guard<std::mutex> lock(mu_);
  open_fds_.erase(fd);
  close(fd);
}

}  // namespace velkan::cloudsql::testing
