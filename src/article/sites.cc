/*
 * Turns a JSON object of host names and CSS selectors into a list of pairs. LoadDomMap runs the
 * embedded text through ParseSiteSelectors and fills the shared domMap, which stays empty until
 * that has succeeded. The table is written without a lock, so the load must finish before other
 * threads read it.
 */
#include "article/sites.h"

#include <nlohmann/json.hpp>

namespace velkan::article {

// The host names are placeholders; a deployment lists its own sites.
const std::string_view domJson = R"({
  "news-one.example": "#detailContent",
  "daily-two.example": ".article-content-story",
  "times-three.example": ".mainStory",
  "post-four.example": "#details-body",
  "herald-five.example": "#main-content",
  "gazette-six.example": "#articles",
  "tribune-seven.example": "#responsive_main",
  "courier-eight.example": "#article_detail",
  "journal-nine.example": "#main-content",
  "ledger-ten.example": ".entry-content",
  "monitor-eleven.example": ".postpage-content",
  "observer-twelve.example": ".main-content",
  "chronicle-thirteen.example": "article"
})";

SiteSelectors domMap;

Result<SiteSelectors> ParseSiteSelectors(std::string_view json) {
  // ordered_json keeps the members in the order of the text, where plain nlohmann::json would sort
  // them by key.
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(json);
  } catch (const nlohmann::json::exception& e) {
    return {{}, Error(std::string("site selectors: ") + e.what())};
  }
  if (!doc.is_object()) return {{}, Error("site selectors: not a JSON object")};
  SiteSelectors sites;
  for (const auto& [host, selector] : doc.items()) {
    if (!selector.is_string()) {
      return {{}, Error("site selectors: the selector of " + host + " is not a text")};
    }
    sites.emplace_back(host, selector.get<std::string>());
  }
  return {std::move(sites), Error()};
}

Error LoadDomMap() {
  auto [sites, err] = ParseSiteSelectors(domJson);
  if (err) return err;
  // Reached only once the whole text has parsed, so a failed load leaves the table as it was.
  domMap = std::move(sites);
  return Error();
}

}  // namespace velkan::article
