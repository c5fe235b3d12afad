/*
 * Turns log calls into finished lines and writes them to a file descriptor. The operands become
 * one message through Join or Sprintf; Log then checks the level, has the formatter add time,
 * level and place, and hands the line either to the calling thread's row or to the descriptor
 * under the logger's mutex. The minimum level is atomic, so it can change while other threads log.
 */
#include "common/log/log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/console.h"
#include "common/errno_text.h"

namespace velkan::log {
namespace {

constexpr const char* kDefaultTimestamp = "%Y/%m/%d %H:%M:%S";

std::string FormatTime(std::chrono::system_clock::time_point time, const std::string& layout) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local;
  localtime_r(&t, &local);
  char buf[256];
  // strftime returns 0 when the text does not fit the buffer, so an overlong layout gives an empty
  // time instead of a cut one.
  size_t n =
      std::strftime(buf, sizeof buf, layout.empty() ? kDefaultTimestamp : layout.c_str(), &local);
  return std::string(buf, n);
}

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Writes all of `line` with as few write(2) calls as the kernel allows (one
// for any line a pipe or terminal takes whole).
int WriteAll(int fd, std::string_view line) {
  while (!line.empty()) {
    // A write may take only part of the line, so the loop goes on with the rest; a call
    // interrupted by a signal is repeated. On failure the errno is returned, and the start of the
    // line may already be out.
    ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::kPanic:
      return "PANIC";
    case Level::kFatal:
      return "FATAL";
    case Level::kError:
      return "ERROR";
    case Level::kWarning:
      return "WARNING";
    case Level::kInfo:
      return "INFO";
    case Level::kDebug:
      return "DEBUG";
    case Level::kTrace:
      return "TRACE";
  }
  // Reached only by a value cast from outside the enum. Leaving out a default case lets the
  // compiler warn when a new level has no word here.
  return "UNKNOWN";
}

Result<std::string> DFormatter::Format(const Entry& entry) const {
  std::string_view file = entry.file.empty() ? "???" : BaseName(entry.file);
  uint32_t line = entry.file.empty() ? 0 : entry.line;
  return {fmt::format("{} {} [{}:{}] {}\n", FormatTime(entry.time, TimestampFormat),
                      LevelWord(entry.level), file, line, entry.message),
          Error()};
}

Logger::Logger(DFormatter formatter, Level min_level, int fd)
    : formatter_(std::move(formatter)), min_level_(min_level), fd_(fd) {}

void Logger::Log(Level level, std::string message, std::source_location where) {
  // Levels count up from the most severe: with the minimum at kInfo (4), kDebug (5) is dropped and
  // kError (2) passes.
  if (level > min_level_.load()) return;
  const char* file = where.file_name();
  Entry entry{std::chrono::system_clock::now(), level, std::move(message),
              file ? std::string_view(file) : std::string_view(), where.line()};
  auto [line, err] = formatter_.Format(entry);
  // A worker keeps its row's entries with the row's console lines.
  if (fd_ == STDOUT_FILENO && console::Keep(line)) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (int e = WriteAll(fd_, line)) {
    std::fprintf(stderr, "Failed to write to log, %s\n", ErrnoText(e).c_str());
  }
}

Logger& Default() {
  static Logger logger(DFormatter{}, Level::kDebug, STDOUT_FILENO);
  return logger;
}

void Setup() { Default().SetLevel(Level::kDebug); }

Operand::Operand(double d) : text_(fmt::format("{}", d)), is_text_(false) {}

std::string Join(std::initializer_list<Operand> operands) {
  std::string out;
  const Operand* prev = nullptr;
  for (const Operand& op : operands) {
    // Join({"n=", 3, 4, "ms"}) gives "n=3 4ms": only the 3 and the 4 are neighbours without a text
    // value between or beside them.
    if (prev && !prev->is_text() && !op.is_text()) out += ' ';
    out += op.text();
    prev = &op;
  }
  return out;
}

std::string Sprintf(std::string_view format, std::initializer_list<Operand> operands) {
  std::string out;
  auto next = operands.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A percent sign that ends the format has no verb and is copied as it is.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next == operands.end()) {
      out += fmt::format("%!{}(MISSING)", verb);
    } else if (verb == 'v' || verb == 's' || verb == 'd') {
      out += (next++)->text();
    } else {
      // An unknown verb still uses up its operand, so the verbs after it stay aligned: %x with 255
      // shows as %!x(255).
      out += fmt::format("%!{}({})", verb, (next++)->text());
    }
  }
  if (next != operands.end()) {
    out += "%!(EXTRA ";
    for (auto it = next; it != operands.end(); ++it) {
      if (it != next) out += ", ";
      out += it->text();
    }
    out += ')';
  }
  return out;
}

// The caller's location is passed through; taking it here would make every entry name this file.
void info(std::initializer_list<Operand> operands, std::source_location where) {
  Default().Log(Level::kInfo, Join(operands), where);
}

void warn(std::initializer_list<Operand> operands, std::source_location where) {
  Default().Log(Level::kWarning, Join(operands), where);
}

}  // namespace velkan::log
