// The Google Cloud SQL connector: reaches an instance by its connection name
// ("project:region:instance") for the MySQL client's "cloudsql" network.
//
// On its first dial the connector finds the application-default
// credentials; every dial then opens a new TLS connection to the instance,
// authenticated by an ephemeral client certificate, and hands the MySQL
// client a private Unix socket that leads into it.
#ifndef VELKAN_CLOUDSQL_CONNECTOR_H_
#define VELKAN_CLOUDSQL_CONNECTOR_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "cloudsql/admin_api.h"
#include "cloudsql/cert_cache.h"
#include "cloudsql/credentials.h"
#include "common/error.h"
#include "db/pool.h"

namespace velkan::cloudsql {

// The network name that connection strings use for Cloud SQL instances.
inline constexpr char kNetwork[] = "cloudsql";

class Connector {
 public:
  Connector() = default;
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // The path of a Unix socket connected to the instance. Thread-safe.
  Result<std::string> Dial(const std::string& connection_name);

 private:
  // The certificate cache, made with the credentials on first use.
  Result<CertificateCache*> Cache();

  std::mutex mu_;
  std::unique_ptr<Credentials> credentials_;
  std::unique_ptr<AdminApi> api_;
  std::unique_ptr<CertificateCache> cache_;
};

// Makes the process-wide connector the dialer of the "cloudsql" network.
// Safe to call more than once.
void RegisterDialer();

// The MySQL client settings of a pool whose connections go through the
// connector.
struct Config {
  std::string user;
  std::string password;
  std::string address;  // the instance connection name
  std::string database;
  bool parse_time = false;
  uint64_t max_allowed_packet = 64 << 20;
  // The name of a TLS setting of the MySQL client. Must stay empty: the
  // tunnel is encrypted already, and the client speaks to a local socket.
  std::string tls;
};

// The connection string for `config` on the "cloudsql" network; settings at
// the client's defaults are left out.
std::string FormatDsn(const Config& config);

// Registers the dialer, opens a pool for `config` and checks one connection
// at once. Returns the pool (null only when it cannot be opened at all) and
// the error of that check.
Result<std::shared_ptr<db::Pool>> Open(const Config& config);

}  // namespace velkan::cloudsql

#endif  // VELKAN_CLOUDSQL_CONNECTOR_H_
