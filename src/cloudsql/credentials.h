// Google Cloud application-default credentials: where the connector gets the
// OAuth2 access tokens that authorize its SQL Admin API calls.
//
// The credentials are looked for in the usual order:
//   1. the JSON file named by GOOGLE_APPLICATION_CREDENTIALS, either a
//      service-account key (a signed JWT is exchanged at its token_uri) or
//      an authorized-user file (its refresh token is exchanged);
//   2. gcloud's file, $HOME/.config/gcloud/application_default_credentials.json;
//   3. the metadata server of the machine (GCE_METADATA_HOST, else
//      metadata.google.internal).
#ifndef VELKAN_CLOUDSQL_CREDENTIALS_H_
#define VELKAN_CLOUDSQL_CREDENTIALS_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::cloudsql {

// The scope that the SQL Admin API calls need.
inline constexpr char kSqlAdminScope[] = "https://www.googleapis.com/auth/sqlservice.admin";

struct AccessToken {
  std::string value;
  std::chrono::system_clock::time_point expiry;
};

// A source of access tokens. Thread-safe.
class Credentials {
 public:
  virtual ~Credentials() = default;

  // A token valid for a while yet: the cached one, or a new one once the
  // cached one is close to its expiry.
  Result<std::string> Token();

  // The project that API calls bill to (quota_project_id of the file), or
  // "" for the credentials' own.
  const std::string& quota_project() const { return quota_project_; }
  void set_quota_project(std::string project) { quota_project_ = std::move(project); }

 protected:
  virtual Result<AccessToken> Fetch() = 0;

 private:
  std::mutex mu_;
  AccessToken cached_;
  std::string quota_project_;
};

// The credentials that the JSON text of a credentials file describes;
// `origin` names the file in errors. Asks no server.
Result<std::unique_ptr<Credentials>> CredentialsFromJson(std::string_view text,
                                                         const std::string& scope,
                                                         const std::string& origin);

// Reads {"access_token": ..., "expires_in": ...}, the answer of both the
// OAuth2 token endpoint and the metadata server; `what` names the exchange
// in errors.
Result<AccessToken> ReadTokenAnswer(std::string_view body, const std::string& what);

// The application-default credentials for `scope`, or an error that names
// every place that was tried. Reads files but asks no server, except the
// metadata server when it is the last resort.
Result<std::unique_ptr<Credentials>> FindDefaultCredentials(const std::string& scope);

}  // namespace velkan::cloudsql

#endif  // VELKAN_CLOUDSQL_CREDENTIALS_H_
