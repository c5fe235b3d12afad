// The extraction mode of both batch programs and velkan-extract, and the
// article text of a page in article mode. VELKAN_EXTRACT chooses the mode:
// "body" (the default) hands the whole body text on, as getContent gives it;
// "article" hands on the article alone, found by the site table
// (VELKAN_SITES, or the embedded domJson) or else by FindMainContent, and the
// body text when neither finds one. The settings are read once at start-up
// and only read afterwards, so any thread may use them.
#ifndef VELKAN_ARTICLE_EXTRACT_H_
#define VELKAN_ARTICLE_EXTRACT_H_

#include <string>
#include <string_view>
#include <unordered_map>

#include "article/sites.h"
#include "common/error.h"

namespace velkan::article {

enum class ExtractMode { kBody, kArticle };

// Host name (lower case) to the CSS selector of the site's article.
using SiteTable = std::unordered_map<std::string, std::string>;

struct ExtractSettings {
  ExtractMode mode = ExtractMode::kBody;
  SiteTable sites;
};

// Reads VELKAN_EXTRACT ("body" or "article"; unset or empty is "body") and
// VELKAN_SITES (the path of a JSON file in domJson's form; unset or empty is
// the embedded table). An unknown mode, or a file that cannot be read or
// parsed, is an error naming the variable.
Result<ExtractSettings> ReadExtractSettings();

// Reads the settings into the process-wide ones; programs call it once at
// start-up and stop on its error. Without the call, body mode holds.
Error LoadExtractSettings();
const ExtractSettings& extractSettings();

// The table built from selectors in their order; a later entry for the same
// host wins.
SiteTable MakeSiteTable(const SiteSelectors& selectors);

// The selector for the host of `url`: looked up as it is, then without a
// leading "www.", then by each parent domain, nearest first. Null when the
// address has no host or no entry fits.
const std::string* SelectorForUrl(const SiteTable& sites, std::string_view url);

// Article mode's text of a page fetched from `url`: the text of the site's
// selector when the table has one for the host and it selects text, else the
// detected article, else the body text; tidied by TrimHtml. Never fails.
std::string ArticleText(std::string_view page, std::string_view url, const SiteTable& sites);

// The text of `page` in `mode`: getContent(page, "body") or ArticleText.
std::string ExtractText(ExtractMode mode, std::string_view page, std::string_view url,
                        const SiteTable& sites);

}  // namespace velkan::article

#endif  // VELKAN_ARTICLE_EXTRACT_H_
