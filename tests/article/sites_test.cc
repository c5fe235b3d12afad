#include "article/sites.h"

#include <gtest/gtest.h>

namespace velkan::article {
namespace {

TEST(SitesTest, EmbeddedTableInOrder) {
  ASSERT_FALSE(LoadDomMap());
  std::vector<std::string> selectors;
  for (const auto& [host, selector] : domMap) {
    EXPECT_TRUE(host.ends_with(".example")) << host;
    selectors.push_back(selector);
  }
  EXPECT_EQ(selectors, (std::vector<std::string>{"#detailContent", ".article-content-story",
                                                 ".mainStory", "#details-body", "#main-content",
                                                 "#articles", "#responsive_main", "#article_detail",
                                                 "#main-content", ".entry-content",
                                                 ".postpage-content", ".main-content", "article"}));
}

TEST(SitesTest, UnreadableTables) {
  const char* cases[] = {"{", "[\"a\"]", R"({"a.example": 1})", ""};
  for (const char* json : cases) {
    auto [sites, err] = ParseSiteSelectors(json);
    EXPECT_TRUE(err) << json;
    EXPECT_TRUE(err.message().starts_with("site selectors: ")) << err.message();
    EXPECT_TRUE(sites.empty());
  }
}

}  // namespace
}  // namespace velkan::article
