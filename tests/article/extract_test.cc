// velkan-extract, run as an operator runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace velkan::article {
namespace {

namespace fs = std::filesystem;
using velkan::testing::Program;
using velkan::testing::RunProgram;

// Gives each test a fresh folder with three small pages and runs the real program on them through
// Run, whose result carries the exit status, standard output and standard error. TearDown removes
// the folder even after a failed check.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests may run at the same time in separate processes: a folder each.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) /
           ("velkan_extract_" + std::string(test->name()) + "_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The title is there to be left out: the expected result is "one\ntwo", whose newline comes
    // from the source between the paragraphs.
    Write("a.html", "<title>T</title><p class=x>one</p>\n<p>two</p>");
    Write("b.html", "<body>  b  </body>");
    Write("gbk.html", "<p>\xD0\xC2\xCE\xC5</p>");  // 新闻 in GBK, undeclared
  }

  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return Path(name);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  velkan::testing::RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(Program("velkan-extract"), args, {}, 30);
  }

  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// With one file the result is written bare, even under --repeat; with two, each is followed by a
// NUL byte. Hence the length 10: seven bytes of "one\ntwo", a NUL, "b" and a NUL. Without the
// length, the string would end at the literal's first NUL.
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
  // Read as UTF-8, each of the four GBK bytes is a lead byte with no continuation after it, so
  // each becomes its own U+FFFD.
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.want) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ExtractTest, UsageErrorsExitTwo) {
  // Nothing may reach standard output, even where a readable file comes before the mistake, so a
  // result must not be written until the arguments are checked. "2x" shows that the whole repeat
  // value has to be a number.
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

TEST_F(ExtractTest, UnreadableFileExitsOne) {
  // On Linux a directory can be opened for reading and fails only when read, so it tests a
  // different failure from the missing file.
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
  // The failed files leave no empty entry behind: there are just the two results, each with its
  // NUL.
  EXPECT_EQ(r.out, std::string("one\ntwo\0b\0", 10));
  EXPECT_EQ(r.err, "velkan-extract: " + missing + ": No such file or directory\n" +
                       "velkan-extract: " + dir + ": Is a directory\n");
}

}  // namespace
}  // namespace velkan::article
