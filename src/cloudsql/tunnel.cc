#include "cloudsql/tunnel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/env.h"
#include "common/errno_text.h"
#include "db/timeout.h"

namespace velkan::cloudsql {
namespace {

constexpr int kAcceptTimeoutMs = 60'000;
constexpr size_t kBufferSize = 16 * 1024;

// Keeps SIGPIPE from ending the process while this thread writes to a
// socket whose peer has gone; the write fails with EPIPE instead.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &saved_);
  }
  ~SigpipeBlock() {
    sigset_t pipe, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&saved_, SIGPIPE)) {
      timespec now = {0, 0};
      sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

 private:
  sigset_t saved_;
};

std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "connection closed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// What a wait that ran out of `limit` reads as.
std::string NoAnswer(std::chrono::seconds limit) {
  return "no answer within " + std::to_string(limit.count()) + " s";
}

// Bounds each wait on `fd` to send or to receive, a connect included.
void BoundWaits(int fd, std::chrono::seconds limit) {
  timeval bound = {static_cast<time_t>(limit.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

// Connects within db::ConnectTimeout(); later waits on the socket (the TLS
// handshake, the server's first bytes) are bounded by db::IoTimeout().
int ConnectTcp(const std::string& address, std::string* error) {
  addrinfo hints = {};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int status = getaddrinfo(address.c_str(), kServerPort, &hints, &found);
  if (status != 0) {
    *error = gai_strerror(status);
    return -1;
  }
  int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) BoundWaits(fd, db::ConnectTimeout());
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    // A connect that ran out of its bound reports EINPROGRESS.
    *error = errno == EINPROGRESS ? NoAnswer(db::ConnectTimeout()) : ErrnoText(errno);
    close(fd);
    fd = -1;
  } else if (fd < 0) {
    *error = ErrnoText(errno);
  } else {
    BoundWaits(fd, db::IoTimeout());
    // MySQL's exchanges are small requests and answers: send them at once.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  freeaddrinfo(found);
  return fd;
}

bool HasDnsNames(X509* cert) {
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    found = found || sk_GENERAL_NAME_value(names, i)->type == GEN_DNS;
  }
  GENERAL_NAMES_free(names);
  return found;
}

std::string CommonName(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return "";
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                     ASN1_STRING_length(data));
}

// Empty when the verified server certificate belongs to the instance, else
// why not.
std::string CheckIdentity(SSL* ssl, const InstanceTls& tls) {
  X509* cert = SSL_get0_peer_certificate(ssl);
  if (!cert) return "the server sent no certificate";
  if (!tls.dns_name.empty() && HasDnsNames(cert)) {
    if (X509_check_host(cert, tls.dns_name.data(), tls.dns_name.size(),
                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1) {
      return "";
    }
    return "the server certificate is not for " + tls.dns_name;
  }
  std::string expected = tls.name.project + ":" + tls.name.instance;
  std::string actual = CommonName(cert);
  if (actual == expected) return "";
  return "the server certificate is for \"" + actual + "\", not \"" + expected + "\"";
}

void CloseTls(SSL* tls) {
  int fd = SSL_get_fd(tls);
  SSL_free(tls);
  if (fd >= 0) close(fd);
}

// Bytes read from one side and not yet written to the other.
struct Buffer {
  char data[kBufferSize];
  size_t begin = 0;
  size_t end = 0;
  bool empty() const { return begin == end; }
};

// After an SSL_read or SSL_write that returned `n` <= 0: adds what the
// call waits for to `events`, or returns false when the connection is done.
bool Waits(SSL* tls, int n, short* events) {
  switch (SSL_get_error(tls, n)) {
    case SSL_ERROR_WANT_READ:
      *events |= POLLIN;
      return true;
    case SSL_ERROR_WANT_WRITE:
      *events |= POLLOUT;
      return true;
    default:
      return false;
  }
}

// Carries bytes between the client socket and the TLS connection, both
// non-blocking, until one side has closed and what it sent is delivered, or
// until nothing has moved for the database's read and write bound.
void Pump(int client, SSL* tls) {
  const int idle_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(db::IoTimeout()).count());
  int tls_fd = SSL_get_fd(tls);
  fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
  fcntl(tls_fd, F_SETFL, fcntl(tls_fd, F_GETFL) | O_NONBLOCK);
  Buffer up, down;  // client to instance, instance to client
  bool client_open = true, tls_open = true;

  while ((client_open || !up.empty()) && (tls_open || !down.empty())) {
    short client_events = 0, tls_events = 0;
    bool progress = false;

    if (client_open && up.empty()) {
      ssize_t n = read(client, up.data, sizeof up.data);
      if (n > 0) {
        up.begin = 0;
        up.end = n;
        progress = true;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        client_open = false;
      } else {
        client_events |= POLLIN;
      }
    }
    if (!up.empty()) {
      int n = SSL_write(tls, up.data + up.begin, static_cast<int>(up.end - up.begin));
      if (n > 0) {
        up.begin += n;
        progress = true;
      } else if (!Waits(tls, n, &tls_events)) {
        return;
      }
    }
    if (tls_open && down.empty()) {
      int n = SSL_read(tls, down.data, sizeof down.data);
      if (n > 0) {
        down.begin = 0;
        down.end = n;
        progress = true;
      } else if (!Waits(tls, n, &tls_events)) {
        tls_open = false;
      }
    }
    if (!down.empty()) {
      ssize_t n = send(client, down.data + down.begin, down.end - down.begin, MSG_NOSIGNAL);
      if (n > 0) {
        down.begin += n;
        progress = true;
      } else if (errno == EAGAIN || errno == EINTR) {
        client_events |= POLLOUT;
      } else {
        return;
      }
    }
    if (!progress) {
      // A side not waited on is left out: a client that has hung up would
      // otherwise wake the poll at once, again and again.
      pollfd fds[2] = {{client_events ? client : -1, client_events, 0},
                       {tls_events ? tls_fd : -1, tls_events, 0}};
      int ready = poll(fds, 2, idle_ms);
      if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    }
  }
  if (tls_open) SSL_shutdown(tls);
}

void Serve(int listener, std::string dir, std::string path, SSL* tls) {
  SigpipeBlock block;
  pollfd ready = {listener, POLLIN, 0};
  int client = -1;
  if (poll(&ready, 1, kAcceptTimeoutMs) == 1)
    client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  unlink(path.c_str());
  rmdir(dir.c_str());
  if (client >= 0) {
    Pump(client, tls);
    close(client);
  }
  CloseTls(tls);
}

}  // namespace

Result<SSL*> ConnectInstance(const InstanceTls& tls) {
  std::string where = tls.name.String() + " at " + tls.address + ":" + kServerPort;
  SigpipeBlock block;
  const std::chrono::seconds limit = db::IoTimeout();
  std::string error;
  int fd = ConnectTcp(tls.address, &error);
  if (fd < 0) return {nullptr, Error(where + ": " + error)};
  SSL* ssl = SSL_new(tls.context.get());
  if (!ssl) {
    close(fd);
    return {nullptr, Error(where + ": " + OpenSslError())};
  }
  SSL_set_fd(ssl, fd);
  if (!tls.dns_name.empty()) SSL_set_tlsext_host_name(ssl, tls.dns_name.c_str());

  // On the bounded socket, a wait that runs out asks to be retried.
  auto ran_out = [&](int n) {
    int code = SSL_get_error(ssl, n);
    return code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE;
  };
  if (int n = SSL_connect(ssl); n != 1) {
    long verify = SSL_get_verify_result(ssl);
    error = verify != X509_V_OK
                ? std::string("the server certificate is not trusted: ") +
                      X509_verify_cert_error_string(verify)
                : "TLS handshake: " + (ran_out(n) ? NoAnswer(limit) : OpenSslError());
  } else {
    error = CheckIdentity(ssl, tls);
  }
  // MySQL servers speak first; a server that refuses the client
  // certificate says so instead.
  char first;
  if (int n = error.empty() ? SSL_peek(ssl, &first, 1) : 1; n <= 0) {
    error = ran_out(n) ? "the instance did not greet: " + NoAnswer(limit)
                       : "the instance closed the connection: " + OpenSslError();
  }
  if (!error.empty()) {
    CloseTls(ssl);
    return {nullptr, Error(where + ": " + error)};
  }
  return {ssl, {}};
}

Result<std::string> StartRelay(SSL* tls) {
  std::string dir = Getenv("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  dir += "/velkan-cloudsql-XXXXXX";
  if (!mkdtemp(dir.data())) {  // mkdtemp makes the directory with mode 0700
    CloseTls(tls);
    return {{}, Error("cloudsql relay: making " + dir + ": " + ErrnoText(errno))};
  }
  std::string path = dir + "/mysql.sock";
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    rmdir(dir.c_str());
    CloseTls(tls);
    return {{}, Error("cloudsql relay: socket path too long: " + path)};
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0) {
    std::string message = "cloudsql relay: listening on " + path + ": " + ErrnoText(errno);
    if (listener >= 0) close(listener);
    unlink(path.c_str());
    rmdir(dir.c_str());
    CloseTls(tls);
    return {{}, Error(message)};
  }
  std::thread(Serve, listener, dir, path, tls).detach();
  return {std::move(path), {}};
}

}  // namespace velkan::cloudsql
