// Misbehaving peers on 127.0.0.1 for the fault tests: a TCP relay to the
// test database that can be cut as if the server had stopped, and a bare
// server whose every connection is handed to a function of the test.
#ifndef VELKAN_TESTS_FAULTS_LOOPBACK_H_
#define VELKAN_TESTS_FAULTS_LOOPBACK_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkan::testing {

// Listens on a free port of 127.0.0.1 until destroyed.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // Waits up to `ms` milliseconds for a connection; -1 when none came or
  // the listener was closed.
  int Accept(int ms);
  void Close();

 private:
  std::atomic<int> fd_;
  int port_ = 0;
};

// Carries bytes between its clients and 127.0.0.1:`port` until Cut(); a
// pause holds them back.
class TcpRelay {
 public:
  explicit TcpRelay(int port);
  ~TcpRelay();

  int port() const { return listener_.port(); }
  // Resets every relayed connection and refuses new ones: what a client
  // sees when the server goes away.
  void Cut();
  // Stops carrying bytes, both ways, and taking new connections (which wait
  // in the backlog) until Resume(), keeping every connection open: what a
  // client sees when the server hangs.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }

 private:
  void Pump(int client, int server);

  int upstream_;
  Listener listener_;
  std::atomic<bool> cut_{false};
  std::atomic<bool> paused_{false};
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

// Hands each connection to `serve`, one at a time, and closes it after.
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> serve);
  ~RawServer();

  std::string Url(const std::string& path) const;

 private:
  Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads an HTTP request, header and Content-Length body; false when the
// peer closed first.
bool ReadRequest(int fd);
void WriteAll(int fd, const std::string& bytes);
// Makes closing `fd` send a TCP reset instead of an orderly end.
void ResetOnClose(int fd);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_FAULTS_LOOPBACK_H_
