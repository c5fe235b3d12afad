#include "brief/settings.h"

#include <string_view>

#include "common/env.h"
#include "util/str/quote.h"

namespace velkan::brief {
namespace {

// Whether `value` holds a control character other than `allowed`; pass NUL,
// which no environment value holds, to allow none.
bool HasControl(std::string_view value, char allowed) {
  for (const char c : value) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != allowed) || b == 0x7F) return true;
  }
  return false;
}

constexpr int kMaxRetries = 100;
constexpr size_t kMaxBytes = size_t{1} << 40;

}  // namespace

Result<ChatSettings> ReadChatSettings() {
  ChatSettings settings;
  settings.key = Getenv("OPENAI_API_KEY");
  // Tab is the one control character a header field value may hold.
  if (HasControl(settings.key, '\t')) {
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
  settings.max_answer_bytes = kDefaultMaxAnswerBytes;
  if (Error err =
          ReadPositiveSetting("VELKAN_CHAT_MAX_BYTES", kMaxBytes, &settings.max_answer_bytes)) {
    return {{}, err};
  }
  settings.model = Getenv("VELKAN_CHAT_MODEL");
  if (settings.model.empty()) settings.model = kDefaultModel;
  if (HasControl(settings.model, '\0')) {
    return {{},
            Error("VELKAN_CHAT_MODEL: want a model name without control characters, got " +
                  util::Quote(settings.model))};
  }
  if (Error err = ReadWholeSetting("VELKAN_CHAT_RETRIES", 0, kMaxRetries, &settings.retries)) {
    return {{}, err};
  }
  if (Error err = ReadWholeSetting<size_t>("VELKAN_CHAT_MAX_INPUT", 0, kMaxBytes,
                                           &settings.max_input_bytes)) {
    return {{}, err};
  }
  return {std::move(settings), Error()};
}

}  // namespace velkan::brief
