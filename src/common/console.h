// Console lines on standard output: the operands separated by single
// spaces and a line feed, written with one unbuffered write so that they
// keep their order among the log lines. Texts print as they are, integers
// in decimal, an error as its message or "<nil>".
//
//   console::Println("loopLen", rows.size(), err);
//
// When several rows are handled at once, each worker thread keeps the lines
// of its row in a RowLines, which writes them together when the row ends;
// every writer of standard output (these lines, both loggers, the brief's
// failure line) hands its text to Keep first. Thread-safe.
#ifndef VELKAN_COMMON_CONSOLE_H_
#define VELKAN_COMMON_CONSOLE_H_

#include <unistd.h>

#include <cerrno>
#include <concepts>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::console {

inline std::string Text(std::string_view s) { return std::string(s); }
inline std::string Text(const Error& err) { return err.String(); }
template <std::integral T>
std::string Text(T n) {
  return std::to_string(n);
}

// Writes all of `text` to standard output; gives up silently when it
// cannot: standard output is the report, there is nowhere else to say so.
inline void WriteOut(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The lines of the row that the calling thread handles now; null while it
// handles none.
inline thread_local std::string* kept_row_lines = nullptr;

// Serializes the writing of whole rows: a row's lines may take more than
// one write(2), and another row's must not come between them.
inline std::mutex row_output_mu;

// Keeps the standard-output lines of the calling thread from its
// construction to its destruction, which writes them in one go. Rows do
// not nest: one RowLines per thread at a time.
class RowLines {
 public:
  RowLines() { kept_row_lines = &lines_; }
  ~RowLines() {
    kept_row_lines = nullptr;
    std::lock_guard<std::mutex> lock(row_output_mu);
    WriteOut(lines_);
  }
  RowLines(const RowLines&) = delete;
  RowLines& operator=(const RowLines&) = delete;

 private:
  std::string lines_;
};

// When the calling thread keeps a row's lines, appends `text` to them and
// returns true; otherwise returns false and the caller writes `text` itself.
inline bool Keep(std::string_view text) {
  if (kept_row_lines == nullptr) return false;
  kept_row_lines->append(text);
  return true;
}

template <typename... Args>
void Println(const Args&... args) {
  std::string line;
  ((line += Text(args), line += ' '), ...);
  if (line.empty()) line = ' ';
  line.back() = '\n';
  if (!Keep(line)) WriteOut(line);
}

}  // namespace velkan::console

#endif  // VELKAN_COMMON_CONSOLE_H_
