#include "brief/settings.h"

#include <string_view>

#include "common/env.h"

namespace velkan::brief {
namespace {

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
  settings.key = Getenv("OPENAI_API_KEY");
  if (!FitsHeaderField(settings.key)) {
    return {{},
            Error("OPENAI_API_KEY holds a control character, which a header field cannot "
                  "carry")};
  }
  settings.base_url = Getenv("OPENAI_BASE_URL");
  if (settings.base_url.empty()) settings.base_url = kDefaultBaseUrl;
  settings.timeout_seconds = kDefaultTimeoutSeconds;
  // The limit is handed to libcurl in milliseconds.
  constexpr long kMaxSeconds = 1000L * 1000 * 1000;
  if (Error err =
          ReadPositiveSetting("VELKAN_CHAT_TIMEOUT", kMaxSeconds, &settings.timeout_seconds)) {
    return {{}, err};
  }
  return {std::move(settings), Error()};
}

}  // namespace velkan::brief
