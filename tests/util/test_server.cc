/*
 * Runs a real server on a loopback port, plain or over TLS, so that tests can see what a client
 * sends. The constructor listens and starts an acceptor thread, which gives each connection a
 * thread of its own; that thread cuts request heads out of the byte stream, records them and
 * writes the handler's reply. One mutex guards the records, the stop flag and the open
 * descriptors, and the destructor uses the last two to wake blocked threads before joining them.
 * TestCa writes the certificate files that TLS mode loads.
 */
#include "util/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace velkan::testing {
namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

// Without an issuer the certificate names and signs itself, which is how the CA is made. The
// caller owns the result.
X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
  X509* cert = X509_new();
  // Versions are stored from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  const auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add(NID_basic_constraints, "CA:FALSE");
    add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add(NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers the names, dates and extensions set above.
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (cert) PEM_write_X509(f, cert);
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// A write may take only part of the data, so the loop drops what was sent and goes on; false means
// the connection failed.
bool WriteAll(int fd, SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    const long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                       : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

TestCa::TestCa() {
  char tmpl[] = "/tmp/velkan-ca.XXXXXX";
  dir_ = mkdtemp(tmpl);
  ca_file_ = dir_ + "/ca.pem";
  cert_file_ = dir_ + "/server.pem";
  key_file_ = dir_ + "/server.key";
  EVP_PKEY* ca_key = NewKey();
  X509* ca = NewCert(ca_key, "velkan test CA", nullptr, nullptr, true);
  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(key, "127.0.0.1", ca, ca_key, false);
  WritePem(ca_file_, ca, nullptr);
  WritePem(cert_file_, cert, nullptr);
  WritePem(key_file_, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
}

TestCa::~TestCa() { std::filesystem::remove_all(dir_); }

TestServer::TestServer(Handler handler, const TestCa* ca) : handler_(std::move(handler)) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
  if (ca) {
    tls_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(tls_, ca->cert_file().c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(tls_, ca->key_file().c_str(), SSL_FILETYPE_PEM);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  // The port was left at 0, so the kernel chose a free one; this reads it back for Url() and
  // port().
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // Shutdown wakes a thread blocked in a read but leaves the descriptor open, since Serve still
    // owns it and closes it.
    for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor is the only thread that adds to threads_, so it must end before the list is
  // walked without the lock.
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
  if (tls_) SSL_CTX_free(tls_);
}

std::string TestServer::Url(std::string_view target) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(target);
}

std::vector<std::string> TestServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int TestServer::Connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

void TestServer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    // Held from the stop check to the insert, so a new connection is either seen by the
    // destructor's sweep or closed here.
    std::lock_guard lock(mu_);
    if (fd < 0 || stopped_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    ++connections_;
    open_fds_.insert(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestServer::Serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ssl = nullptr;
      goto done;
    }
  }
  {
    // Lives across requests: bytes read past one head are kept as the start of the next, so
    // requests are expected to have no body.
    std::string buffer;
    for (;;) {
      size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        const long n =
            ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) goto done;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      const std::string head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      {
        // Released before the handler runs, so a handler may call Requests(). Recording first
        // means a client that has its answer finds its head in the list.
        std::lock_guard lock(mu_);
        requests_.push_back(head);
      }
      const Reply reply = handler_(head);
      if (reply.hang) {
        std::unique_lock lock(mu_);
        stopped_cv_.wait(lock, [this] { return stopped_; });
        goto done;
      }
      if (!WriteAll(fd, ssl, reply.bytes) || reply.close) goto done;
    }
  }
done:
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  std::lock_guard lock(mu_);
  // Erased before closing and under the lock, because the kernel may hand the same number to a new
  // connection at once.
  open_fds_.erase(fd);
  ::close(fd);
}

std::string Response(int status, std::string_view body, std::string_view extra) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) +
         "\r\n" + std::string(body);
}

std::string FieldOf(const std::string& head, std::string_view name) {
  // The leading line break ties the match to the start of a line, so "Host" does not match inside
  // "X-Host".
  const std::string key = "\r\n" + std::string(name) + ": ";
  size_t at = 0;
  for (; at + key.size() <= head.size(); ++at) {
    if (strncasecmp(head.data() + at, key.data(), key.size()) == 0) break;
  }
  if (at + key.size() > head.size()) return "<none>";
  const size_t start = at + key.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace velkan::testing
