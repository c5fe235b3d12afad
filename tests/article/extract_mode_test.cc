/*
 * Checks how a page's text is chosen: a site table maps a URL's host to a selector, ArticleText
 * tries that selector and then detection, and ReadExtractSettings takes the mode and the table
 * from VELKAN_EXTRACT and VELKAN_SITES. The settings tests change the process environment, so
 * their ScopedEnv guards must be alive when ReadExtractSettings runs.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "article/content.h"
#include "article/extract.h"

namespace velkan::article {
namespace {

namespace fs = std::filesystem;

// Sets or clears the extraction settings for one test.
class ScopedEnv {
 public:
  // A null value clears the variable, while an empty string sets it to empty; the tests use both.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Leaves the variable unset, not back at the value it had before the guard.
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // The pointer is kept, not the text, so the name must outlive the guard; string literals do.
  const char* name_;
};

TEST(SiteLookupTest, ExactHostThenWithoutWwwThenParentDomains) {
  const SiteTable sites = MakeSiteTable({{"news.example", ".story"},
                                         {"Sport.News.Example", "#sport"},
                                         {"www.only-www.example", ".www"},
                                         {"example", ".tld"}});
  struct Case {
    const char* url;
    const char* want;  // null: no entry
  } cases[] = {
      {"https://news.example/a", ".story"},
      {"https://www.news.example/a", ".story"},
      {"http://sport.news.example:8080/x?y", "#sport"},
      {"https://www.sport.news.example/", "#sport"},
      {"https://live.sport.news.example/", "#sport"},
      {"https://NEWS.example./a", ".story"},
      {"https://www.only-www.example/", ".www"},
      {"https://only-www.example/", ".tld"},
      {"https://other.test/", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::string* got = SelectorForUrl(sites, c.url);
    if (c.want == nullptr) {
      // The message is evaluated only when the check fails, which is when got is not null, so *got
      // is not reached with a null pointer.
      EXPECT_EQ(got, nullptr) << c.url << " -> " << *got;
    } else {
      // ASSERT ends the test here on null, since the next check dereferences got.
      ASSERT_NE(got, nullptr) << c.url;
      EXPECT_EQ(*got, c.want) << c.url;
    }
  }
}

TEST(ArticleTextTest, SiteSelectorFirstThenDetection) {
  const std::string prose =
      "The council voted on Tuesday to rebuild the old harbour bridge, closed since the floods. "
      "Work starts in March, and the crossing should reopen before the end of next year.";
  const std::string page = "<body><div class=teaser>Teaser text of the site</div><div id=main><p>" +
                           prose + "</p><p>" + prose + "</p></div></body>";
  const SiteTable sites = MakeSiteTable({{"site.example", ".teaser"}, {"empty.example", ".none"}});
  EXPECT_EQ(ArticleText(page, "https://www.site.example/a", sites), "Teaser text of the site");
  // A selector that finds no text, and a host without an entry, leave it to
  // the detection.
  EXPECT_EQ(ArticleText(page, "https://empty.example/a", sites), prose + "\n" + prose);
  EXPECT_EQ(ArticleText(page, "https://elsewhere.example/a", sites), prose + "\n" + prose);
}

TEST(ExtractSettingsTest, DefaultIsBodyModeWithTheEmbeddedTable) {
  ScopedEnv mode("VELKAN_EXTRACT", nullptr);
  ScopedEnv sites("VELKAN_SITES", nullptr);
  auto [settings, err] = ReadExtractSettings();
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(settings.mode, ExtractMode::kBody);
  auto [embedded, parse_err] = ParseSiteSelectors(domJson);
  ASSERT_FALSE(parse_err);
  EXPECT_EQ(settings.sites, MakeSiteTable(embedded));

  // Body mode is getContent with "body", byte for byte, scripts, styles and
  // all.
  const std::string page =
      "<body>\n  <nav>Menu</nav><style>p{}</style><p>a &amp; b</p><script>x</script>\n</body>";
  EXPECT_EQ(ExtractText(settings.mode, page, "https://a.example/", settings.sites),
            getContent(page, "body"));
  // The literal pins the result independently of getContent: style text stays, script text goes,
  // and an empty URL changes nothing.
  EXPECT_EQ(ExtractText(settings.mode, page, "", settings.sites), "Menup{}a & b");
}

TEST(ExtractSettingsTest, ModesAndSiteFiles) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("velkan_sites_" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const char* text) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string good = write("good.json", R"({"www.Site.example": "#story"})");
  const std::string broken = write("broken.json", R"({"site.example": )");
  const std::string not_text = write("number.json", R"({"site.example": 3})");
  const std::string missing = (dir / "missing.json").string();

  struct Case {
    const char* mode;
    std::string sites;
    const char* error;  // the variable the error names; null for success
  } cases[] = {
      {"article", good, nullptr},
      {"body", good, nullptr},
      {"", "", nullptr},
      {"Article", "", "VELKAN_EXTRACT"},
      {"text", "", "VELKAN_EXTRACT"},
      {"article", broken, "VELKAN_SITES"},
      {"article", not_text, "VELKAN_SITES"},
      {"body", missing, "VELKAN_SITES"},
      {"article", dir.string(), "VELKAN_SITES"},
  };
  // A bad table is an error in body mode too, as the missing file shows. Mode names are
  // case-sensitive, and empty variables succeed just as unset ones do.
  for (const auto& c : cases) {
    ScopedEnv mode("VELKAN_EXTRACT", c.mode);
    ScopedEnv sites("VELKAN_SITES", c.sites.c_str());
    auto [settings, err] = ReadExtractSettings();
    if (c.error == nullptr) {
      EXPECT_FALSE(err) << c.mode << " " << c.sites << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.mode << " " << c.sites;
      EXPECT_TRUE(err.message().starts_with(std::string(c.error) + ": ")) << err.message();
    }
  }
  ScopedEnv mode("VELKAN_EXTRACT", "article");
  ScopedEnv sites("VELKAN_SITES", good.c_str());
  auto [settings, err] = ReadExtractSettings();
  EXPECT_EQ(settings.mode, ExtractMode::kArticle);
  EXPECT_EQ(settings.sites, (SiteTable{{"www.site.example", "#story"}}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velkan::article
