/*
 * Turns a run's counters into Prometheus text and puts it where the textfile collector reads it.
 * WriteRunMetrics takes the duration and the end time itself, so it belongs at the end of the run;
 * it makes the labels, has RunMetrics::Text print the figures and passes the result to
 * ReplaceFile. That writes a temporary file and renames it over the target, so a reader meets the
 * old text or the new one, not a part.
 */
#include "run/metrics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/errno_text.h"

namespace velkan::run {
namespace {

struct Figure {
  const char* name;
  const char* help;
};

// Text pairs these with counts_ by index, so their order must match the counters' and none may be
// missing. The same holds for kSteps and nanos_.
constexpr Figure kCounts[] = {
    {"velkan_rows_selected", "Rows the run's select returned."},
    {"velkan_rows_briefed", "Rows that got a brief."},
    {"velkan_rows_without_brief", "Rows marked as having no brief."},
    {"velkan_rows_skipped", "Rows skipped: a key that is not an integer, or too little text."},
    {"velkan_save_failures", "Rows whose write-back failed."},
};
constexpr Figure kSteps[] = {
    {"velkan_fetch_seconds", "Seconds spent fetching pages, summed over the workers."},
    {"velkan_extract_seconds", "Seconds spent extracting page text, summed over the workers."},
    {"velkan_brief_wait_seconds",
     "Seconds spent waiting for the chat service, summed over the workers."},
    {"velkan_statement_seconds", "Seconds spent in database statements, summed over the workers."},
};
constexpr Figure kDuration = {"velkan_run_duration_seconds", "Seconds the run took."};
constexpr Figure kEnd = {"velkan_run_end_time_seconds",
                         "When the run ended, in seconds since the Unix epoch."};

// Labels and help go in unescaped, so they must come without line breaks or stray backslashes, and
// label values without quotes.
void Sample(std::string& out, const Figure& figure, std::string_view labels,
            const std::string& value) {
  out += "# HELP ";
  out += figure.name;
  out += ' ';
  out += figure.help;
  out += "\n# TYPE ";
  out += figure.name;
  out += " gauge\n";
  out += figure.name;
  out += '{';
  out += labels;
  out += "} ";
  out += value;
  out += '\n';
}

std::string Decimal(double seconds) {
  char text[64];
  // Fixed notation keeps large values exact to the second: %g would turn 1712345678 into
  // 1.71235e+09.
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

}  // namespace

std::string RunMetrics::Text(std::string_view labels, Clock::duration duration,
                             std::chrono::system_clock::time_point end) const {
  std::string out;
  // Each counter is loaded by itself, so the figures agree with one another only once the workers
  // have stopped adding.
  for (size_t i = 0; i < counts_.size(); ++i) {
    Sample(out, kCounts[i], labels, std::to_string(counts_[i].load()));
  }
  for (size_t i = 0; i < nanos_.size(); ++i) {
    Sample(out, kSteps[i], labels, Decimal(static_cast<double>(nanos_[i].load()) / 1e9));
  }
  Sample(out, kDuration, labels, Decimal(std::chrono::duration<double>(duration).count()));
  Sample(out, kEnd, labels, Decimal(std::chrono::duration<double>(end.time_since_epoch()).count()));
  return out;
}

Error ReplaceFile(const std::string& path, std::string_view text) {
  // The textfile collector reads only names ending in ".prom", so it never
  // reads this one half-written.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  auto fail = [&](const std::string& what) {
    // Read before unlink, which may set errno itself.
    const int e = errno;
    ::unlink(temporary.c_str());
    return Error(what + " " + temporary + ": " + ErrnoText(e));
  };
  // The folder may be writable by others: a file or link planted under the
  // temporary's name is removed, never written through.
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // This call has created no file yet, so it returns without fail, which would remove one that
  // another process had put there.
  if (fd < 0) return Error("creating " + temporary + ": " + ErrnoText(errno));
  // write may take less than it was given: of 5000 bytes it may accept 4096, and the next turn
  // sends the other 904.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return fail("writing");
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  // Some filesystems report a failed write only at close, so the target isn't replaced until close
  // has succeeded.
  if (::close(fd) != 0) return fail("closing");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("renaming");
  return {};
}

void WriteRunMetrics(const RunSettings& settings, std::string_view program,
                     const RunMetrics& metrics, RunMetrics::Clock::time_point start) {
  if (settings.metrics_file.empty()) return;
  const auto duration = RunMetrics::Clock::now() - start;
  std::string labels = "program=\"" + std::string(program) + "\"";
  // Shards that share a collector's folder need labels of their own.
  if (settings.shard) labels += ",shard=\"" + settings.shard->Text() + "\"";
  const std::string text = metrics.Text(labels, duration, std::chrono::system_clock::now());
  // A failure is only printed; the caller isn't told and goes on.
  if (Error err = ReplaceFile(settings.metrics_file, text)) {
    std::fprintf(stderr, "VELKAN_METRICS_FILE: %s\n", err.message().c_str());
  }
}

}  // namespace velkan::run
