/*
 * Runs a small HTTP server on one background thread, which takes connections one after another.
 * The constructors fill the answer list before starting the thread, so the thread reads it without
 * a lock; the mutex guards only the recorded requests, which the test's own thread may copy at any
 * moment. Each request is read whole, recorded, then answered by its index. Every blocking read
 * waits on a stop pipe as well, and that is how the destructor gets the thread to finish.
 */
#include "fake_chat_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace velkan::brief {
namespace {

int ListenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one; getsockname below reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("fake chat service: cannot listen on 127.0.0.1");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// False once the peer has gone.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole test process. One send may take only part of the bytes, hence the loop.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Write(int fd, const StreamedAnswer& answer) {
  if (!WriteAll(fd, answer.head)) return;
  for (size_t i = 0; i < answer.repeat; ++i) {
    if (!WriteAll(fd, answer.piece)) return;
  }
  WriteAll(fd, answer.tail);
}

// The line breaks on both sides make a search match one whole header line. HandleRequest looks for
// these exact bytes, case included.
constexpr std::string_view kKeepAlive = "\r\nConnection: keep-alive\r\n";

// The value of Content-Length in a request head, 0 when there is none.
size_t ContentLength(const std::string& head) {
  // Each match is a line end, so `at + 2` starts a header line and the request line is never
  // tested.
  for (size_t at = head.find("\r\n"); at != head.npos; at = head.find("\r\n", at + 2)) {
    constexpr std::string_view kName = "content-length:";
    if (strncasecmp(head.c_str() + at + 2, kName.data(), kName.size()) == 0) {
      return std::strtoul(head.c_str() + at + 2 + kName.size(), nullptr, 10);
    }
  }
  return 0;
}

}  // namespace

// Each line in `headers` must end with its own "\r\n", because the one added after them forms the
// blank line before the body.
std::string HttpAnswerBytes(int status, std::string_view body, std::string_view headers) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         std::string(headers) + "\r\n" + std::string(body);
}

std::string KeptAliveAnswerBytes(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Status\r\nContent-Length: " + std::to_string(body.size()) + std::string(kKeepAlive) +
         "\r\n" + std::string(body);
}

FakeChatService::FakeChatService(std::vector<std::optional<std::string>> answers) {
  for (auto& answer : answers) {
    // A plain string becomes a head with zero repeats and an empty tail, so Write handles both
    // kinds of answer.
    answers_.push_back(
        answer ? std::optional<StreamedAnswer>(StreamedAnswer(std::move(*answer), "", 0, ""))
               : std::nullopt);
  }
  Start();
}

FakeChatService::FakeChatService(StreamedAnswer answer) {
  answers_.push_back(std::move(answer));
  Start();
}

void FakeChatService::Start() {
  listen_fd_ = ListenOnLoopback(&port_);
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake chat service: pipe");
  thread_ = std::thread([this] { Serve(); });
}

FakeChatService::~FakeChatService() {
  while (write(stop_pipe_[1], "x", 1) < 0 && errno == EINTR) {
  }
  // The descriptors are closed only after the join, since the thread polls them until it ends.
  thread_.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::string FakeChatService::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
}

std::vector<std::string> FakeChatService::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Waits until `fd` has data; false once the service is being stopped.
bool FakeChatService::WaitReadable(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  while (poll(fds, 2, -1) < 0) {
  }
  // The stop byte is never read out, so once it is written every later wait returns false too,
  // even when `fd` has data.
  return (fds[1].revents & POLLIN) == 0;
}

void FakeChatService::Serve() {
  while (WaitReadable(listen_fd_)) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    while (HandleRequest(fd)) {
    }
    close(fd);
  }
}

bool FakeChatService::HandleRequest(int fd) {
  std::optional<std::string> request = ReadRequest(fd);
  if (!request) return false;
  size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The index counts requests across all connections: with two answers, requests 0, 1 and 2 get
    // answers 0, 1 and 1.
    n = requests_.size();
    requests_.push_back(*request);
  }
  const std::optional<StreamedAnswer> empty;
  const std::optional<StreamedAnswer>& answer =
      answers_.empty() ? empty : answers_[std::min(n, answers_.size() - 1)];
  if (!answer) {
    // Hold the connection open, unanswered, until the service stops.
    while (WaitReadable(fd)) {
      char buf[4096];
      if (recv(fd, buf, sizeof buf, 0) <= 0) return false;
    }
    return false;
  }
  Write(fd, *answer);
  if (answer->head.find(kKeepAlive) != std::string::npos) return true;
  shutdown(fd, SHUT_WR);
  return false;
}

// The raw bytes of one request: its head and Content-Length bytes of body.
std::optional<std::string> FakeChatService::ReadRequest(int fd) {
  std::string raw;
  size_t head_end = std::string::npos;
  // With a 60-byte head and Content-Length 10, reading goes on until 60 + 4 + 10 = 74 bytes are
  // in.
  while (head_end == std::string::npos ||
         raw.size() < head_end + 4 + ContentLength(raw.substr(0, head_end))) {
    if (!WaitReadable(fd)) return std::nullopt;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    raw.append(buf, static_cast<size_t>(n));
    // Searches all of `raw`, as the blank line may be split between two reads.
    if (head_end == std::string::npos) head_end = raw.find("\r\n\r\n");
  }
  return raw;
}

std::string RequestHead(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n")); }

std::string RequestBody(const std::string& raw) {
  const size_t end = raw.find("\r\n\r\n");
  return end == std::string::npos ? "" : raw.substr(end + 4);
}

}  // namespace velkan::brief
