/*
 * Makes keys and X.509 certificates in memory with OpenSSL and turns them into PEM or hex text.
 * Issue does the building; an Authority uses it for its own certificate and, through Sign, for
 * those of others, passing its certificate and key as a pair. Key and Cert free what they hold,
 * while raw pointers passed in stay the caller's.
 */
#include "cloudsql/pki.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace velkan::cloudsql::testing {
namespace {

// Consumes `bio`. The data pointer leads into the BIO's own buffer, so the text is copied before
// the BIO is freed.
std::string ReadBio(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, size);
  BIO_free(bio);
  return text;
}

// Without an issuer the certificate stands as its own in the context. X509_add_ext stores a copy,
// so the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

Key NewRsaKey() { return Key(EVP_RSA_gen(2048)); }
Key NewEcKey() { return Key(EVP_EC_gen("P-256")); }

Cert Issue(const CertProfile& profile, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xff becomes 0x7f) keeps the serial within 16 bytes; DER would otherwise
  // put a zero byte in front to keep it positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // With the defaults, -60 and 3600, the certificate is valid from a minute ago until 3540 seconds
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), profile.valid_from_seconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                  profile.valid_from_seconds + profile.valid_for_seconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(profile.common_name.c_str()),
                             -1, -1, 0);
  // A self-signed certificate copies its own subject here, so the CN must already be in place.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  AddExtension(cert.get(), issuer, NID_basic_constraints,
               profile.ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (profile.ca) AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!profile.dns_names.empty()) {
    std::string names;
    // Two names, a.test and b.test, give "DNS:a.test,DNS:b.test".
    for (const std::string& dns : profile.dns_names)
      names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    AddExtension(cert.get(), issuer, NID_subject_alt_name, names);
  }
  // The signature covers every field and extension, so it comes last.
  X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

Authority::Authority(const std::string& name, const Authority* parent) : key(NewEcKey()) {
  CertProfile profile = {.common_name = name, .dns_names = {}, .ca = true};
  cert = parent ? parent->Sign(profile, key.get()) : Issue(profile, key.get(), nullptr, nullptr);
}

Cert Authority::Sign(const CertProfile& profile, EVP_PKEY* subject) const {
  return Issue(profile, subject, cert.get(), key.get());
}

std::string CertPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  return ReadBio(bio);
}

std::string PrivateKeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return ReadBio(bio);
}

Key PublicKeyFromPem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // Text that does not parse gives a null Key.
  Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

std::string SerialHex(X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string text = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  return text;
}

}  // namespace velkan::cloudsql::testing
