/*
 * Drives ForEachRow with one worker, with more workers than rows, and with 8 workers over 64 rows.
 * The first two tests look at which thread and worker number each row gets. The last redirects
 * descriptor 1 while the rows write through several loggers, then parses the captured text block
 * by block, so a split, repeated or lost row shows up as text that fails to match or as a missing
 * row number.
 */
#include "run/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brief/brief.h"
#include "common/console.h"
#include "common/log/log.h"
#include "orm/logger.h"
#include "support/run.h"

namespace velkan::run {
namespace {

TEST(ForEachRowTest, OneWorkerIsThePlainLoop) {
  std::vector<size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  ForEachRow(5, 1, [&](size_t row, int worker) {
    EXPECT_EQ(worker, 0);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    // Lines go out at once, as without workers.
    EXPECT_FALSE(console::Keep("x"));
    order.push_back(row);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
  ForEachRow(0, 8, [](size_t, int) { ADD_FAILURE() << "no row to handle"; });
}

TEST(ForEachRowTest, NeverMoreThreadsThanRows) {
  std::mutex mu;
  std::set<std::thread::id> threads;
  // One slot per row, so a skipped row would show as 0 and a repeated one as 2. The threads are
  // only bounded from above, since one thread may well handle several of the three rows.
  std::vector<int> done(3);
  ForEachRow(3, 64, [&](size_t row, int worker) {
    EXPECT_GE(worker, 0);
    EXPECT_LT(worker, 3);
    std::lock_guard lock(mu);
    threads.insert(std::this_thread::get_id());
    ++done[row];
  });
  EXPECT_LE(threads.size(), 3u);
  EXPECT_EQ(done, (std::vector<int>{1, 1, 1}));
}

// Every writer of standard output that a row reaches: console lines, the
// logger of velkan-sql, the mapper's log and the brief's failure line. The
// rows take random times, so they overlap and end out of order; each
// row's lines must still come out whole, together and once.
TEST(ForEachRowTest, EachRowOnceWithItsLinesTogether) {
  // Port 1 on loopback is expected to refuse the connection, so makeBrief prints its failure line
  // without any outside service.
  setenv("OPENAI_BASE_URL", "http://127.0.0.1:1/v1", 1);
  unsetenv("OPENAI_API_KEY");
  constexpr size_t kRows = 64;
  constexpr int kWorkers = 8;
  std::atomic<int> in_flight{0}, most_in_flight{0};
  std::vector<std::atomic<int>> calls(kRows);
  const orm::Logger mapper_log;
  const std::string out = testing::CaptureFd(1, [&] {
    ForEachRow(kRows, kWorkers, [&](size_t row, int worker) {
      EXPECT_LT(worker, kWorkers);
      ++calls[row];
      int now = ++in_flight;
      // Raises the maximum without a lock. A failed exchange reloads m: with now = 3 and m = 2, if
      // another thread stores 4 first, m becomes 4 and the loop ends, leaving the 4 in place.
      for (int m = most_in_flight; now > m && !most_in_flight.compare_exchange_weak(m, now);) {
      }
      const std::string id = std::to_string(row);
      console::Println("row", id, "start");
      // Seeded by the first row a thread handles; later rows on that thread continue the sequence.
      // The sleeps last 0 to 3 ms.
      thread_local std::minstd_rand random(static_cast<unsigned>(row));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 4));
      log::Info("row ", id, " log");
      mapper_log.Error(std::source_location::current(), "row " + id + " mapper");
      if (row % 8 == 0) brief::makeBrief("text of row " + id, brief::kSqlSuffix);
      console::Println("row", id, "end");
      --in_flight;
    });
  });
  for (size_t row = 0; row < kRows; ++row) EXPECT_EQ(calls[row], 1) << row;
  EXPECT_GT(most_in_flight, 1) << "rows never overlapped";

  // The output is exactly a sequence of whole rows.
  const std::regex block(
      "row (\\d+) start\n"
      "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d INFO \\[workers_test\\.cc:\\d+\\] row \\1 log\n"
      "\r\n\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\S+workers_test\\.cc:\\d+\n\\S+\\[error\\] "
      "\\S+row \\1 mapper\n"
      "(ChatCompletion error: [^\n]*\n)?"
      "row \\1 end\n");
  std::set<size_t> seen;
  auto at = out.cbegin();
  // match_continuous pins each match to `at`. Without it the search would skip over stray text
  // between two rows, and the check after the loop could not report it.
  for (std::smatch m; at != out.cend() && std::regex_search(at, out.cend(), m, block,
                                                            std::regex_constants::match_continuous);
       at = m[0].second) {
    const size_t row = std::stoul(m[1]);
    EXPECT_TRUE(seen.insert(row).second) << "row " << row << " printed twice";
    // Group 2 is the optional failure line, wanted for rows 0, 8, 16 and so on up to 56.
    EXPECT_EQ(m[2].matched, row % 8 == 0) << "row " << row;
  }
  EXPECT_EQ(at, out.cend()) << "not a whole row at: " << std::string(at, out.cend()).substr(0, 300);
  EXPECT_EQ(seen.size(), kRows);
  unsetenv("OPENAI_BASE_URL");
}

}  // namespace
}  // namespace velkan::run
