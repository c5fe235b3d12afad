// A fake Google Cloud on loopback for the connector's tests: the OAuth2
// token endpoint, the metadata server, the SQL Admin API (whose client CA
// signs the ephemeral certificates), and a fake instance, a TLS server on
// port 3307 that demands a client certificate and relays to the private
// MariaDB.
#ifndef VELKAN_TESTS_CLOUDSQL_FAKES_H_
#define VELKAN_TESTS_CLOUDSQL_FAKES_H_

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cloudsql/pki.h"

namespace velkan::cloudsql::testing {

struct FakeInstanceSettings {
  std::string region;
  std::string address;
  std::string server_ca_pem;
  std::string dns_name;
};

class FakeGoogle {
 public:
  FakeGoogle();  // serves on 127.0.0.1, a free port
  ~FakeGoogle();

  std::string base_url() const;   // "http://127.0.0.1:<port>"
  std::string host_port() const;  // "127.0.0.1:<port>", as GCE_METADATA_HOST
  std::string token_uri() const { return base_url() + "/token"; }

  void AddServiceAccount(const std::string& email, EVP_PKEY* key);
  void AddRefreshToken(const std::string& client_id, const std::string& secret,
                       const std::string& refresh_token);
  void EnableMetadata() { metadata_ = true; }
  void AddInstance(const std::string& project, const std::string& instance,
                   FakeInstanceSettings settings);
  void set_token_lifetime(long seconds) { token_lifetime_ = seconds; }
  void set_cert_lifetime(long seconds) { cert_lifetime_ = seconds; }

  const Authority& client_ca() const { return client_ca_; }
  // How each token was granted, in order: "jwt-bearer <email>",
  // "refresh_token <client id>", "metadata".
  std::vector<std::string> grants() const;
  int connect_settings_calls() const { return settings_calls_; }
  // The x-goog-user-project header of each authorized API call ("" if none).
  std::vector<std::string> billed_projects() const;
  int certs_issued() const { return certs_issued_; }

 private:
  void HandleToken(const httplib::Request& req, httplib::Response& res);
  void HandleMetadata(const httplib::Request& req, httplib::Response& res);
  bool Authorized(const httplib::Request& req, httplib::Response& res);
  void HandleSettings(const httplib::Request& req, httplib::Response& res);
  void HandleCert(const httplib::Request& req, httplib::Response& res);
  std::string GrantToken(const std::string& how);

  Authority client_ca_{"fake Cloud SQL client CA"};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Key> accounts_;                                 // email -> public key
  std::map<std::string, std::pair<std::string, std::string>> refresh_;  // token -> id, secret
  std::map<std::string, FakeInstanceSettings> instances_;               // "project/instance"
  std::set<std::string> tokens_;
  std::vector<std::string> grants_;
  std::vector<std::string> billed_projects_;
  std::atomic<bool> metadata_{false};
  std::atomic<long> token_lifetime_{3600};
  std::atomic<long> cert_lifetime_{3600};
  std::atomic<int> settings_calls_{0};
  std::atomic<int> certs_issued_{0};
};

class FakeInstance {
 public:
  // Listens on port 3307 of the first free address 127.0.<n>.23 and relays
  // each accepted connection to the MySQL server at db_host:db_port.
  FakeInstance(X509* server_cert, EVP_PKEY* server_key, X509* client_ca, std::string db_host,
               int db_port);
  ~FakeInstance();

  const std::string& address() const { return address_; }
  // Serial numbers of the client certificates of accepted connections.
  std::vector<std::string> client_serials() const;
  // From now on, connections are accepted and never answered, not even
  // with the TLS handshake: what a hung instance looks like.
  void Mute() { mute_ = true; }

 private:
  void Accept();
  void Serve(int fd);

  SSL_CTX* ctx_;
  std::string db_host_;
  int db_port_;
  std::string address_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> mute_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> connections_;
  std::set<int> open_fds_;
  std::vector<std::string> serials_;
};

}  // namespace velkan::cloudsql::testing

#endif  // VELKAN_TESTS_CLOUDSQL_FAKES_H_
