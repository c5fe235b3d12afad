// velkan-chat-standin: a local stand-in for an OpenAI-compatible
// chat-completion service, for the demo and the batch benchmark. It is not a
// language model: it answers every request with an extractive brief, the
// leading sentences of the article within the character limit that the
// instruction names, under the model name that the request asked for.
//
//   velkan-chat-standin --port-file FILE [--latency-ms N]
//
// It listens on 127.0.0.1 on a free port, writes that port to FILE and serves
// POST .../chat/completions until it is stopped by a signal.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

namespace {

// The byte length of the UTF-8 character that starts with `lead`, so that
// the brief can be cut by characters, as the instruction counts them.
size_t CharLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The article's leading sentences, at most `limit` characters in all.
// Sentences end with a Chinese full stop, exclamation or question mark.
std::string ExtractiveBrief(std::string_view article, size_t limit) {
  static constexpr std::string_view kEnds[] = {"。", "！", "？", "\n"};
  std::string brief;
  size_t chars = 0;
  size_t sentence_start = 0;
  size_t sentence_chars = 0;
  for (size_t i = 0; i < article.size();) {
    size_t len = CharLength(static_cast<unsigned char>(article[i]));
    ++sentence_chars;
    i += len;
    bool end = i == article.size();
    for (auto e : kEnds) end = end || article.substr(i - len, len) == e;
    if (!end) continue;
    std::string_view sentence = article.substr(sentence_start, i - sentence_start);
    sentence_start = i;
    // Lines that end without a full stop are headings, bylines and menus.
    bool unfinished = sentence.back() == '\n' || i == article.size();
    if (unfinished || chars + sentence_chars > limit) {
      if (!unfinished) break;
      sentence_chars = 0;
      continue;
    }
    chars += sentence_chars;
    sentence_chars = 0;
    brief.append(sentence);
  }
  return brief;
}

// Splits the user message into the article and the limit named in the
// trailing instruction ("...控制500字以内。").
std::pair<std::string_view, size_t> SplitPrompt(std::string_view prompt) {
  size_t cut = prompt.rfind("\r\n");
  if (cut == std::string_view::npos) return {prompt, 500};
  std::string_view instruction = prompt.substr(cut);
  size_t limit = 500;
  size_t digits = instruction.find_first_of("0123456789");
  if (digits != std::string_view::npos) {
    limit = std::stoul(std::string(instruction.substr(digits, 6)));
  }
  return {prompt.substr(0, cut), limit};
}

// At least VELKAN_WORKERS' upper bound, and a few for the benchmark's
// shards.
constexpr size_t kThreads = 160;

httplib::Server* server = nullptr;

void Stop(int) {
  if (server) server->stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::string port_file;
  int latency_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port-file") {
      port_file = argv[i + 1];
    } else if (flag == "--latency-ms") {
      latency_ms = std::stoi(argv[i + 1]);
    }
  }
  if (port_file.empty()) {
    std::fprintf(stderr, "usage: velkan-chat-standin --port-file FILE [--latency-ms N]\n");
    return 2;
  }

  httplib::Server srv;
  server = &srv;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  // Requests are answered at once, as many as a batch's workers send.
  srv.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  std::atomic<int> answered{0};
  srv.Post(R"(.*/chat/completions)", [&](const httplib::Request& req, httplib::Response& res) {
    if (latency_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency_ms));
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body["messages"].is_array() || body["messages"].empty()) {
      res.status = 400;
      res.set_content(
          R"({"error":{"message":"stand-in: request has no messages","type":"invalid_request_error"}})",
          "application/json");
      return;
    }
    const int number = ++answered;
    std::string prompt = body["messages"][0].value("content", "");
    // Answers carry the model that was asked for, as services do.
    std::string model = body["model"].is_string() ? body["model"].get<std::string>() : "";
    auto [article, limit] = SplitPrompt(prompt);
    nlohmann::json answer = {
        {"id", "standin-" + std::to_string(number)},
        {"object", "chat.completion"},
        {"created", std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count()},
        {"model", model},
        {"choices",
         {{{"index", 0},
           {"message", {{"role", "assistant"}, {"content", ExtractiveBrief(article, limit)}}},
           {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}}},
    };
    res.set_content(answer.dump(), "application/json");
    std::printf(
        "chat stand-in (not a real model): answered request %d for model %s, limit %zu "
        "characters\n",
        number, model.c_str(), limit);
    std::fflush(stdout);
  });

  int port = srv.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "velkan-chat-standin: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::ofstream(port_file) << port << "\n";
  std::printf("chat stand-in (not a real model) listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  srv.listen_after_bind();
  return 0;
}
