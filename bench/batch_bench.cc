// batch_bench: one whole run of build/velkan-sql over seeded rows, against
// the MariaDB server named by VELKAN_TEST_DB_* (scripts/mariadb), an
// article server of its own on loopback, and velkan-chat-standin behind a
// relay of its own. Every row takes the longest road: short stored text,
// a fetch, an extraction and a brief.
//
//   batch_bench --rows N [--page-kib K] [--latency-ms L] [--chat-latency-ms C]
//               [--workers W] [--shards S] [--repeat R]
//
// The article server adds L ms to every answer, the chat stand-in C ms
// (default L). W is VELKAN_WORKERS; with S > 1, S runs start at once, the
// i-th with VELKAN_SHARD=i/S, and the figures cover them all (wall time
// until the last ends, the largest peak RSS, the chat requests of all).
//
// The servers time each exchange from the first byte of the request to the
// last byte of the answer, so that the time the program spends waiting on
// them can be taken off its wall time; what is left is the program's own
// work: start-up, the database (a fresh connection per statement), parsing,
// building requests and statements. With several rows in flight the waits
// overlap, so only the wall time is shown beside their sums. Peak RSS is
// the child's maximum resident set (wait4).
#include <arpa/inet.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "batch_bench: %s\n", what.c_str());
  std::exit(1);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads one HTTP/1.1 message (head and a Content-Length body) into `msg`;
// `pending` carries bytes read past it. Sets `first_byte` to the moment the
// message's first byte had arrived.
bool ReadMessage(int fd, std::string& pending, std::string& msg, Clock::time_point& first_byte) {
  first_byte = Clock::now();
  char buf[65536];
  size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    if (pending.empty()) first_byte = Clock::now();
    pending.append(buf, static_cast<size_t>(n));
  }
  size_t length = 0;
  std::string head = pending.substr(0, head_end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }
  size_t total = head_end + 4 + length;
  while (pending.size() < total) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
  msg = pending.substr(0, total);
  pending.erase(0, total);
  return true;
}

int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    Die("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An HTTP/1.1 server on 127.0.0.1, a thread per connection, keep-alive,
// that sums the time of its exchanges. Its threads live until the process
// ends.
class TimedServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  explicit TimedServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = Listen(&port_);
    std::thread([this] {
      for (int fd; (fd = accept(listen_fd_, nullptr, nullptr)) >= 0;) {
        std::thread([this, fd] { Serve(fd); }).detach();
      }
    }).detach();
  }

  int port() const { return port_; }
  double busy_seconds() const {
    std::lock_guard lock(mu_);
    return busy_;
  }
  int exchanges() const {
    std::lock_guard lock(mu_);
    return exchanges_;
  }
  void Reset() {
    std::lock_guard lock(mu_);
    busy_ = 0;
    exchanges_ = 0;
  }

 private:
  void Serve(int fd) {
    std::string pending, request;
    Clock::time_point start;
    while (ReadMessage(fd, pending, request, start)) {
      bool ok = WriteAll(fd, handler_(request));
      double took = Seconds(Clock::now() - start);
      {
        std::lock_guard lock(mu_);
        busy_ += took;
        ++exchanges_;
      }
      if (!ok) break;
    }
    close(fd);
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  double busy_ = 0;
  int exchanges_ = 0;
};

// A TCP relay in front of the database server. For each connection it sums
// the time from a request's first byte (or from the connect, for the
// server's greeting) to the last byte of the answer before the client
// speaks again: the time the program waits on the database.
class TimedRelay {
 public:
  explicit TimedRelay(int target_port) : target_port_(target_port) {
    listen_fd_ = Listen(&port_);
    std::thread([this] {
      for (int fd; (fd = accept(listen_fd_, nullptr, nullptr)) >= 0;) {
        std::thread([this, fd] { Serve(fd); }).detach();
      }
    }).detach();
  }

  int port() const { return port_; }
  double busy_seconds() const {
    std::lock_guard lock(mu_);
    return busy_;
  }
  void Reset() {
    std::lock_guard lock(mu_);
    busy_ = 0;
  }

 private:
  void Serve(int client) {
    int server = Connect(target_port_);
    Clock::time_point asked = Clock::now(), answered = asked;
    bool waiting = true;  // for the greeting
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[65536];
    while (server >= 0 && poll(fds, 2, -1) > 0) {
      if (fds[0].revents) {
        ssize_t n = recv(client, buf, sizeof buf, 0);
        if (n <= 0 || !WriteAll(server, {buf, static_cast<size_t>(n)})) break;
        if (!waiting) Add(answered - asked), asked = Clock::now(), waiting = true;
      }
      if (fds[1].revents) {
        ssize_t n = recv(server, buf, sizeof buf, 0);
        if (n <= 0 || !WriteAll(client, {buf, static_cast<size_t>(n)})) break;
        answered = Clock::now();
        waiting = false;
      }
    }
    if (!waiting) Add(answered - asked);
    close(client);
    if (server >= 0) close(server);
  }

  void Add(Clock::duration d) {
    std::lock_guard lock(mu_);
    busy_ += Seconds(d);
  }

  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  double busy_ = 0;
};

// A page of about `kib` KiB of Chinese paragraphs.
std::string ArticlePage(size_t kib) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>基准测试</title></head><body>"
      "<h1>基准测试新闻</h1>\n";
  for (int n = 1; page.size() < kib * 1024; ++n) {
    page += "<p>第" + std::to_string(n) +
            "段：这是基准测试用的新闻正文，用来测量批处理程序自身的开销。记者从现场报道，"
            "有关部门表示将继续跟进此事。</p>\n";
  }
  return page + "<script>var ignored = 1;</script></body></html>";
}

std::string PageAnswer(const std::string& page) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n" + page;
}

// Passes a request to the stand-in on a connection of its own and hands
// back its answer.
std::string Relay(int standin_port, const std::string& request) {
  int fd = Connect(standin_port);
  if (fd < 0) return "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
  std::string pending, answer;
  Clock::time_point unused;
  if (!WriteAll(fd, request) || !ReadMessage(fd, pending, answer, unused)) {
    answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
  }
  close(fd);
  return answer;
}

// velkan-chat-standin as a child, until the process ends.
int StartStandin(int latency_ms) {
  std::string port_file = "/tmp/batch_bench_standin_" + std::to_string(getpid());
  std::remove(port_file.c_str());
  std::fflush(stdout);  // or the child writes our buffered lines again
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    std::string latency = std::to_string(latency_ms);
    std::string path = VELKAN_BINARY_DIR "/velkan-chat-standin";
    execl(path.c_str(), path.c_str(), "--port-file", port_file.c_str(), "--latency-ms",
          latency.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  static pid_t standin = pid;
  std::atexit([] {
    kill(standin, SIGTERM);
    waitpid(standin, nullptr, 0);
  });
  for (int tries = 0; tries < 500; ++tries) {
    int port = 0;
    if (std::ifstream(port_file) >> port) {
      std::remove(port_file.c_str());
      return port;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Die("the chat stand-in did not start");
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class Database {
 public:
  Database() : mysql_(mysql_init(nullptr)) {
    if (!mysql_real_connect(mysql_, Getenv("VELKAN_TEST_DB_HOST").c_str(),
                            Getenv("VELKAN_TEST_DB_USER").c_str(),
                            Getenv("VELKAN_TEST_DB_PASS").c_str(), nullptr,
                            std::stoi(Getenv("VELKAN_TEST_DB_PORT")), nullptr, 0)) {
      Die(std::string("database: ") + mysql_error(mysql_));
    }
    mysql_set_character_set(mysql_, "utf8mb4");
  }
  ~Database() { mysql_close(mysql_); }

  void Exec(const std::string& sql) {
    if (mysql_query(mysql_, sql.c_str()) != 0) Die(std::string("database: ") + mysql_error(mysql_));
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  }
  // The first value of the first row of a query.
  std::string One(const std::string& sql) {
    std::string value;
    if (mysql_query(mysql_, sql.c_str()) != 0) Die(std::string("database: ") + mysql_error(mysql_));
    if (MYSQL_RES* res = mysql_store_result(mysql_)) {
      if (MYSQL_ROW row = mysql_fetch_row(res)) value = row[0] ? row[0] : "";
      mysql_free_result(res);
    }
    return value;
  }

 private:
  MYSQL* mysql_;
};

struct Options {
  int rows = 100;
  size_t page_kib = 8;
  int latency_ms = 0;
  int chat_latency_ms = -1;  // -1: as latency_ms
  int workers = 1;
  int shards = 1;
  int repeat = 3;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    long value = std::strtol(argv[i + 1], nullptr, 10);
    if (flag == "--rows") {
      o.rows = static_cast<int>(value);
    } else if (flag == "--page-kib") {
      o.page_kib = static_cast<size_t>(value);
    } else if (flag == "--latency-ms") {
      o.latency_ms = static_cast<int>(value);
    } else if (flag == "--chat-latency-ms") {
      o.chat_latency_ms = static_cast<int>(value);
    } else if (flag == "--workers") {
      o.workers = static_cast<int>(value);
    } else if (flag == "--shards") {
      o.shards = static_cast<int>(value);
    } else if (flag == "--repeat") {
      o.repeat = static_cast<int>(value);
    } else {
      Die("usage: batch_bench --rows N [--page-kib K] [--latency-ms L] [--chat-latency-ms C] "
          "[--workers W] [--shards S] [--repeat R]");
    }
  }
  if (o.chat_latency_ms < 0) o.chat_latency_ms = o.latency_ms;
  return o;
}

// What one run took. Waits are summed over the exchanges with each server.
struct Figures {
  int exit_status = -1;
  std::string briefed;
  int chat_requests = 0;
  double wall = 0, page_wait = 0, chat_wait = 0, db_wait = 0, cpu = 0, peak_rss_mib = 0;
  // The figure the target is about: everything but the page server and
  // the chat service, the database included.
  double own() const { return wall - page_wait - chat_wait; }
};

std::vector<const char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<const char*> p;
  for (const auto& s : strings) p.push_back(s.c_str());
  p.push_back(nullptr);
  return p;
}

Figures RunOnce(const Options& o, TimedServer& pages, TimedServer& chat, TimedRelay& db_relay,
                Database& admin) {
  static int runs = 0;
  const std::string db = "batch_bench_" + std::to_string(getpid()) + "_" + std::to_string(runs++);
  admin.Exec("DROP DATABASE IF EXISTS " + db);
  admin.Exec("CREATE DATABASE " + db + " CHARACTER SET utf8mb4");
  admin.Exec("CREATE TABLE " + db +
             ".t_news (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, url VARCHAR(2048) NULL,"
             " content LONGTEXT NULL, brief TEXT NULL, status VARCHAR(32) NULL) CHARSET=utf8mb4");
  std::string insert = "INSERT INTO " + db + ".t_news (id, url, content, status) VALUES ";
  for (int i = 0; i < o.rows; ++i) {
    const std::string id = std::to_string(4001 + i);
    insert += (i ? ",(" : "(") + id + ", 'http://127.0.0.1:" + std::to_string(pages.port()) +
              "/news/" + id + ".html', '短讯', 'Brief')";
  }
  if (o.rows > 0) admin.Exec(insert);

  const std::vector<std::string> env = {
      "DB_HOST=127.0.0.1",
      "DB_PORT=" + std::to_string(db_relay.port()),
      "DB_NAME=" + db,
      "DB_USER=" + Getenv("VELKAN_TEST_DB_USER"),
      "DB_PASS=" + Getenv("VELKAN_TEST_DB_PASS"),
      "OPENAI_BASE_URL=http://127.0.0.1:" + std::to_string(chat.port()) + "/v1",
      "PATH=/usr/bin:/bin"};
  const std::string program = VELKAN_BINARY_DIR "/velkan-sql";
  const std::vector<const char*> argv = Pointers({program});
  pages.Reset();
  chat.Reset();
  db_relay.Reset();

  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  std::vector<pid_t> children;
  for (int shard = 0; shard < o.shards; ++shard) {
    std::vector<std::string> run_env = env;
    run_env.push_back("VELKAN_WORKERS=" + std::to_string(o.workers));
    if (o.shards > 1) {
      run_env.push_back("VELKAN_SHARD=" + std::to_string(shard) + "/" + std::to_string(o.shards));
    }
    const std::vector<const char*> envp = Pointers(run_env);
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      execve(program.c_str(), const_cast<char* const*>(argv.data()),
             const_cast<char* const*>(envp.data()));
      _exit(127);
    }
    children.push_back(pid);
  }
  Figures f;
  f.exit_status = 0;
  auto tv = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  for (pid_t pid : children) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exit_status != 0) f.exit_status = exit_status;
    f.cpu += tv(usage.ru_utime) + tv(usage.ru_stime);
    f.peak_rss_mib = std::max(f.peak_rss_mib, static_cast<double>(usage.ru_maxrss) / 1024);
  }
  f.wall = Seconds(Clock::now() - start);
  f.chat_requests = chat.exchanges();
  f.page_wait = pages.busy_seconds();
  f.chat_wait = chat.busy_seconds();
  f.db_wait = db_relay.busy_seconds();
  f.briefed = admin.One("SELECT COUNT(*) FROM " + db + ".t_news WHERE status = 'Picture'");
  admin.Exec("DROP DATABASE " + db);
  return f;
}

void Print(const char* label, const Figures& f, int rows, bool parallel) {
  const double per = rows > 0 ? 1e3 / rows : 0;
  if (parallel) {
    // The waits overlap: their sum says nothing of the program's own time.
    std::printf(
        "%-7s wall %8.1f ms | waits summed over the rows: page %7.1f  chat %7.1f  db %7.1f ms | "
        "cpu %6.3f ms/row | peak RSS %5.1f MiB | exit %d, briefed %s/%d, chat requests %d\n",
        label, f.wall * 1e3, f.page_wait * 1e3, f.chat_wait * 1e3, f.db_wait * 1e3, f.cpu * per,
        f.peak_rss_mib, f.exit_status, f.briefed.c_str(), rows, f.chat_requests);
    return;
  }
  std::printf(
      "%-7s wall %8.1f ms | waits: page %7.1f  chat %7.1f  db %7.1f ms | own %7.1f ms = %6.3f "
      "ms/row (program alone %6.3f ms/row, cpu %6.3f ms/row) | peak RSS %5.1f MiB | exit %d, "
      "briefed %s/%d, chat requests %d\n",
      label, f.wall * 1e3, f.page_wait * 1e3, f.chat_wait * 1e3, f.db_wait * 1e3, f.own() * 1e3,
      f.own() * per, (f.own() - f.db_wait) * per, f.cpu * per, f.peak_rss_mib, f.exit_status,
      f.briefed.c_str(), rows, f.chat_requests);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  if (Getenv("VELKAN_TEST_DB_HOST").empty()) {
    Die("VELKAN_TEST_DB_* unset (source the env file of scripts/mariadb)");
  }

  const std::string page = PageAnswer(ArticlePage(o.page_kib));
  const auto latency = std::chrono::milliseconds(o.latency_ms);
  TimedServer pages([&](const std::string&) {
    std::this_thread::sleep_for(latency);
    return page;
  });
  const int standin_port = StartStandin(o.chat_latency_ms);
  TimedServer chat([&](const std::string& request) { return Relay(standin_port, request); });
  TimedRelay db_relay(std::stoi(Getenv("VELKAN_TEST_DB_PORT")));

  // The statements of the pass are measured, not the server's query log.
  Database admin;
  const std::string general_log = admin.One("SELECT @@GLOBAL.general_log");
  admin.Exec("SET GLOBAL general_log = OFF");

  std::printf(
      "velkan-sql over %d rows, pages of %zu KiB, latency %d ms on pages and %d ms on chat, "
      "%d worker(s), %d shard(s) at once\n",
      o.rows, o.page_kib, o.latency_ms, o.chat_latency_ms, o.workers, o.shards);
  // With rows in flight at once the waits overlap, and the wall time is
  // the figure.
  const bool parallel = o.workers > 1 || o.shards > 1;
  std::vector<Figures> runs;
  for (int i = 0; i < o.repeat; ++i) {
    runs.push_back(RunOnce(o, pages, chat, db_relay, admin));
    Print(("run " + std::to_string(i + 1)).c_str(), runs.back(), o.rows, parallel);
  }
  std::sort(runs.begin(), runs.end(), [parallel](const Figures& a, const Figures& b) {
    return parallel ? a.wall < b.wall : a.own() < b.own();
  });
  Print("median", runs[runs.size() / 2], o.rows, parallel);
  admin.Exec("SET GLOBAL general_log = " + general_log);
  return 0;
}
