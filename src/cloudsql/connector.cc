#include "cloudsql/connector.h"

#include <openssl/crypto.h>

#include "cloudsql/tunnel.h"
#include "db/dial.h"

namespace velkan::cloudsql {

Result<CertificateCache*> Connector::Cache() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!cache_) {
    auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
    if (err) return {nullptr, err};
    credentials_ = std::move(credentials);
    api_ = std::make_unique<AdminApi>(AdminApi::DefaultEndpoint(), credentials_.get());
    cache_ = std::make_unique<CertificateCache>(api_.get());
  }
  return {cache_.get(), {}};
}

Result<std::string> Connector::Dial(const std::string& connection_name) {
  auto [name, err] = ParseInstanceName(connection_name);
  if (err) return {{}, Error("cloudsql: " + err.message())};
  auto [cache, cerr] = Cache();
  if (cerr) return {{}, Error("cloudsql: " + cerr.message())};
  auto [tls, terr] = cache->Get(name);
  if (terr) return {{}, Error("cloudsql: " + terr.message())};
  auto [ssl, serr] = ConnectInstance(*tls);
  if (serr) return {{}, Error("cloudsql: " + serr.message())};
  return StartRelay(ssl);
}

void RegisterDialer() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Relays may still be closing their TLS connections while the process
    // exits. OpenSSL's clean-up at exit would pull the library from under
    // them and orphan their per-thread state, so it is left out; this must
    // come before anything else in the process starts OpenSSL.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    auto* connector = new Connector();  // serves dials until the process ends
    db::RegisterDialer(
        kNetwork, [connector](const std::string& address) { return connector->Dial(address); });
  });
}

std::string FormatDsn(const Config& config) {
  std::string dsn = config.user + ":" + config.password + "@" + kNetwork + "(" + config.address +
                    ")/" + config.database;
  char separator = '?';
  auto add = [&](const std::string& parameter) {
    dsn += separator + parameter;
    separator = '&';
  };
  if (config.parse_time) add("parseTime=true");
  if (config.max_allowed_packet != Config().max_allowed_packet) {
    add("maxAllowedPacket=" + std::to_string(config.max_allowed_packet));
  }
  return dsn;
}

Result<std::shared_ptr<db::Pool>> Open(const Config& config) {
  if (!config.tls.empty()) {
    return {nullptr, Error("cloudsql: the configuration must not name a TLS setting: the "
                           "connector encrypts every connection itself")};
  }
  RegisterDialer();
  auto [pool, err] = db::Pool::Open(FormatDsn(config));
  if (err) return {nullptr, err};
  return {pool, pool->Ping()};
}

}  // namespace velkan::cloudsql
