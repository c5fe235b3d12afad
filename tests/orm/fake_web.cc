/*
 * Serves article pages and chat answers from one HTTP server on a free loopback port, for as long
 * as the object lives. The constructor registers both handlers, binds the port and only then
 * starts the listening thread; the destructor stops the server and joins the thread. The page maps
 * are not changed after construction, while the list of prompts is written by the server and read
 * by the test, so mu_ guards it.
 */
#include "orm/fake_web.h"

#include <nlohmann/json.hpp>

namespace velkan::orm {
namespace {

const std::string kSuffix = "\r\n通过以上内容，生成中文概要，文字控制300字以内。";

std::string BriefOf(const std::string& prompt) {
  std::string article = prompt;
  // The instruction is cut off before measuring, so an article of 300 bytes gives "概要300字节". A
  // prompt that ends differently is measured whole, which shows up as a wrong number in the brief.
  if (article.ends_with(kSuffix)) article.resize(article.size() - kSuffix.size());
  if (article.starts_with("NOBRIEF")) return "";
  return "概要" + std::to_string(article.size()) + "字节";
}

}  // namespace

FakeWeb::FakeWeb(std::map<std::string, std::string> pages,
                 std::map<std::string, std::string> content_types)
    : pages_(std::move(pages)), content_types_(std::move(content_types)) {
  server_.Get("/pages/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // The captured part is the path below /pages/, the key that PageUrl appends; a path that is
    // not in the map gets a 404.
    auto it = pages_.find(req.matches[1]);
    if (it == pages_.end()) {
      res.status = 404;
      return;
    }
    auto type = content_types_.find(it->first);
    res.set_content(it->second,
                    type == content_types_.end() ? "text/html; charset=utf-8" : type->second);
  });
  server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
    std::string prompt = nlohmann::json::parse(req.body)["messages"][0]["content"];
    {
      std::lock_guard<std::mutex> lock(mu_);
      prompts_.push_back(prompt);
    }
    nlohmann::json answer = {
        {"id", "chatcmpl-1"},
        {"object", "chat.completion"},
        {"created", 1767139200},
        {"model", "gpt-3.5-turbo"},
        {"choices",
         {{{"index", 0},
           {"message", {{"role", "assistant"}, {"content", BriefOf(prompt)}}},
           {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}},
    };
    res.set_content(answer.dump(), "application/json");
  });
  // Binding here, before the thread starts, makes the port known when the constructor returns, so
  // the URLs can be used at once.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

FakeWeb::~FakeWeb() {
  // stop() makes the listening call return; without it join() would wait forever.
  server_.stop();
  thread_.join();
}

std::string FakeWeb::PageUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/pages/" + path;
}

std::string FakeWeb::ChatBaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
}

std::vector<std::string> FakeWeb::Prompts() {
  // Returns a copy made under the lock, so the caller can read it while requests still arrive.
  std::lock_guard<std::mutex> lock(mu_);
  return prompts_;
}

}  // namespace velkan::orm
