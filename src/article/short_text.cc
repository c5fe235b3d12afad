#include "article/short_text.h"

#include "article/extract.h"
#include "encoding/decode.h"
#include "util/http/http.h"

namespace velkan::article {

Result<std::optional<std::string>> FetchTextIfShort(std::string_view stored, std::string_view url,
                                                    size_t min_bytes) {
  if (stored.size() >= min_bytes) return {};
  auto [page, err] = util::FetchPage(url);
  if (err) return {std::nullopt, err};
  const ExtractSettings& settings = extractSettings();
  // An error page is no article.
  if (settings.mode == ExtractMode::kArticle && (page.status < 200 || page.status > 299)) {
    return {std::string(), Error()};
  }
  return {ExtractText(settings.mode, encoding::DecodeToUtf8(page.body, page.content_type), url,
                      settings.sites),
          Error()};
}

}  // namespace velkan::article
