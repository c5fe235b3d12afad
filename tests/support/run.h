// Runs a program of the build as a child process, as an operator would, and
// collects what it wrote.
#ifndef VELKAN_TESTS_SUPPORT_RUN_H_
#define VELKAN_TESTS_SUPPORT_RUN_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkan::testing {

struct RunResult {
  int exit_status = -1;  // the exit code, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs `path` with `args` and an environment of exactly `env` (PATH and HOME
// are added when missing, and the sanitizers' *SAN_OPTIONS when set),
// standard input from /dev/null. Kills the program after `timeout_seconds`.
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, int timeout_seconds = 120);

// Everything written to file descriptor `fd` (1 or 2) while `body` runs in
// this process.
std::string CaptureFd(int fd, const std::function<void()>& body);

// The path of a program in the build folder, e.g. Program("velkan-sql").
std::string Program(const std::string& name);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_SUPPORT_RUN_H_
