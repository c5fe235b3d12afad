// Console lines on standard output: the operands separated by single
// spaces and a line feed, written with one unbuffered write so that they
// keep their order among the log lines. Texts print as they are, integers
// in decimal, an error as its message or "<nil>".
//
//   console::Println("loopLen", rows.size(), err);
#ifndef VELKAN_COMMON_CONSOLE_H_
#define VELKAN_COMMON_CONSOLE_H_

#include <unistd.h>

#include <cerrno>
#include <concepts>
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

template <typename... Args>
void Println(const Args&... args) {
  std::string line;
  ((line += Text(args), line += ' '), ...);
  if (line.empty()) line = ' ';
  line.back() = '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report it: standard output is the report
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace velkan::console

#endif  // VELKAN_COMMON_CONSOLE_H_
