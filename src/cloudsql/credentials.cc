#include "cloudsql/credentials.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cloudsql/http.h"
#include "common/env.h"
#include "util/str/base64.h"

namespace velkan::cloudsql {
namespace {

using Clock = std::chrono::system_clock;
using nlohmann::json;

// A token is replaced this long before it expires, so that no request goes
// out with a token that lapses on the way.
constexpr auto kTokenMargin = std::chrono::minutes(4);
// Tokens live an hour; ten years is past any lifetime a server means.
constexpr double kMaxTokenLifetime = 10.0 * 365 * 24 * 3600;
constexpr char kDefaultTokenUri[] = "https://oauth2.googleapis.com/token";
constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr char kWellKnownFile[] = "/.config/gcloud/application_default_credentials.json";

// The text of a string member of `object`, or "".
std::string Text(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The token of a token exchange's answer, or why there is none.
Result<AccessToken> ParseTokenResponse(const Result<HttpResponse>& answer,
                                       const std::string& what) {
  if (answer.err) return {{}, Error(what + ": " + answer.err.message())};
  if (answer.value.status != 200) {
    return {{}, Error(what + ": " + DescribeFailure(answer.value))};
  }
  return ReadTokenAnswer(answer.value.body, what);
}

// A service-account key: a JWT signed with the account's key (RS256) is
// exchanged for an access token (RFC 7523).
class ServiceAccount : public Credentials {
 public:
  ServiceAccount(std::string email, std::string key_id, EVP_PKEY* key, std::string token_uri,
                 std::string scope)
      : email_(std::move(email)),
        key_id_(std::move(key_id)),
        key_(key),
        token_uri_(std::move(token_uri)),
        scope_(std::move(scope)) {}
  ~ServiceAccount() override { EVP_PKEY_free(key_); }

 protected:
  Result<AccessToken> Fetch() override {
    auto [assertion, err] = SignedAssertion();
    if (err) return {{}, err};
    HttpRequest request = HttpRequest::Post(
        token_uri_, kFormType,
        "grant_type=" + FormEscape("urn:ietf:params:oauth:grant-type:jwt-bearer") +
            "&assertion=" + FormEscape(assertion));
    return ParseTokenResponse(Perform(request), "service account " + email_ + " token exchange");
  }

 private:
  Result<std::string> SignedAssertion() const {
    json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    if (!key_id_.empty()) header["kid"] = key_id_;
    int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
    json claims = {
        {"iss", email_}, {"scope", scope_}, {"aud", token_uri_}, {"iat", now}, {"exp", now + 3600}};
    std::string input = util::Base64Url(header.dump()) + "." + util::Base64Url(claims.dump());

    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = 0;
    std::string signature;
    bool ok =
        ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) == 1;
    if (ok) {
      signature.resize(size);
      ok = EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
      signature.resize(size);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) return {{}, Error("service account " + email_ + ": signing the JWT failed")};
    return {input + "." + util::Base64Url(signature), {}};
  }

  const std::string email_;
  const std::string key_id_;
  EVP_PKEY* const key_;
  const std::string token_uri_;
  const std::string scope_;
};

// A user's gcloud login: the refresh token is exchanged for an access token.
// The scopes are those the user granted at login.
class AuthorizedUser : public Credentials {
 public:
  AuthorizedUser(std::string client_id, std::string client_secret, std::string refresh_token,
                 std::string token_uri)
      : client_id_(std::move(client_id)),
        client_secret_(std::move(client_secret)),
        refresh_token_(std::move(refresh_token)),
        token_uri_(std::move(token_uri)) {}

 protected:
  Result<AccessToken> Fetch() override {
    HttpRequest request =
        HttpRequest::Post(token_uri_, kFormType,
                          "grant_type=refresh_token&client_id=" + FormEscape(client_id_) +
                              "&client_secret=" + FormEscape(client_secret_) +
                              "&refresh_token=" + FormEscape(refresh_token_));
    return ParseTokenResponse(Perform(request), "authorized user token refresh");
  }

 private:
  const std::string client_id_;
  const std::string client_secret_;
  const std::string refresh_token_;
  const std::string token_uri_;
};

// The default service account of the Compute Engine (or Cloud Run, GKE, ...)
// machine the program runs on.
class MetadataServer : public Credentials {
 public:
  MetadataServer(std::string host, std::string scope)
      : host_(std::move(host)), scope_(std::move(scope)) {}

 protected:
  Result<AccessToken> Fetch() override {
    HttpRequest request = HttpRequest::Get(
        "http://" + host_ +
        "/computeMetadata/v1/instance/service-accounts/default/token?scopes=" + FormEscape(scope_));
    request.headers.push_back("Metadata-Flavor: Google");
    // Off Google Cloud the name does not resolve or nobody answers: find out
    // quickly.
    request.connect_timeout_seconds = 3;
    return ParseTokenResponse(Perform(request), "metadata server " + host_);
  }

 private:
  const std::string host_;
  const std::string scope_;
};

// Returns false when the file does not exist.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

// The credentials that a parsed credentials file describes.
Result<std::unique_ptr<Credentials>> ParseCredentials(const json& file, const std::string& scope,
                                                      const std::string& origin) {
  std::string type = Text(file, "type");
  std::string token_uri = Text(file, "token_uri");
  if (token_uri.empty()) token_uri = kDefaultTokenUri;

  if (type == "service_account") {
    std::string email = Text(file, "client_email");
    std::string pem = Text(file, "private_key");
    if (email.empty() || pem.empty()) {
      return {nullptr, Error(origin + ": service account key without client_email or private_key")};
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
      EVP_PKEY_free(key);
      return {nullptr, Error(origin + ": private_key is not a PEM RSA private key")};
    }
    return {std::make_unique<ServiceAccount>(email, Text(file, "private_key_id"), key, token_uri,
                                             scope),
            {}};
  }
  if (type == "authorized_user") {
    std::string id = Text(file, "client_id");
    std::string secret = Text(file, "client_secret");
    std::string refresh = Text(file, "refresh_token");
    if (id.empty() || secret.empty() || refresh.empty()) {
      return {nullptr, Error(origin + ": authorized user file without client_id, client_secret or "
                                      "refresh_token")};
    }
    return {std::make_unique<AuthorizedUser>(id, secret, refresh, token_uri), {}};
  }
  return {nullptr, Error(origin + ": unsupported credentials type \"" + type + "\"")};
}

}  // namespace

Result<AccessToken> ReadTokenAnswer(std::string_view body, const std::string& what) {
  json answer = json::parse(body, nullptr, /*allow_exceptions=*/false);
  AccessToken token;
  if (answer.is_object()) token.value = Text(answer, "access_token");
  if (token.value.empty()) return {{}, Error(what + ": the answer holds no access_token")};
  // The lifetime is taken within [0, kMaxTokenLifetime]: a value past the
  // range of a time point (1e30, a fraction) must not wrap the expiry round.
  // A token of no lifetime serves its one call and is replaced at the next.
  auto expires = answer.find("expires_in");
  double seconds = expires != answer.end() && expires->is_number() ? expires->get<double>() : 0;
  seconds = seconds > 0 ? std::min(seconds, kMaxTokenLifetime) : 0;
  token.expiry = Clock::now() + std::chrono::seconds(static_cast<int64_t>(seconds));
  return {std::move(token), {}};
}

Result<std::unique_ptr<Credentials>> CredentialsFromJson(std::string_view text,
                                                         const std::string& scope,
                                                         const std::string& origin) {
  json file = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!file.is_object()) return {nullptr, Error(origin + ": not a JSON credentials file")};
  auto [credentials, err] = ParseCredentials(file, scope, origin);
  if (err) return {nullptr, err};
  // It becomes a request header.
  std::string quota_project = Text(file, "quota_project_id");
  if (quota_project.find_first_of("\r\n") != std::string::npos) {
    return {nullptr, Error(origin + ": quota_project_id holds a line break")};
  }
  credentials->set_quota_project(quota_project);
  return {std::move(credentials), {}};
}

Result<std::string> Credentials::Token() {
  std::lock_guard<std::mutex> lock(mu_);
  if (cached_.value.empty() || Clock::now() + kTokenMargin >= cached_.expiry) {
    auto [token, err] = Fetch();
    if (err) return {{}, err};
    cached_ = std::move(token);
  }
  return {cached_.value, {}};
}

Result<std::unique_ptr<Credentials>> FindDefaultCredentials(const std::string& scope) {
  std::string named = Getenv("GOOGLE_APPLICATION_CREDENTIALS");
  std::string text;
  if (!named.empty()) {
    // A file the user named explicitly must work: no quiet fallback to
    // another identity.
    if (!ReadFile(named, &text)) {
      return {nullptr,
              Error("GOOGLE_APPLICATION_CREDENTIALS names " + named + ", which cannot be read")};
    }
    return CredentialsFromJson(text, scope, named);
  }

  std::string home = Getenv("HOME");
  std::string well_known = home.empty() ? "" : home + kWellKnownFile;
  if (!well_known.empty() && ReadFile(well_known, &text)) {
    return CredentialsFromJson(text, scope, well_known);
  }

  std::string host = Getenv("GCE_METADATA_HOST");
  auto metadata =
      std::make_unique<MetadataServer>(host.empty() ? "metadata.google.internal" : host, scope);
  auto [token, err] = metadata->Token();
  if (err) {
    return {nullptr,
            Error("no Google Cloud application-default credentials: GOOGLE_APPLICATION_CREDENTIALS "
                  "is not set; " +
                  (well_known.empty() ? std::string("HOME is not set")
                                      : well_known + " does not exist") +
                  "; " + err.message())};
  }
  return {std::move(metadata), {}};
}

}  // namespace velkan::cloudsql
