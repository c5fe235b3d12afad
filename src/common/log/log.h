// The levelled logger of velkan-sql. One process-wide logger writes every
// entry as one line to standard output:
//
//   2024/03/05 09:07:03 WARNING [connect.cc:58] dbPing succ
//
// Callers log through Info, Infof and Warn, which record the file and line
// of the statement that calls them:
//
//   log::Warn("dbPing err:", err);      // dbPing err:<message>
//   log::Infof("init_sql %s", err);
#ifndef VELKAN_COMMON_LOG_LOG_H_
#define VELKAN_COMMON_LOG_LOG_H_

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::log {

// From the most severe down.
enum class Level { kPanic, kFatal, kError, kWarning, kInfo, kDebug, kTrace };

// "PANIC" ... "TRACE"; "UNKNOWN" for a value outside the seven.
std::string_view LevelWord(Level level);

// One entry as it reaches the formatter.
struct Entry {
  std::chrono::system_clock::time_point time;
  Level level = Level::kInfo;
  std::string message;
  std::string_view file;  // path of the calling statement's file; empty if unknown
  uint32_t line = 0;      // its line; 0 if unknown
};

// Shapes an entry into "<time> <LEVEL> [<base name>:<line>] <message>\n",
// the time in the process's local time zone.
struct DFormatter {
  // A strftime layout for the time; empty means "%Y/%m/%d %H:%M:%S".
  std::string TimestampFormat;

  // Never fails; the error is there for formatters that can.
  Result<std::string> Format(const Entry& entry) const;
};

// A logger writing whole lines to one file descriptor. Thread-safe: lines
// from different threads never interleave.
class Logger {
 public:
  Logger(DFormatter formatter, Level min_level, int fd);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(Level level) { min_level_.store(level); }
  Level level() const { return min_level_.load(); }

  // Formats and writes one line with a single write(2). When the write
  // fails the line is lost and a notice goes to standard error.
  void Log(Level level, std::string message, std::source_location where);

 private:
  const DFormatter formatter_;
  std::atomic<Level> min_level_;
  const int fd_;
  std::mutex mu_;
};

// The process-wide logger: standard output, minimum level debug.
Logger& Default();

// Configures the process-wide logger; the first step of velkan-sql's
// start-up.
void Setup();

// One operand of Info or Warn, turned into its text. Whether it was a text
// value decides the spacing (see Join).
class Operand {
 public:
  Operand(const char* text) : text_(text), is_text_(true) {}
  Operand(std::string_view text) : text_(text), is_text_(true) {}
  Operand(const std::string& text) : text_(text), is_text_(true) {}
  // An error prints as its message but does not count as a text value.
  Operand(const Error& err) : text_(err.String()), is_text_(false) {}
  Operand(bool b) : text_(b ? "true" : "false"), is_text_(false) {}
  template <std::integral T>
  Operand(T n) : text_(std::to_string(n)), is_text_(false) {}
  Operand(double d);

  const std::string& text() const { return text_; }
  bool is_text() const { return is_text_; }

 private:
  std::string text_;
  bool is_text_;
};

// The operands' texts in order, with one space between two neighbours only
// when neither of them is a text value.
std::string Join(std::initializer_list<Operand> operands);

// `format` with each %v, %s and %d replaced by the next operand's text and
// %% by a percent sign. A verb without an operand shows as %!v(MISSING);
// operands left over are appended as %!(EXTRA a, b).
std::string Sprintf(std::string_view format, std::initializer_list<Operand> operands);

// The inner steps of Info and Warn.
void info(std::initializer_list<Operand> operands, std::source_location where);
void warn(std::initializer_list<Operand> operands, std::source_location where);

// Info(a, b, ...) logs at level info; the deduction guides below let the
// location default after a pack of operands.
template <typename... Args>
struct Info {
  Info(const Args&... args, std::source_location where = std::source_location::current()) {
    info({Operand(args)...}, where);
  }
};
template <typename... Args>
Info(const Args&...) -> Info<Args...>;

template <typename... Args>
struct Warn {
  Warn(const Args&... args, std::source_location where = std::source_location::current()) {
    warn({Operand(args)...}, where);
  }
};
template <typename... Args>
Warn(const Args&...) -> Warn<Args...>;

template <typename... Args>
struct Infof {
  Infof(std::string_view format, const Args&... args,
        std::source_location where = std::source_location::current()) {
    Default().Log(Level::kInfo, Sprintf(format, {Operand(args)...}), where);
  }
};
template <typename... Args>
Infof(std::string_view, const Args&...) -> Infof<Args...>;

}  // namespace velkan::log

#endif  // VELKAN_COMMON_LOG_LOG_H_
