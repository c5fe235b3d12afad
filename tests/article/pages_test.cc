// Runs the extraction over the saved real pages and compares each result,
// byte for byte, with the text saved beside the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "article/content.h"

namespace velkan::article {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where two texts first differ, with a little context, for the failure message.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  size_t from = i < 40 ? 0 : i - 40;
  return "at byte " + std::to_string(i) + " of " + std::to_string(want.size()) +
         "\n  got:  " + ::testing::PrintToString(got.substr(from, 80)) +
         "\n  want: " + ::testing::PrintToString(want.substr(from, 80));
}

// The saved pages stay outside the repository (their authors' licences
// differ), in the shared folder beside it; a clone alone skips these tests.
fs::path PagesDir() { return fs::path(VELKAN_SHARED_DIR) / "pages"; }

std::string NoPages() {
  return "no saved pages at " + PagesDir().string() + " (kept beside the repository, not in it)";
}

// The saved pages in name order; none when the folder is missing.
std::vector<fs::path> SavedPages() {
  std::vector<fs::path> pages;
  if (!fs::is_directory(PagesDir())) return pages;
  for (const auto& entry : fs::directory_iterator(PagesDir())) {
    if (entry.path().extension() == ".html") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(RealPagesTest, TextMatchesSavedText) {
  if (!fs::is_directory(PagesDir())) GTEST_SKIP() << NoPages();
  const std::vector<fs::path> pages = SavedPages();
  ASSERT_FALSE(pages.empty());

  for (const fs::path& page : pages) {
    fs::path expected = page;
    expected.replace_extension(".txt");
    const std::string want = ReadFile(expected);
    const std::string got = getContent(ReadFile(page), "body");
    EXPECT_TRUE(got == want) << page.filename().string() << ": " << FirstDifference(got, want);
  }
}

// Selectors that match each element alone are answered in one walk that
// steps over the scripts; with ":nth-child(n)", which every element
// matches, the same selection goes the general way (scripts detached, then
// select, then collect). Both must give the same text.
TEST(RealPagesTest, OneWalkAgreesWithTheGeneralWay) {
  const std::vector<fs::path> pages = SavedPages();
  if (pages.empty()) GTEST_SKIP() << NoPages();
  const char* selectors[] = {"body", "div", "p", "*", "[class]", ":not(div)", "a, span, li"};
  for (size_t i = 0; i < pages.size(); i += 8) {
    const std::string page = ReadFile(pages[i]);
    for (std::string selector : selectors) {
      const std::string want = getContent(page, selector + ":nth-child(n)");
      EXPECT_TRUE(getContent(page, selector) == want)
          << pages[i].filename().string() << " " << selector;
    }
  }
}

}  // namespace
}  // namespace velkan::article
