// Fatal stops the process at start-up: the message and a line feed go to
// standard error and the process exits with status 1.
#ifndef VELKAN_COMMON_FATAL_H_
#define VELKAN_COMMON_FATAL_H_

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velkan {

[[noreturn]] inline void Fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

}  // namespace velkan

#endif  // VELKAN_COMMON_FATAL_H_
