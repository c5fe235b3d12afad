#include "brief/brief.h"

#include "brief/answer.h"
#include "brief/chat_post.h"
#include "brief/json_writer.h"
#include "brief/settings.h"
#include "common/console.h"

namespace velkan::brief {
namespace {

constexpr char kModel[] = "gpt-3.5-turbo";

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

// The brief, or the failure text.
Result<std::string> AskForBrief(const ChatSettings& settings, std::string_view prompt) {
  const std::string body = ChatRequestBody(kModel, prompt);
  auto [answer, err] = PostJson(settings.base_url + "/chat/completions", settings.key, body,
                                settings.timeout_seconds);
  if (err) return {"", err};
  if (answer.status < 200 || answer.status > 399) {
    return {"", Error(FailureText(answer.status, answer.body))};
  }
  return ReadAnswer(answer.body);
}

}  // namespace

Error CheckChatSettings() { return ReadChatSettings().err; }

std::string makeBrief(std::string_view text, std::string_view suffix, std::FILE* out) {
  auto [settings, settings_err] = ReadChatSettings();
  if (settings_err) {
    PrintFailure(out, settings_err.message(), "");
    return "";
  }
  std::string prompt;
  prompt.reserve(text.size() + suffix.size());
  prompt.append(text).append(suffix);
  auto [brief, err] = AskForBrief(settings, prompt);
  if (err) {
    PrintFailure(out, err.message(), settings.key);
    return "";
  }
  return brief;
}

}  // namespace velkan::brief
