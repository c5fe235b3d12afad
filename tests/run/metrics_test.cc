/*
 * Checks the counters and step times of a run through the text they render, and the function that
 * replaces a file as a whole. Figures go in through Add or a scoped timer and are read back
 * through Text(), so the tests pin wording, order and number format along with the sums. The file
 * test works in one temporary folder and counts its entries to show that no temporary file is
 * left. Its steps build on the files earlier steps leave, so their order matters.
 */
#include "run/metrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace velkan::run {
namespace {

using namespace std::chrono_literals;
using Count = RunMetrics::Count;
using Step = RunMetrics::Step;

TEST(RunMetricsTest, TextOfAKnownRun) {
  RunMetrics m;
  m.Add(Count::kSelected, 4);
  // Without an amount, Add counts one, so the two calls here give 2.
  m.Add(Count::kBriefed);
  m.Add(Count::kBriefed);
  m.Add(Count::kWithoutBrief);
  m.Add(Count::kSkipped);
  m.Add(Step::kFetching, 1500ms);
  // The smallest time, 250us, must come out as 0.000250; times kept in whole milliseconds would
  // lose it.
  m.Add(Step::kExtracting, 250us);
  m.Add(Step::kBriefing, 4s);
  m.Add(Step::kStatements, 12ms);
  const auto end = std::chrono::system_clock::time_point(1767225600s + 250ms);
  // Nothing was added for save failures, yet their gauge is expected with 0: untouched counts are
  // written too.
  EXPECT_EQ(m.Text("program=\"velkan-sql\"", 6500ms, end),
            "# HELP velkan_rows_selected Rows the run's select returned.\n"
            "# TYPE velkan_rows_selected gauge\n"
            "velkan_rows_selected{program=\"velkan-sql\"} 4\n"
            "# HELP velkan_rows_briefed Rows that got a brief.\n"
            "# TYPE velkan_rows_briefed gauge\n"
            "velkan_rows_briefed{program=\"velkan-sql\"} 2\n"
            "# HELP velkan_rows_without_brief Rows marked as having no brief.\n"
            "# TYPE velkan_rows_without_brief gauge\n"
            "velkan_rows_without_brief{program=\"velkan-sql\"} 1\n"
            "# HELP velkan_rows_skipped Rows skipped: a key that is not an integer, or too little "
            "text.\n"
            "# TYPE velkan_rows_skipped gauge\n"
            "velkan_rows_skipped{program=\"velkan-sql\"} 1\n"
            "# HELP velkan_save_failures Rows whose write-back failed.\n"
            "# TYPE velkan_save_failures gauge\n"
            "velkan_save_failures{program=\"velkan-sql\"} 0\n"
            "# HELP velkan_fetch_seconds Seconds spent fetching pages, summed over the workers.\n"
            "# TYPE velkan_fetch_seconds gauge\n"
            "velkan_fetch_seconds{program=\"velkan-sql\"} 1.500000\n"
            "# HELP velkan_extract_seconds Seconds spent extracting page text, summed over the "
            "workers.\n"
            "# TYPE velkan_extract_seconds gauge\n"
            "velkan_extract_seconds{program=\"velkan-sql\"} 0.000250\n"
            "# HELP velkan_brief_wait_seconds Seconds spent waiting for the chat service, summed "
            "over the workers.\n"
            "# TYPE velkan_brief_wait_seconds gauge\n"
            "velkan_brief_wait_seconds{program=\"velkan-sql\"} 4.000000\n"
            "# HELP velkan_statement_seconds Seconds spent in database statements, summed over "
            "the workers.\n"
            "# TYPE velkan_statement_seconds gauge\n"
            "velkan_statement_seconds{program=\"velkan-sql\"} 0.012000\n"
            "# HELP velkan_run_duration_seconds Seconds the run took.\n"
            "# TYPE velkan_run_duration_seconds gauge\n"
            "velkan_run_duration_seconds{program=\"velkan-sql\"} 6.500000\n"
            "# HELP velkan_run_end_time_seconds When the run ended, in seconds since the Unix "
            "epoch.\n"
            "# TYPE velkan_run_end_time_seconds gauge\n"
            "velkan_run_end_time_seconds{program=\"velkan-sql\"} 1767225600.250000\n");
}

TEST(RunMetricsTest, WorkersAddAtOnce) {
  RunMetrics m;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&m] {
      for (int i = 0; i < 1000; ++i) {
        m.Add(Count::kBriefed);
        // The timer is destroyed at the end of each pass, so all eight threads start and end
        // timers on the shared object while others add. Elapsed time varies, so the test checks
        // just the count.
        RunMetrics::Timer timer(m, Step::kStatements);
      }
    });
  }
  // Destroying a jthread joins it. All 8 * 1000 adds are therefore done before the text is read.
  threads.clear();
  EXPECT_NE(m.Text("", 0s, {}).find("velkan_rows_briefed{} 8000\n"), std::string::npos);
}

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// below.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReplaceFileTest, WholeNewFileAndNothingBeside) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("velkan-metrics-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "velkan.prom";
  // The unnamed stream closes at the end of the statement, so the text is on file before the
  // replacement. Being longer than "new\n", it would leave a visible tail if it were overwritten
  // in place without truncation.
  std::ofstream(path) << "old figures, longer than the new ones\n";
  ASSERT_FALSE(ReplaceFile(path, "new\n"));
  EXPECT_EQ(Slurp(path), "new\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // A folder we may not write into: the old file stays, no temporary is left.
  if (::geteuid() != 0) {
    ::chmod(dir.c_str(), 0555);
    // Mode 0555 forbids new entries in the folder, so the temporary cannot be created. Root is not
    // held back by these bits, hence the user id check.
    EXPECT_TRUE(ReplaceFile(path, "newer\n"));
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(Slurp(path), "new\n");
  }
  const Error err = ReplaceFile((dir / "gone" / "x.prom").string(), "x");
  EXPECT_NE(err.message().find("creating " + (dir / "gone" / "x.prom").string() + "."),
            std::string::npos)
      << err.message();
  // A link planted under the temporary's name is not written through.
  const auto victim = dir / "victim";
  std::ofstream(victim) << "kept\n";
  // The link must carry the name ReplaceFile gives its temporary: target path, process id, ".tmp".
  // If that naming changes, change it here too, or this step passes without meeting the link.
  std::filesystem::create_symlink(victim,
                                  path.string() + "." + std::to_string(::getpid()) + ".tmp");
  ASSERT_FALSE(ReplaceFile(path, "newest\n"));
  EXPECT_EQ(Slurp(path), "newest\n");
  EXPECT_EQ(Slurp(victim), "kept\n");
  // Removed so that the entry count at the end covers just the two targets.
  std::filesystem::remove(victim);
  // A path that is a folder cannot be renamed over: the temporary goes.
  std::filesystem::create_directories(dir / "folder.prom" / "inside");
  // The temporary sits beside folder.prom, so creating it works and the failure comes at the
  // rename.
  EXPECT_NE(ReplaceFile((dir / "folder.prom").string(), "x").message().find("renaming"),
            std::string::npos);
  // The two entries are velkan.prom and folder.prom; a third would be a leftover temporary.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velkan::run
