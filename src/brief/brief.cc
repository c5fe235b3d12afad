#include "brief/brief.h"

#include <optional>
#include <random>
#include <thread>

#include "brief/answer.h"
#include "brief/chat_post.h"
#include "brief/input_budget.h"
#include "brief/json_writer.h"
#include "brief/retry.h"
#include "brief/settings.h"
#include "common/console.h"

namespace velkan::brief {
namespace {

// Writes the failure line in one piece, so that it never mixes with other
// console lines. The key is masked in case a service or proxy echoes it.
void PrintFailure(std::FILE* out, std::string_view cause, std::string_view key) {
  std::string line = "ChatCompletion error: " + std::string(cause) + "\n";
  if (!key.empty()) {
    for (size_t at = line.find(key); at != line.npos; at = line.find(key, at + 3)) {
      line.replace(at, key.size(), "***");
    }
  }
  // A worker keeps it with its row's console lines.
  if (out == stdout && console::Keep(line)) return;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// One attempt's outcome: the brief, or the failure text; with a failure,
// whether the same request may succeed later and the wait the service asked
// for.
struct Attempt {
  Result<std::string> brief;
  bool retryable = false;
  std::optional<std::string> retry_after;
};

Attempt AskOnce(const ChatSettings& settings, const std::string& body) {
  auto [answer, err] = PostJson(settings.base_url + "/chat/completions", body, settings);
  if (err) return {{"", err}, answer.transient, std::nullopt};
  if (answer.status < 200 || answer.status > 399) {
    return {{"", Error(FailureText(answer.status, answer.body))},
            IsRetryableStatus(answer.status),
            std::move(answer.retry_after)};
  }
  return {ReadAnswer(answer.body), false, std::nullopt};
}

void Sleep(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

double Jitter() {
  thread_local std::minstd_rand random(std::random_device{}());
  return std::uniform_real_distribution<double>(0, 1)(random);
}

// The brief, or the failure text of the last attempt.
Result<std::string> AskForBrief(const ChatSettings& settings, std::string_view prompt,
                                RetryWaiter wait) {
  const std::string body = ChatRequestBody(settings.model, prompt);
  for (int retry = 1;; ++retry) {
    Attempt attempt = AskOnce(settings, body);
    if (!attempt.brief.err || !attempt.retryable || retry > settings.retries) {
      return std::move(attempt.brief);
    }
    (wait != nullptr ? wait : Sleep)(
        RetryWait(retry, attempt.retry_after, std::chrono::system_clock::now(), Jitter()));
  }
}

}  // namespace

Error CheckChatSettings() { return ReadChatSettings().err; }

std::string makeBrief(std::string_view text, std::string_view suffix, std::FILE* out,
                      RetryWaiter wait) {
  auto [settings, settings_err] = ReadChatSettings();
  if (settings_err) {
    PrintFailure(out, settings_err.message(), "");
    return "";
  }
  text = WithinInputBudget(text, settings.max_input_bytes);
  std::string prompt;
  prompt.reserve(text.size() + suffix.size());
  prompt.append(text).append(suffix);
  auto [brief, err] = AskForBrief(settings, prompt, wait);
  if (err) {
    PrintFailure(out, err.message(), settings.key);
    return "";
  }
  return brief;
}

}  // namespace velkan::brief
