/*
 * Writes failed statements, slow statements and the mapper's own errors as coloured text entries.
 * Error and Trace build a body that begins with the caller's position; Write puts the time before
 * it and offers the whole to the console when the stream is stdout, or else writes it out.
 */
#include "orm/logger.h"

#include <ctime>

#include "common/console.h"

namespace velkan::orm {
namespace {

constexpr const char* kReset = "\033[0m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kYellow = "\033[33m";
constexpr const char* kMagenta = "\033[35m";
constexpr const char* kRedBold = "\033[31;1m";
constexpr const char* kBlueBold = "\033[34;1m";

std::string Position(const std::source_location& where) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

// "\r\n" and the local date and time, as every entry begins.
std::string Stamp() {
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct, so threads that log at once don't share localtime's
  // static buffer.
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string("\r\n") + text;
}

std::string Millis(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  // A duration of 3125 microseconds gives "[3.125ms] ".
  std::snprintf(text, sizeof text, "[%.3fms] ",
                std::chrono::duration<double, std::milli>(elapsed).count());
  return text;
}

std::string Rows(int64_t rows) {
  return "[rows:" + (rows == Logger::kNoRows ? std::string("-") : std::to_string(rows)) + "]";
}

}  // namespace

void Logger::Error(std::source_location where, const std::string& message) const {
  Write(std::string(kMagenta) + Position(where) + "\n" + kReset + kRed + "[error] " + kReset +
        message);
}

void Logger::Trace(std::source_location where, std::chrono::steady_clock::duration elapsed,
                   int64_t rows, const std::string& statement, const velkan::Error& err) const {
  // The error is tested first, so a statement that was both slow and failed gets one entry, with
  // its message, and a quick failure is logged too.
  if (err) {
    Write(std::string(kGreen) + Position(where) + " " + kMagenta + err.message() + "\n" + kReset +
          kYellow + Millis(elapsed) + kBlueBold + Rows(rows) + kReset + " " + statement);
  } else if (elapsed > slow_) {
    Write(std::string(kGreen) + Position(where) + " " + kYellow +
          "SLOW SQL >= " + std::to_string(slow_.count()) + "ms\n" + kReset + kRedBold +
          Millis(elapsed) + kYellow + Rows(rows) + kMagenta + " " + statement + kReset);
  }
}

void Logger::Write(const std::string& body) const {
  std::string entry = Stamp() + body + "\n";
  // A worker keeps its row's entries with the row's console lines.
  if (out_ == stdout && console::Keep(entry)) return;
  std::fwrite(entry.data(), 1, entry.size(), out_);
  // Without the flush an entry could wait in the stream's buffer and be lost if the process were
  // killed.
  std::fflush(out_);
}

}  // namespace velkan::orm
