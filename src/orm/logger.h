// Logger writes the mapper's log: an entry for every statement that failed
// or took too long, and the mapper's own errors. Statements that succeed in
// time write nothing. Each entry is written whole, so it never interleaves
// with the program's console lines on the same stream:
//
//   \r\n2026/12/31 06:01:02 /src/apps/orm_main.cc:42 Duplicate entry ...
//   [3.125ms] [rows:0] UPDATE `t_news` SET `url`='...' WHERE `id` = 7
//
// The source position is where the program called the mapper; parts of the
// entry carry terminal colour codes.
#ifndef VELKAN_ORM_LOGGER_H_
#define VELKAN_ORM_LOGGER_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <string>

#include "common/error.h"

namespace velkan::orm {

class Logger {
 public:
  // Rows affected when the statement never got that far.
  static constexpr int64_t kNoRows = -1;

  explicit Logger(std::FILE* out = stdout,
                  std::chrono::milliseconds slow = std::chrono::milliseconds(200))
      : out_(out), slow_(slow) {}

  // An error of the mapper itself, such as a failed opening.
  void Error(std::source_location where, const std::string& message) const;

  // One statement done: logged when `err` is set or `elapsed` is over the
  // slow threshold. `statement` has its values written in (see Explain).
  void Trace(std::source_location where, std::chrono::steady_clock::duration elapsed, int64_t rows,
             const std::string& statement, const velkan::Error& err) const;

 private:
  void Write(const std::string& body) const;

  std::FILE* out_;
  std::chrono::milliseconds slow_;
};

}  // namespace velkan::orm

#endif  // VELKAN_ORM_LOGGER_H_
