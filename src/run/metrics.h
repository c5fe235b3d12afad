// The figures of one run of a batch program, for the operator's scheduler:
// rows counted by their outcome and the time spent in each step, written at
// the end of the run in the Prometheus text format (the node exporter's
// textfile collector reads such files). Thread-safe: the workers of a run
// add to the same figures at once.
#ifndef VELKAN_RUN_METRICS_H_
#define VELKAN_RUN_METRICS_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "run/settings.h"

namespace velkan::run {

class RunMetrics {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Count {
    kSelected,      // rows the select gave
    kBriefed,       // rows that got a brief
    kWithoutBrief,  // rows marked as having none
    kSkipped,       // rows the pass printed "skip" for
    kSaveFailures,  // write-backs that failed
  };
  enum class Step {
    kFetching,    // page fetches
    kExtracting,  // text extraction from the pages
    kBriefing,    // waiting for the chat service
    kStatements,  // the select and the write-backs
  };

  void Add(Count count, int64_t n = 1) { counts_[Index(count)].fetch_add(n); }
  void Add(Step step, Clock::duration d) {
    nanos_[Index(step)].fetch_add(std::chrono::nanoseconds(d).count());
  }

  // Adds the time from its construction to its destruction to `step`.
  class Timer {
   public:
    Timer(RunMetrics& metrics, Step step) : metrics_(metrics), step_(step) {}
    ~Timer() { metrics_.Add(step_, Clock::now() - start_); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

   private:
    RunMetrics& metrics_;
    Step step_;
    Clock::time_point start_ = Clock::now();
  };

  // The figures as Prometheus text, each sample labelled with `labels`
  // (such as `program="velkan-sql"`), with the run's duration and the
  // moment it ended. The steps' seconds are summed over the workers, so
  // with several they may add up to more than the run's duration.
  std::string Text(std::string_view labels, Clock::duration duration,
                   std::chrono::system_clock::time_point end) const;

 private:
  template <typename E>
  static size_t Index(E e) {
    return static_cast<size_t>(e);
  }

  std::array<std::atomic<int64_t>, 5> counts_{};
  std::array<std::atomic<int64_t>, 4> nanos_{};
};

// Writes `text` to a new file beside `path` and renames it over `path`, so
// that a reader sees the old file or the whole new one, never a part.
Error ReplaceFile(const std::string& path, std::string_view text);

// The end of a run: when VELKAN_METRICS_FILE is set, replaces it with the
// figures, labelled with the program and the shard, the run's duration
// counted from `start`. A failure to write is one line on standard error;
// the run's outcome stands, the rows are done.
void WriteRunMetrics(const RunSettings& settings, std::string_view program,
                     const RunMetrics& metrics, RunMetrics::Clock::time_point start);

}  // namespace velkan::run

#endif  // VELKAN_RUN_METRICS_H_
