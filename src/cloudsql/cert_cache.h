// The TLS material of the instances the process connects to: the instance's
// address and server CA, and an ephemeral client certificate that the SQL
// Admin API signs for the process's own RSA key. A certificate lives about
// an hour; it is replaced a few minutes before it expires, so a long batch
// never dials with a lapsed one.
#ifndef VELKAN_CLOUDSQL_CERT_CACHE_H_
#define VELKAN_CLOUDSQL_CERT_CACHE_H_

#include <openssl/ssl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cloudsql/admin_api.h"
#include "common/error.h"

namespace velkan::cloudsql {

// What a TLS connection to one instance needs.
struct InstanceTls {
  InstanceName name;
  std::string address;   // the instance's public IP address
  std::string dns_name;  // the name its server certificate may carry, or ""
  // Client certificate and key, the server CA as the only trust anchor,
  // peer verification on.
  std::shared_ptr<SSL_CTX> context;
  std::chrono::system_clock::time_point expiry;  // of the client certificate
};

class CertificateCache {
 public:
  // `api` must outlive this.
  explicit CertificateCache(AdminApi* api) : api_(api) {}
  ~CertificateCache();
  CertificateCache(const CertificateCache&) = delete;
  CertificateCache& operator=(const CertificateCache&) = delete;

  // The material for `name`, fetched anew when there is none yet or its
  // certificate is about to expire. Thread-safe.
  Result<std::shared_ptr<const InstanceTls>> Get(const InstanceName& name);

 private:
  Result<std::shared_ptr<const InstanceTls>> Fetch(const InstanceName& name);

  AdminApi* const api_;
  std::mutex mu_;
  EVP_PKEY* key_ = nullptr;  // made on first use, one per process
  std::map<std::string, std::shared_ptr<const InstanceTls>> entries_;
};

}  // namespace velkan::cloudsql

#endif  // VELKAN_CLOUDSQL_CERT_CACHE_H_
