// The two calls of the Cloud SQL Admin API (v1beta4) that a connection to
// an instance needs: its connect settings and an ephemeral client
// certificate.
//
// The API lives at https://sqladmin.googleapis.com unless the environment
// variable CLOUDSQL_ADMIN_API_ENDPOINT names another base address (a test
// double, a private endpoint).
#ifndef VELKAN_CLOUDSQL_ADMIN_API_H_
#define VELKAN_CLOUDSQL_ADMIN_API_H_

#include <string>
#include <string_view>

#include "cloudsql/credentials.h"
#include "common/error.h"

namespace velkan::cloudsql {

// An instance connection name, "project:region:instance". The project may
// carry a domain ("example.com:project").
struct InstanceName {
  std::string project;
  std::string region;
  std::string instance;

  // "project:region:instance" again.
  std::string String() const { return project + ":" + region + ":" + instance; }
};

// Refuses names that do not have the three parts, or whose parts hold
// anything but letters, digits, '-', '.' and '_' (the parts go into URLs).
Result<InstanceName> ParseInstanceName(const std::string& text);

struct ConnectSettings {
  std::string primary_address;  // the public IP address
  std::string server_ca_pem;    // the CA (or chain) that signs the server's certificate
  std::string dns_name;         // empty when the instance has none
};

// The readers of the two calls' answers: `text` is the body of a successful
// answer, and `what` names the call in errors.
Result<ConnectSettings> ReadConnectSettings(std::string_view text, const InstanceName& name,
                                            const std::string& what);
Result<std::string> ReadEphemeralCert(std::string_view text, const std::string& what);

class AdminApi {
 public:
  // `credentials` must outlive this.
  AdminApi(std::string endpoint, Credentials* credentials)
      : endpoint_(std::move(endpoint)), credentials_(credentials) {}

  // The endpoint from the environment, or Google's.
  static std::string DefaultEndpoint();

  Result<ConnectSettings> GetConnectSettings(const InstanceName& name);

  // A client certificate (PEM) for `public_key_pem`, signed by the
  // instance's client CA.
  Result<std::string> GenerateEphemeralCert(const InstanceName& name,
                                            const std::string& public_key_pem);

 private:
  const std::string endpoint_;
  Credentials* const credentials_;
};

}  // namespace velkan::cloudsql

#endif  // VELKAN_CLOUDSQL_ADMIN_API_H_
