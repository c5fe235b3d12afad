/*
 * Checks the logger from the text of a line to the descriptor it is written to. The formatting
 * tests compare results with tables of expected strings; the others capture a standard stream or
 * read back a temporary file. LogTest fixes the zone to UTC, so the times UtcTime builds print
 * with the same clock digits they were given.
 */
#include "common/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run.h"

namespace velkan::log {
namespace {

using testing::CaptureFd;

// tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. timegm reads
// the fields as UTC whatever TZ says. The added 999 ms show that fractions are cut off, not
// rounded: 09:07:03.999 must print as 09:07:03.
std::chrono::system_clock::time_point UtcTime(int y, int mon, int d, int h, int min, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(999);
}

class LogTest : public ::testing::Test {
 protected:
  // Local time is the process's zone; fix it so the expected texts hold.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; a conversion such as localtime_r need not look at
    // the variable again by itself.
    tzset();
  }
};

TEST_F(LogTest, FormatLine) {
  auto morning = UtcTime(2024, 3, 5, 9, 7, 3);
  auto midnight = UtcTime(2024, 1, 2, 0, 4, 5);
  struct Case {
    const char* timestamp_format;
    std::chrono::system_clock::time_point time;
    Level level;
    const char* message;
    const char* file;
    uint32_t line;
    const char* want;
  } cases[] = {
      {"", morning, Level::kWarning, "dbPing succ", "/src/db/connect.cc", 58,
       "2024/03/05 09:07:03 WARNING [connect.cc:58] dbPing succ\n"},
      {"", midnight, Level::kInfo, "a\n b\n", "connect.cc", 7,
       "2024/01/02 00:04:05 INFO [connect.cc:7] a\n b\n\n"},
      {"", morning, Level::kDebug, "", "x/y.cc", 1, "2024/03/05 09:07:03 DEBUG [y.cc:1] \n"},
      {"", morning, Level::kInfo, "m", "", 12, "2024/03/05 09:07:03 INFO [???:0] m\n"},
      {"", morning, Level::kTrace, "m", "a.cc", 3, "2024/03/05 09:07:03 TRACE [a.cc:3] m\n"},
      {"", morning, static_cast<Level>(42), "m", "a.cc", 3,
       "2024/03/05 09:07:03 UNKNOWN [a.cc:3] m\n"},
      {"%H.%M", morning, Level::kPanic, "m", "a.cc", 3, "09.07 PANIC [a.cc:3] m\n"},
  };
  for (const auto& c : cases) {
    DFormatter f{c.timestamp_format};
    auto [line, err] = f.Format(Entry{c.time, c.level, c.message, c.file, c.line});
    EXPECT_FALSE(err);
    EXPECT_EQ(line, c.want);
  }
}

// A space goes between two neighbours only when neither is a string, so 1 and 2 give "1 2" but 1,
// "a", 2 give "1a2". An Error does not count as a string, and an empty one prints as <nil>.
TEST_F(LogTest, OperandRule) {
  struct Case {
    std::string want;
    std::string got;
  } cases[] = {
      {"dbPing err:connection refused", Join({"dbPing err:", Error("connection refused")})},
      {"getDatabad syntaxSELECT 1", Join({"getData", "bad syntax", "SELECT 1"})},
      {"dbPing succ", Join({"dbPing succ"})},
      {"1 2", Join({1, int64_t{2}})},
      {"a b", Join({Error("a"), Error("b")})},
      {"1a2", Join({1, "a", 2})},
      {"<nil> 3", Join({Error(), 3u})},
      {"", Join({})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Mismatches show up in the text instead of failing: a verb without an operand, operands left over
// and an unknown verb each leave a %! mark, while a lone % at the end stays as it is.
TEST_F(LogTest, Sprintf) {
  struct Case {
    std::string want;
    std::string got;
  } cases[] = {
      {"dbTcpHost:h\n dbPort:3306\n dbName:d\n dbuser:u\n",
       Sprintf("dbTcpHost:%v\n dbPort:%v\n dbName:%v\n dbuser:%v\n", {"h", "3306", "d", "u"})},
      {"init_sql open: bad", Sprintf("init_sql %s", {Error("open: bad")})},
      {"7 100%", Sprintf("%d 100%%", {7})},
      {"a %!v(MISSING)", Sprintf("%v %v", {"a"})},
      {"a%!(EXTRA b, 2)", Sprintf("%v", {"a", "b", 2})},
      {"%!q(x)", Sprintf("%q", {"x"})},
      {"50%", Sprintf("50%", {})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The location is that of the statement calling Info, Infof or Warn.
TEST_F(LogTest, CallsWriteTheirOwnLineToStandardOutput) {
  int info_line = 0, warn_line = 0, infof_line = 0;
  std::string out = CaptureFd(STDOUT_FILENO, [&] {
    // clang-format off
    info_line = __LINE__; Info("getData", "x");
    warn_line = __LINE__; Warn("dbPing err:", Error("refused"));
    infof_line = __LINE__; Infof("init_sql %s", Error("e"));
    // clang-format on
  });
  std::string want_tail[] = {
      " INFO [log_test.cc:" + std::to_string(info_line) + "] getDatax\n",
      " WARNING [log_test.cc:" + std::to_string(warn_line) + "] dbPing err:refused\n",
      " INFO [log_test.cc:" + std::to_string(infof_line) + "] init_sql e\n",
  };
  size_t pos = 0;
  for (const auto& tail : want_tail) {
    // If no text is left, npos + 1 wraps to 0, the piece comes out empty and the ASSERT below ends
    // the test.
    size_t end = out.find('\n', pos) + 1;
    std::string line = out.substr(pos, end - pos);
    ASSERT_GE(line.size(), 19 + tail.size()) << out;
    // The first 19 characters are the current time, 10 for the date, a space and 8 for the clock,
    // so only the rest can be compared.
    EXPECT_EQ(line.substr(19), tail);
    pos = end;
  }
  // Nothing may follow the three expected lines.
  EXPECT_EQ(pos, out.size()) << out;
}

TEST_F(LogTest, FailedWriteNoticeGoesToStandardError) {
  // On Linux, opening /dev/full succeeds but every write to it fails with ENOSPC, the error the
  // expected notice spells out.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Logger logger(DFormatter{}, Level::kDebug, full);
  std::string err = CaptureFd(
      STDERR_FILENO, [&] { logger.Log(Level::kInfo, "lost", std::source_location::current()); });
  close(full);
  EXPECT_EQ(err, "Failed to write to log, No space left on device\n");
}

TEST_F(LogTest, BelowMinimumLevelWritesNothing) {
  std::FILE* tmp = std::tmpfile();
  Logger logger(DFormatter{}, Level::kDebug, fileno(tmp));
  // Trace lies below the minimum and is dropped; Debug equals the minimum and is written.
  logger.Log(Level::kTrace, "hidden", std::source_location::current());
  logger.Log(Level::kDebug, "shown", std::source_location::current());
  // The logger wrote through the descriptor, which shares its file offset with `tmp`, so reading
  // has to go back to the start.
  std::rewind(tmp);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, tmp);
  std::fclose(tmp);
  std::string out(buf, n);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_NE(out.find("DEBUG"), std::string::npos);
}

// velkan-sql's workers and the Cloud SQL relay log from threads of their
// own: every line comes out whole and once.
TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 8, kLines = 200;
  std::FILE* tmp = std::tmpfile();
  Logger logger(DFormatter{}, Level::kDebug, fileno(tmp));
  {
    // The jthreads join when this block ends, so every line is written before the file is read.
    // `t` is captured by value because the loop goes on changing it.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&logger, t] {
        for (int n = 0; n < kLines; ++n) {
          logger.Log(Level::kInfo, "thread " + std::to_string(t) + " line " + std::to_string(n),
                     std::source_location::current());
        }
      });
    }
  }
  std::rewind(tmp);
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
  std::fclose(tmp);

  const std::regex line(
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d INFO \\[log_test\\.cc:\\d+\\] "
      "thread (\\d+) line (\\d+)");
  // Lines mixed together fail the full match, and a repeated pair makes emplace report false. The
  // final size, 8 * 200 = 1600, then shows that no line was lost.
  std::set<std::pair<int, int>> seen;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_TRUE(seen.emplace(std::stoi(m[1]), std::stoi(m[2])).second) << text;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace velkan::log
