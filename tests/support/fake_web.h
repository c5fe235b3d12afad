// The outside services of a batch run, faked on 127.0.0.1 for tests that
// run a whole program: article pages by path, and a chat-completion
// endpoint whose answer the test chooses from the prompt it receives.
// Thread-safe: the server answers on threads of its own.
#ifndef VELKAN_TESTS_SUPPORT_FAKE_WEB_H_
#define VELKAN_TESTS_SUPPORT_FAKE_WEB_H_

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkan::testing {

// What the chat endpoint answers: a success answer carrying `content` as
// the first choice's message, or a failure answer with `status` and
// `content` as its error message.
struct ChatAnswer {
  int status = 200;
  std::string content;
};

class FakeWeb {
 public:
  using Chat = std::function<ChatAnswer(const std::string& prompt)>;

  explicit FakeWeb(Chat chat);
  ~FakeWeb();
  FakeWeb(const FakeWeb&) = delete;
  FakeWeb& operator=(const FakeWeb&) = delete;

  // Serves `html` at `path` with status 200 and `content_type`; other paths
  // answer 404.
  void AddPage(const std::string& path, std::string html,
               std::string content_type = "text/html; charset=utf-8");
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // The chat service's API root, for OPENAI_BASE_URL.
  std::string ChatBaseUrl() const { return Url("/v1"); }

  // The paths of the page requests, in the order they came.
  std::vector<std::string> Fetched() const;
  // The user message of every chat request, in the order they came.
  std::vector<std::string> Prompts() const;

 private:
  Chat chat_;
  httplib::Server server_;
  int port_ = 0;
  mutable std::mutex mu_;
  struct Page {
    std::string html;
    std::string content_type;
  };
  std::map<std::string, Page> pages_;
  std::vector<std::string> fetched_;
  std::vector<std::string> prompts_;
  std::thread thread_;
};

// A whole page whose body text is `text`, with a title that stays out of
// the extracted text.
std::string PageWithText(const std::string& text);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_SUPPORT_FAKE_WEB_H_
