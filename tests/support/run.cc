/*
 * Captures output in two ways. CaptureFd points a descriptor of this process at a temporary file
 * while a callback runs, and RunProgram forks a child and collects its output and errors through
 * two pipes until both close or the deadline passes. Both pipes are served by one poll loop, so a
 * child that fills one of them cannot block while the parent waits on the other.
 */
#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velkan::testing {
namespace {

double Now() {
  timespec ts;
  // The monotonic clock keeps the deadline unaffected by changes to the system time.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

std::string CaptureFd(int fd, const std::function<void()>& body) {
  std::FILE* tmp = std::tmpfile();
  int saved = dup(fd);
  dup2(fileno(tmp), fd);
  body();
  dup2(saved, fd);
  close(saved);
  std::string out;
  // The duplicated descriptor shares its file offset with tmp, so the offset stands after the
  // written text and must go back to the start.
  std::rewind(tmp);
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, tmp)) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

std::string Program(const std::string& name) { return std::string(VELKAN_BINARY_DIR) + "/" + name; }

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, int timeout_seconds) {
  std::map<std::string, std::string> full = env;
  if (!full.count("PATH")) full["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  if (!full.count("HOME")) full["HOME"] = "/nonexistent";
  // A sanitizer build's settings reach the programs it runs.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && !full.count(name)) full[name] = value;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : full) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp, like argv below, holds pointers into the strings, so the string vectors must not change
  // after this point.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  RunResult result;
  // Close-on-exec keeps the original pipe ends out of the new program; the copies that dup2 makes
  // on 1 and 2 stay open. If a pipe cannot be made, exit_status stays -1.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execve(path.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; 127 is also the shell's code for a command not found.
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  const double deadline = Now() + timeout_seconds;
  bool killed = false;
  while (open_fds > 0) {
    int left_ms = static_cast<int>((deadline - Now()) * 1000);
    if (left_ms <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, left_ms) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is handled like data: read first returns what is left in the pipe, then 0, which
      // closes this side. poll ignores entries whose descriptor is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL, signal 9, gives 137.
    result.exit_status = 128 + WTERMSIG(status);
  }
  if (killed) result.err += "\n[killed after timeout]\n";
  return result;
}

}  // namespace velkan::testing
