/*
 * Keeps one ready TLS context per instance and renews it shortly before its client certificate
 * expires. Get answers from the map or calls Fetch, which asks the Admin API for settings and a
 * certificate and builds a new context from them. One mutex, held by Get throughout, guards the
 * map and the RSA key that all instances share.
 */
#include "cloudsql/cert_cache.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>

namespace velkan::cloudsql {
namespace {

using Clock = std::chrono::system_clock;

// A certificate that expires at 12:00 is reused until 11:55; from then on Get tries to replace it.
constexpr auto kRefreshMargin = std::chrono::minutes(5);

// Reports the oldest queued error and empties the queue, so that leftovers do not show up in a
// later message.
std::string OpenSslError(const std::string& what) {
  char text[256] = "";
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  ERR_error_string_n(code, text, sizeof text);
  return what + ": " + text;
}

// The bytes behind `data` belong to the BIO, so they are copied before it is freed.
Result<std::string> PublicKeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string pem;
  if (bio && PEM_write_bio_PUBKEY(bio, key) == 1) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    pem.assign(data, size);
  }
  BIO_free(bio);
  if (pem.empty()) return {{}, Error(OpenSslError("writing the public key"))};
  return {std::move(pem), {}};
}

// Adds every certificate of a PEM bundle to `store`; false if there is none.
bool AddCertificates(X509_STORE* store, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int added = 0;
  // The store takes its own reference to a certificate it accepts, so ours is released either way.
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the read that ends the loop leaves an error behind
  BIO_free(bio);
  return added > 0;
}

// An unreadable date gives the epoch, which counts as expired, so the next Get fetches again.
Clock::time_point NotAfter(X509* cert) {
  struct tm when = {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &when) != 1) return Clock::time_point();
  return Clock::from_time_t(timegm(&when));
}

}  // namespace

// Contexts hold their own references to the key, so an InstanceTls still in use outlives the
// cache.
CertificateCache::~CertificateCache() { EVP_PKEY_free(key_); }

// The lock stays held during the API calls: callers that arrive together wait for one fetch and
// share its result, but a slow fetch also delays callers for other instances.
Result<std::shared_ptr<const InstanceTls>> CertificateCache::Get(const InstanceName& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = entries_.find(name.String());
  Clock::time_point now = Clock::now();
  if (it != entries_.end() && now + kRefreshMargin < it->second->expiry) return {it->second, {}};

  auto [fresh, err] = Fetch(name);
  if (err) {
    // A certificate that is still valid serves until the API answers again.
    if (it != entries_.end() && now < it->second->expiry) return {it->second, {}};
    return {nullptr, err};
  }
  // Holders of the previous entry keep it alive through their shared_ptr; only later calls see the
  // new one.
  entries_[name.String()] = fresh;
  return {fresh, {}};
}

Result<std::shared_ptr<const InstanceTls>> CertificateCache::Fetch(const InstanceName& name) {
  // The key survives a failure further down, so a retry does not generate another.
  if (!key_ && !(key_ = EVP_RSA_gen(2048))) {
    return {nullptr, Error(OpenSslError("generating an RSA key"))};
  }
  auto [settings, err] = api_->GetConnectSettings(name);
  if (err) return {nullptr, err};
  auto [public_pem, perr] = PublicKeyPem(key_);
  if (perr) return {nullptr, perr};
  auto [cert_pem, cerr] = api_->GenerateEphemeralCert(name, public_pem);
  if (cerr) return {nullptr, cerr};

  auto tls = std::make_shared<InstanceTls>();
  tls->name = name;
  tls->address = settings.primary_address;
  tls->dns_name = settings.dns_name;
  // The deleter frees the context on every early return below.
  tls->context.reset(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  SSL_CTX* ctx = tls->context.get();
  if (!ctx) return {nullptr, Error(OpenSslError("making a TLS context"))};
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);

  BIO* bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // The context keeps its own reference to the certificate, but the expiry must be read before
  // ours is freed.
  bool ok = cert && SSL_CTX_use_certificate(ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, key_) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  if (ok) tls->expiry = NotAfter(cert);
  X509_free(cert);
  if (!ok) {
    return {nullptr, Error(OpenSslError("the ephemeral certificate for " + name.String() +
                                        " does not fit the key"))};
  }
  if (!AddCertificates(SSL_CTX_get_cert_store(ctx), settings.server_ca_pem)) {
    return {nullptr, Error("the server CA of " + name.String() + " holds no PEM certificate")};
  }
  // The store holds the instance's CA certificates and nothing else, so any
  // of them may end a chain, an intermediate of a CA pool included.
  X509_STORE_set_flags(SSL_CTX_get_cert_store(ctx), X509_V_FLAG_PARTIAL_CHAIN);
  return {std::move(tls), {}};
}

}  // namespace velkan::cloudsql
