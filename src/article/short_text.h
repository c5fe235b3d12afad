// The article text that a batch pass briefs: the text stored in the row
// when it is long enough, otherwise the visible text of the article page.
// A batch program takes this step for each row, with its own threshold.
//
//   auto [fetched, err] = FetchTextIfShort(content, url, 1024);
//   if (err)           -> the page could not be fetched
//   else if (fetched)  -> *fetched replaces the stored text
//   else               -> the stored text is long enough
#ifndef VELKAN_ARTICLE_SHORT_TEXT_H_
#define VELKAN_ARTICLE_SHORT_TEXT_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::article {

// The time one call spent fetching the page and extracting its text.
struct FetchTimes {
  std::chrono::steady_clock::duration fetch{};
  std::chrono::steady_clock::duration extract{};
};

// When `stored` holds fewer than `min_bytes` bytes, fetches the page at
// `url` (FetchPage) and returns the text extracted from the body decoded to
// UTF-8 (DecodeToUtf8), whatever its length: in body mode what getContent
// extracts from the whole body, in article mode ArticleText, or the empty
// text when the final status is not 2xx (extract.h; the mode is the one
// LoadExtractSettings read). Otherwise returns nullopt and fetches nothing.
// Lengths count bytes. A failed fetch is the error, with nullopt. `times`,
// when given, gets the time of the fetch and of the decoding and extraction
// added to it.
Result<std::optional<std::string>> FetchTextIfShort(std::string_view stored, std::string_view url,
                                                    size_t min_bytes, FetchTimes* times = nullptr);

}  // namespace velkan::article

#endif  // VELKAN_ARTICLE_SHORT_TEXT_H_
