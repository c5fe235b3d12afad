/*
 * Runs an HTTP server on a loopback port that the system chooses, on a thread started by the
 * constructor and joined by the destructor. GET requests are answered from the page map, and chat
 * requests by passing the first message to the test's callback and wrapping its answer in JSON.
 * Handlers run on pool threads, so the pages and both request records are used only under mu_.
 */
#include "support/fake_web.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace velkan::testing {
namespace {

std::string SuccessBody(const std::string& content) {
  // The extra brace level around the single choice makes "choices" a JSON array of one object;
  // without it the value would be an object.
  nlohmann::json answer = {
      {"id", "chatcmpl-test"},
      {"object", "chat.completion"},
      {"created", 1700000000},
      {"model", "gpt-3.5-turbo"},
      {"choices",
       {{{"index", 0},
         {"message", {{"role", "assistant"}, {"content", content}}},
         {"finish_reason", "stop"}}}},
      {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}},
  };
  return answer.dump();
}

std::string FailureBody(const std::string& message) {
  return nlohmann::json{{"error", {{"message", message}, {"type", "server_error"}}}}.dump();
}

}  // namespace

FakeWeb::FakeWeb(Chat chat) : chat_(std::move(chat)) {
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // Recorded before the lookup, so paths that answer 404 are listed as well.
    fetched_.push_back(req.path);
    auto it = pages_.find(req.path);
    if (it == pages_.end()) {
      res.status = 404;
      res.set_content("<html><body>not found</body></html>", "text/html");
      return;
    }
    res.set_content(it->second.html, it->second.content_type);
  });
  server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, a body that is not JSON gives a discarded value. The prompt then
    // stays empty, but the request is still recorded and answered.
    auto request = nlohmann::json::parse(req.body, nullptr, false);
    std::string prompt;
    if (!request.is_discarded() && request["messages"].is_array() && !request["messages"].empty()) {
      prompt = request["messages"][0].value("content", "");
    }
    {
      // The lock ends before chat_ runs, so slow answers overlap and the callback may itself call
      // Prompts(). The callback must therefore cope with concurrent calls.
      std::lock_guard lock(mu_);
      prompts_.push_back(prompt);
    }
    ChatAnswer answer = chat_(prompt);
    res.status = answer.status;
    res.set_content(
        answer.status == 200 ? SuccessBody(answer.content) : FailureBody(answer.content),
        "application/json");
  });
  // A thread per open connection: a run with many workers keeps that many
  // connections alive at once.
  server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Binding first fixes the port before the thread starts, so Url() is right as soon as the
  // constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() is lost on a server that is not running yet.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeWeb::~FakeWeb() {
  // Makes listen_after_bind return; without it the join would wait forever.
  server_.stop();
  thread_.join();
}

void FakeWeb::AddPage(const std::string& path, std::string html, std::string content_type) {
  std::lock_guard lock(mu_);
  pages_[path] = {std::move(html), std::move(content_type)};
}

std::string FakeWeb::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> FakeWeb::Fetched() const {
  std::lock_guard lock(mu_);
  return fetched_;
}

std::vector<std::string> FakeWeb::Prompts() const {
  std::lock_guard lock(mu_);
  return prompts_;
}

std::string PageWithText(const std::string& text) {
  // The text goes in unescaped, so any markup in it becomes part of the page.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>标题</title></head>"
         "<body><p>" +
         text + "</p><script>var skipped = 1;</script></body></html>";
}

}  // namespace velkan::testing
