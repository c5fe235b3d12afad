// FakeWeb is a stand-in for the outside world of a batch pass, on 127.0.0.1:
// article pages under /pages/ and an OpenAI-style chat-completion service
// under /v1/chat/completions whose brief of an article is "概要N字节", N
// being the article's length in bytes, or empty for an article that starts
// with "NOBRIEF".
#ifndef VELKAN_TESTS_ORM_FAKE_WEB_H_
#define VELKAN_TESTS_ORM_FAKE_WEB_H_

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkan::orm {

class FakeWeb {
 public:
  // `pages` maps a path below /pages/ to the page's bytes, served with the
  // Content-Type that `content_types` names for the path, by default
  // "text/html; charset=utf-8".
  explicit FakeWeb(std::map<std::string, std::string> pages,
                   std::map<std::string, std::string> content_types = {});
  ~FakeWeb();

  std::string PageUrl(const std::string& path) const;
  std::string ChatBaseUrl() const;  // for OPENAI_BASE_URL

  // The user messages that the chat service received, in order.
  std::vector<std::string> Prompts();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> content_types_;
  std::mutex mu_;
  std::vector<std::string> prompts_;
};

}  // namespace velkan::orm

#endif  // VELKAN_TESTS_ORM_FAKE_WEB_H_
