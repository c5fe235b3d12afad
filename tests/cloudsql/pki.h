// Keys and certificates made at run time for the fake Google services and
// the fake instance. Nothing here is ever written to the source tree.
#ifndef VELKAN_TESTS_CLOUDSQL_PKI_H_
#define VELKAN_TESTS_CLOUDSQL_PKI_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace velkan::cloudsql::testing {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewRsaKey();
Key NewEcKey();  // quick to make; for CAs and servers

struct CertProfile {
  std::string common_name;
  std::vector<std::string> dns_names;  // subject alternative names
  bool ca = false;
  long valid_from_seconds = -60;  // relative to now
  long valid_for_seconds = 3600;  // from valid_from
};

// A certificate for `key` signed by `issuer_key`; self-signed when `issuer`
// is null.
Cert Issue(const CertProfile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key);

// A CA: its key and its certificate, self-signed or signed by `parent`.
struct Authority {
  explicit Authority(const std::string& name, const Authority* parent = nullptr);
  Cert Sign(const CertProfile& profile, EVP_PKEY* key) const;
  Key key;
  Cert cert;
};

std::string CertPem(X509* cert);
std::string PrivateKeyPem(EVP_PKEY* key);  // PKCS #8
Key PublicKeyFromPem(const std::string& pem);
std::string SerialHex(X509* cert);

}  // namespace velkan::cloudsql::testing

#endif  // VELKAN_TESTS_CLOUDSQL_PKI_H_
