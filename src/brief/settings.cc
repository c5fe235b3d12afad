#include "brief/settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "util/http/quote.h"

namespace velkan::brief {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

Result<long> ParseTimeout(std::string_view text) {
  if (text.empty()) return {kDefaultTimeoutSeconds, Error()};
  long seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The limit is handed to libcurl in milliseconds.
  constexpr long kMaxSeconds = 1000L * 1000 * 1000;
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 1 ||
      seconds > kMaxSeconds) {
    return {0, Error("VELKAN_CHAT_TIMEOUT: want a whole number from 1 to " +
                     std::to_string(kMaxSeconds) + ", got " + util::Quote(text))};
  }
  return {seconds, Error()};
}

// Tab is the one control character a header field value may hold.
bool FitsHeaderField(std::string_view value) {
  for (const char c : value) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

Result<ChatSettings> ReadChatSettings() {
  ChatSettings settings;
  settings.key = Env("OPENAI_API_KEY");
  if (!FitsHeaderField(settings.key)) {
    return {{},
            Error("OPENAI_API_KEY holds a control character, which a header field cannot "
                  "carry")};
  }
  settings.base_url = Env("OPENAI_BASE_URL");
  if (settings.base_url.empty()) settings.base_url = kDefaultBaseUrl;
  auto [seconds, err] = ParseTimeout(Env("VELKAN_CHAT_TIMEOUT"));
  if (err) return {{}, err};
  settings.timeout_seconds = seconds;
  return {std::move(settings), Error()};
}

}  // namespace velkan::brief
