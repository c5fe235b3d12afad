#include "article/short_text.h"

#include "article/content.h"
#include "encoding/decode.h"
#include "util/http/http.h"

namespace velkan::article {

Result<std::optional<std::string>> FetchTextIfShort(std::string_view stored, std::string_view url,
                                                    size_t min_bytes) {
  if (stored.size() >= min_bytes) return {};
  auto [page, err] = util::FetchPage(url);
  if (err) return {std::nullopt, err};
  return {getContent(encoding::DecodeToUtf8(page.body, page.content_type), "body"), Error()};
}

}  // namespace velkan::article
