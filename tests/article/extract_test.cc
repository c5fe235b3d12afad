// velkan-extract, run as an operator runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/run.h"

namespace velkan::article {
namespace {

namespace fs = std::filesystem;
using velkan::testing::Program;
using velkan::testing::RunProgram;

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests may run at the same time in separate processes: a folder each.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("velkan_extract_" + std::string(test->name()) + "_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    Write("a.html", "<title>T</title><p class=x>one</p>\n<p>two</p>");
    Write("b.html", "<body>  b  </body>");
    Write("gbk.html", "<p>\xD0\xC2\xCE\xC5</p>");  // 新闻 in GBK, undeclared
  }

  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return Path(name);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  velkan::testing::RunResult Run(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {}) {
    return RunProgram(Program("velkan-extract"), args, env, 30);
  }

  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(ExtractTest, WritesEachResult) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{Path("a.html")}, "one\ntwo"},
      {{"--selector", "p.x", Path("a.html")}, "one"},
      {{"--selector", "nav", Path("a.html")}, "one\ntwo"},
      {{"--repeat", "3", Path("b.html")}, "b"},
      {{Path("a.html"), "--repeat", "2", Path("b.html")}, std::string("one\ntwo\0b\0", 10)},
      {{"--", Path("b.html")}, "b"},
      {{"-"}, ""},
      // Decoded as a fetched page is; --charset stands in for the header.
      {{Path("gbk.html")}, "新闻"},
      {{"--charset", "utf-8", Path("gbk.html")}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {{"--raw", Path("gbk.html")}, "\xD0\xC2\xCE\xC5"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.want) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ExtractTest, UsageErrorsExitTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"--repeat", "0", Path("a.html")},
      {"--repeat", "x", Path("a.html")},
      {"--repeat", "2x", Path("a.html")},
      {Path("a.html"), "--selector"},
      {"--verbose", Path("a.html")},
      {"--charset", "klingon", Path("a.html")},
      {Path("a.html"), "--charset"},
  };
  for (const auto& args : cases) {
    auto r = Run(args);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: velkan-extract"), std::string::npos) << r.err;
  }
}

// Article mode from the option or the setting; --url chooses the site
// table's entry.
TEST_F(ExtractTest, ArticleMode) {
  const std::string prose =
      "The council voted on Tuesday to rebuild the old harbour bridge, closed since the floods. "
      "Work starts in March, and the crossing should reopen before the end of next year.";
  const std::string page =
      Write("article.html", "<body><nav><a href=/>Home</a></nav><p>" + prose + "</p><p>" + prose +
                                "</p><div id=note>Site note</div></body>");
  const std::string sites = Write("sites.json", R"({"paper.example": "#note"})");
  const std::string article = prose + "\n" + prose;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{"--extract", "article", page}, {}, article},
      {{page}, {{"VELKAN_EXTRACT", "article"}}, article},
      {{"--extract", "body", page},
       {{"VELKAN_EXTRACT", "article"}},
       "Home" + prose + prose + "Site note"},
      {{"--extract", "article", "--url", "https://www.paper.example/x", page},
       {{"VELKAN_SITES", sites}},
       "Site note"},
      {{"--extract", "article", "--url", "https://other.example/x", page},
       {{"VELKAN_SITES", sites}},
       article},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args, c.env);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.want) << c.args.front();
  }
}

TEST_F(ExtractTest, BadModeOrSiteFile) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_status;
    std::string in_err;
  } cases[] = {
      {{"--extract", "main", Path("a.html")}, {}, 2, "--extract"},
      {{"--extract", "article", "--selector", "p", Path("a.html")}, {}, 2, "--selector"},
      {{Path("a.html")}, {{"VELKAN_EXTRACT", "readable"}}, 1, "VELKAN_EXTRACT: "},
      {{Path("a.html")}, {{"VELKAN_SITES", Path("missing.json")}}, 1, "VELKAN_SITES: "},
      {{Path("a.html")}, {{"VELKAN_SITES", Path("a.html")}}, 1, "VELKAN_SITES: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args, c.env);
    EXPECT_EQ(r.exit_status, c.exit_status) << c.in_err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
  }
}

TEST_F(ExtractTest, UnreadableFileExitsOne) {
  for (const std::string& bad : {Path("missing.html"), dir_.string()}) {
    auto r = Run({bad});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(bad + ": "), std::string::npos) << r.err;
  }
}

// Each unreadable file is reported, and the others still get their results.
TEST_F(ExtractTest, UnreadableFilesDoNotStopTheOthers) {
  const std::string missing = Path("missing.html"), dir = dir_.string();
  auto r = Run({missing, Path("a.html"), dir, Path("b.html")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string("one\ntwo\0b\0", 10));
  EXPECT_EQ(r.err, "velkan-extract: " + missing + ": No such file or directory\n" +
                       "velkan-extract: " + dir + ": Is a directory\n");
}

}  // namespace
}  // namespace velkan::article
