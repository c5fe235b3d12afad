// Fetches per second of GetHtml next to the curl command line, both reusing
// one connection to the same loopback server in the same run.
//
//   build/bench/http_bench [fetches]    (default 2000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/http/http.h"
#include "util/test_server.h"

// A fixed 100 KiB page is served from a local test server, and after a short warm-up the two
// clients are measured in turn, three times, keeping the higher rate of each. Both helpers fetch
// the same URL equally often and return fetches divided by wall-clock seconds. A failed fetch or
// curl run ends the process with status 1, so no rates are printed from a partial run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double OursPerSecond(const std::string& url, int fetches, size_t page_size) {
  const auto start = Clock::now();
  for (int i = 0; i < fetches; ++i) {
    auto [body, err] = velkan::util::GetHtml(url);
    // The length check catches a short or wrong page that came without an error; contents are not
    // compared.
    if (err || body.size() != page_size) {
      std::fprintf(stderr, "fetch failed: %s\n", err.String().c_str());
      std::exit(1);
    }
  }
  return fetches / std::chrono::duration<double>(Clock::now() - start).count();
}

// One curl process fetching the page `fetches` times: `curl -s URL URL ...`.
double CurlPerSecond(const std::string& url, int fetches) {
  std::vector<std::string> args = {"curl", "-s"};
  for (int i = 0; i < fetches; ++i) args.push_back(url);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must be complete by now: a later
  // push_back could move them.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Started before the spawn, so curl's process start-up counts in its time and weighs less the
  // more fetches there are.
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start curl\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  // The exit status means something only after a normal exit, hence the order of the tests.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return fetches / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int fetches = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string page(100 * 1024, 'p');
  const std::string reply = velkan::testing::Response(200, page, "Content-Type: text/html\r\n");
  // The handler holds reply by reference, so reply is declared first and outlives the server.
  velkan::testing::TestServer server(
      [&](const std::string&) { return velkan::testing::Reply{reply}; });
  const std::string url = server.Url("/page.html");

  OursPerSecond(url, 20, page.size());  // warm up the connection and caches
  double ours = 0, curl = 0;
  for (int round = 0; round < 3; ++round) {  // best of three, alternating
    ours = std::max(ours, OursPerSecond(url, fetches, page.size()));
    curl = std::max(curl, CurlPerSecond(url, fetches));
  }
  std::printf("100 KiB page over one loopback connection, %d fetches, best of 3\n", fetches);
  std::printf("GetHtml: %8.0f fetches/s\n", ours);
  std::printf("curl:    %8.0f fetches/s\n", curl);
  std::printf("ratio:   %8.2f\n", ours / curl);
  std::printf("server connections: %d\n", server.Connections());
  return 0;
}
