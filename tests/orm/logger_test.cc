/*
 * Checks which statements the logger writes and the exact text of its entries. Each entry goes to
 * an in-memory stream, has its colour codes removed and is compared with a pattern or a fixed
 * text. Trace is given the call's location, the elapsed time, the row count, the statement and an
 * error, so no database is needed.
 */
#include "orm/logger.h"

#include <gtest/gtest.h>

#include <regex>

#include "orm/capture.h"

namespace velkan::orm {
namespace {

using std::chrono::milliseconds;

TEST(LoggerTest, FailedStatementEntry) {
  Captured out;
  Logger log(out.file());
  // Kept in a variable because the expected text needs the same line number that is passed to
  // Trace.
  auto here = std::source_location::current();
  // 1234 microseconds must appear as "1.234ms", in milliseconds with three decimals.
  log.Trace(here, std::chrono::microseconds(1234), 0, "UPDATE `t` SET `a`='x' WHERE `id` = 1",
            Error("Duplicate entry '1' for key 'PRIMARY'"));
  std::string entry = out.text();
  EXPECT_NE(entry.find("\033["), std::string::npos) << "entries are coloured";
  std::string want = "\r\n\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d .*logger_test\\.cc:" +
                     std::to_string(here.line()) +
                     " Duplicate entry '1' for key 'PRIMARY'\n"
                     "\\[1\\.234ms\\] \\[rows:0\\] UPDATE `t` SET `a`='x' WHERE `id` = 1\n";
  EXPECT_TRUE(std::regex_match(Plain(entry), std::regex(want))) << Plain(entry);
}

TEST(LoggerTest, OnlyFailedOrSlowStatementsWrite) {
  struct Case {
    milliseconds elapsed;
    bool failed;
    std::string want;  // in the plain entry; empty: nothing written
  };
  // Exactly 200 ms writes nothing and 201 ms does, so the limit itself is still quiet. A failed
  // statement is written however fast it was, with its message in place of the slow notice.
  // kNoRows is shown as "-".
  const Case cases[] = {
      {milliseconds(5), false, ""},
      {milliseconds(200), false, ""},
      {milliseconds(201), false, "SLOW SQL >= 200ms\n[201.000ms] [rows:-] SELECT 1\n"},
      {milliseconds(5), true, "boom\n[5.000ms] [rows:-] SELECT 1\n"},
  };
  for (const Case& c : cases) {
    Captured out;
    Logger(out.file())
        .Trace(std::source_location::current(), c.elapsed, Logger::kNoRows, "SELECT 1",
               c.failed ? Error("boom") : Error());
    std::string got = Plain(out.text());
    if (c.want.empty()) {
      EXPECT_EQ(got, "") << c.elapsed.count();
    } else {
      EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
  }
}

TEST(LoggerTest, MapperErrorEntry) {
  Captured out;
  Logger(out.file()).Error(std::source_location::current(), "failed to initialize database");
  std::string got = Plain(out.text());
  // This entry has the date and location on one line and the message on the next, with no time,
  // row count or statement.
  EXPECT_TRUE(std::regex_match(
      got, std::regex("\r\n\\S+ \\S+ .*logger_test\\.cc:\\d+\n\\[error\\] failed to initialize "
                      "database\n")))
      << got;
}

}  // namespace
}  // namespace velkan::orm
