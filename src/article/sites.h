// The site-selector table: for each news site, by host name, the CSS
// selector of the element that holds its article text. The table is loaded
// at start-up; article mode looks pages up in it by host (extract.h), body
// mode always uses "body".
#ifndef VELKAN_ARTICLE_SITES_H_
#define VELKAN_ARTICLE_SITES_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace velkan::article {

// Host name and selector, in the order of the JSON text.
using SiteSelectors = std::vector<std::pair<std::string, std::string>>;

// The embedded table: one JSON object from host name to selector.
extern const std::string_view domJson;

// The table parsed from domJson by LoadDomMap.
extern SiteSelectors domMap;

// Reads a JSON object whose members are all texts.
Result<SiteSelectors> ParseSiteSelectors(std::string_view json);

// Parses domJson into domMap.
Error LoadDomMap();

}  // namespace velkan::article

#endif  // VELKAN_ARTICLE_SITES_H_
