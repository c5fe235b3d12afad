/*
 * Runs fetch, decoding and extraction in sequence for a text that is too short, and times the
 * fetch apart from the other two.
 */
#include "article/short_text.h"

#include "article/extract.h"
#include "encoding/decode.h"
#include "util/http/http.h"

namespace velkan::article {

Result<std::optional<std::string>> FetchTextIfShort(std::string_view stored, std::string_view url,
                                                    size_t min_bytes, FetchTimes* times) {
  using Clock = std::chrono::steady_clock;
  // With min_bytes 1024, 1023 stored bytes lead to a fetch and 1024 do not.
  if (stored.size() >= min_bytes) return {};
  const Clock::time_point start = Clock::now();
  auto [page, err] = util::FetchPage(url);
  const Clock::time_point fetched = Clock::now();
  // Added before the error check, so a failed fetch counts its time too.
  if (times) times->fetch += fetched - start;
  if (err) return {std::nullopt, err};
  const ExtractSettings& settings = extractSettings();
  std::string text;
  // An error page is no article.
  if (settings.mode != ExtractMode::kArticle || (page.status >= 200 && page.status <= 299)) {
    text = ExtractText(settings.mode, encoding::DecodeToUtf8(page.body, page.content_type), url,
                       settings.sites);
  }
  if (times) times->extract += Clock::now() - fetched;
  return {std::move(text), Error()};
}

}  // namespace velkan::article
