// A small scripted HTTP/1.1 server on 127.0.0.1 for client tests: it records
// every request head exactly as it arrived and answers with the raw bytes a
// handler gives, optionally over TLS with a certificate from a throwaway CA.
#ifndef VELKAN_TESTS_UTIL_TEST_SERVER_H_
#define VELKAN_TESTS_UTIL_TEST_SERVER_H_

#include <openssl/ssl.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkan::testing {

// A CA and a server certificate for 127.0.0.1 and localhost, made at run
// time; the files live in a temporary folder until destruction.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  const std::string& ca_file() const { return ca_file_; }
  const std::string& cert_file() const { return cert_file_; }
  const std::string& key_file() const { return key_file_; }

 private:
  std::string dir_, ca_file_, cert_file_, key_file_;
};

struct Reply {
  std::string bytes;   // written as they stand
  bool close = false;  // close the connection after writing
  bool hang = false;   // never answer, until the server stops
};

class TestServer {
 public:
  using Handler = std::function<Reply(const std::string& head)>;

  // TLS when `ca` is given.
  explicit TestServer(Handler handler, const TestCa* ca = nullptr);
  ~TestServer();

  // "http://127.0.0.1:port" + target, or https.
  std::string Url(std::string_view target) const;
  int port() const { return port_; }
  // Every request head (request line and fields, up to the empty line).
  std::vector<std::string> Requests() const;
  int Connections() const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  std::set<int> open_fds_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// An answer with a body and Content-Length; `extra` holds more field lines,
// each ending in \r\n.
std::string Response(int status, std::string_view body, std::string_view extra = "");

// The value of field `name` in a request head, or "<none>".
std::string FieldOf(const std::string& head, std::string_view name);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_UTIL_TEST_SERVER_H_
