/*
 * Loopback TCP servers that let a test break a connection at a chosen moment. One server hands
 * each accepted connection to a callback, while the relay forwards bytes to and from a local port
 * until it is cut or paused. Their threads poll for at most 50 ms at a time, so they notice flags
 * set by another thread, and the destructors set those flags before joining.
 */
#include "faults/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace velkan::testing {

Listener::Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
  // back.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
}

Listener::~Listener() { Close(); }

// Gives -1 on a timeout or a closed listener, so callers simply loop and check their flags again.
int Listener::Accept(int ms) {
  pollfd p = {fd_.load(), POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, ms) != 1) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void Listener::Close() {
  // The exchange hands the descriptor to one caller, so Cut followed by the destructor closes it
  // once.
  int fd = fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

TcpRelay::TcpRelay(int port) : upstream_(port) {
  acceptor_ = std::thread([this] {
    while (!cut_) {
      // While paused, new connections wait in the listener's backlog: the client's connect
      // succeeds, then nothing answers.
      if (paused_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      int client = listener_.Accept(50);
      if (client < 0) continue;
      int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(upstream_);
      if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(server);
        ResetOnClose(client);
        close(client);
        continue;
      }
      std::lock_guard<std::mutex> lock(mu_);
      fds_.push_back(client);
      fds_.push_back(server);
      pumps_.emplace_back(&TcpRelay::Pump, this, client, server);
    }
  });
}

TcpRelay::~TcpRelay() {
  Cut();
  // The acceptor is joined first because it adds to pumps_ and fds_. Descriptors close last, so no
  // pump uses a number that has been reused.
  acceptor_.join();
  for (std::thread& t : pumps_) t.join();
  for (int fd : fds_) close(fd);
}

void TcpRelay::Cut() {
  cut_ = true;
  listener_.Close();
  std::lock_guard<std::mutex> lock(mu_);
  for (int fd : fds_) {
    ResetOnClose(fd);
    // Wakes pumps blocked on the socket but leaves the descriptor open for the destructor to
    // close.
    shutdown(fd, SHUT_RDWR);
  }
}

void TcpRelay::Pump(int client, int server) {
  char buf[1 << 16];
  pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!cut_) {
    if (paused_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (poll(p, 2, 50) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        // End of input is passed on as a half close, and relaying then stops in both directions.
        shutdown(p[1 - i].fd, SHUT_WR);
        return;
      }
      for (ssize_t off = 0; off < n;) {
        ssize_t w = send(p[1 - i].fd, buf + off, n - off, MSG_NOSIGNAL);
        if (w <= 0) return;
        off += w;
      }
    }
  }
}

RawServer::RawServer(std::function<void(int fd)> serve) {
  thread_ = std::thread([this, serve = std::move(serve)] {
    while (!stop_) {
      int fd = listener_.Accept(50);
      if (fd < 0) continue;
      serve(fd);
      close(fd);
    }
  });
}

RawServer::~RawServer() {
  stop_ = true;
  thread_.join();
}

std::string RawServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
}

bool ReadRequest(int fd) {
  std::string got;
  char buf[4096];
  size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, n);
    header_end = got.find("\r\n\r\n");
  }
  size_t length = 0;
  for (const char* name : {"Content-Length: ", "content-length: "}) {
    size_t at = got.find(name);
    // The 16 skips the header name, colon and space. With header_end 100 and length 20, the
    // request is complete at 124 bytes.
    if (at != std::string::npos && at < header_end) length = std::atol(got.c_str() + at + 16);
  }
  while (got.size() < header_end + 4 + length) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, n);
  }
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += n;
  }
}

void ResetOnClose(int fd) {
  // Lingering for zero seconds makes close drop unsent data and send a reset instead of a normal
  // end.
  linger hard = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

}  // namespace velkan::testing
