// A stand-in for the chat-completion service on 127.0.0.1: it records every
// request byte for byte and answers each with prepared raw bytes, so tests
// control the answer down to a truncated body or no answer at all.
#ifndef VELKAN_TESTS_BRIEF_FAKE_CHAT_SERVICE_H_
#define VELKAN_TESTS_BRIEF_FAKE_CHAT_SERVICE_H_

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkan::brief {

// A whole HTTP/1.1 answer with a Content-Length and "Connection: close".
std::string HttpAnswerBytes(int status, std::string_view body, std::string_view headers = "");
// The same with "Connection: keep-alive": the service then reads the next
// request on the same connection.
std::string KeptAliveAnswerBytes(int status, std::string_view body);

// An answer too large to prepare: `head`, then `piece` `repeat` times, then
// `tail`, written as it goes. Writing stops when the client hangs up.
struct StreamedAnswer {
  StreamedAnswer(std::string first, std::string middle, size_t times, std::string last)
      : head(std::move(first)), piece(std::move(middle)), repeat(times), tail(std::move(last)) {}

  std::string head;
  std::string piece;
  size_t repeat;
  std::string tail;
};

class FakeChatService {
 public:
  // Answers the n-th request with answers[n], and later ones with the last
  // answer. A std::nullopt answer reads the request and then never answers;
  // an empty one closes the connection without a word. After writing an
  // answer the connection is closed, unless the answer keeps it alive.
  explicit FakeChatService(std::vector<std::optional<std::string>> answers);
  // Answers every request with `answer`.
  explicit FakeChatService(StreamedAnswer answer);
  ~FakeChatService();

  FakeChatService(const FakeChatService&) = delete;
  FakeChatService& operator=(const FakeChatService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/v1"
  std::string base_url() const;
  // The raw bytes of every request so far.
  std::vector<std::string> requests() const;

 private:
  void Start();
  void Serve();
  // Serves one request on `fd`; true when the connection stays open for the
  // next one.
  bool HandleRequest(int fd);
  std::optional<std::string> ReadRequest(int fd);
  bool WaitReadable(int fd);

  std::vector<std::optional<StreamedAnswer>> answers_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The head (request line and header lines, without the blank line) and the
// body of a raw request.
std::string RequestHead(const std::string& raw);
std::string RequestBody(const std::string& raw);

}  // namespace velkan::brief

#endif  // VELKAN_TESTS_BRIEF_FAKE_CHAT_SERVICE_H_
