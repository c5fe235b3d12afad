// Whole runs of the programs while something around the pass fails: the
// database going away in the middle, or never answering; a chat service dying
// in the middle of an answer, dropping a reused connection or answering
// beyond the bound; a page server resetting connections; pages near the size
// bound and a very long stored text. In each, no row is lost or corrupted,
// the program ends with the status it should and its console says what
// happened.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "faults/loopback.h"
#include "support/fake_web.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan {
namespace {

using testing::ChatAnswer;
using testing::FakeWeb;
using Table = std::vector<std::vector<std::string>>;

constexpr size_t kMiB = 1 << 20;

using Clock = std::chrono::steady_clock;
// Ample for a run whose every wait on the database is bounded by 2 s.
constexpr auto kFewSeconds = std::chrono::seconds(15);

// `tag`, a space and filler up to `bytes` bytes.
std::string Text(const std::string& tag, size_t bytes) {
  std::string s = tag + " ";
  s.resize(bytes, 'x');
  return s;
}

// The brief the fake service writes: "摘要 " and the prompt's first word.
ChatAnswer BriefOfTag(const std::string& prompt) {
  return {200, "摘要 " + prompt.substr(0, prompt.find(' '))};
}

testing::RunResult RunSql(const testing::TestDbEnv& env, const std::string& db,
                          const std::string& port, const std::string& chat_base_url,
                          std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> program_env = {{"DB_HOST", "127.0.0.1"},
                                                    {"DB_PORT", port},
                                                    {"DB_NAME", db},
                                                    {"DB_USER", env.user},
                                                    {"DB_PASS", env.password},
                                                    {"OPENAI_BASE_URL", chat_base_url},
                                                    {"OPENAI_API_KEY", "sk-fault-test"}};
  program_env.merge(extra);
  auto r = testing::RunProgram(testing::Program("velkan-sql"), {}, program_env, 60);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r;
}

// Inserts rows (id, url, content) waiting for a brief.
void Insert(testing::AdminConnection& admin, const Table& rows) {
  for (const auto& r : rows) {
    admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES (" + r[0] + ", '" + r[1] +
               "', '" + r[2] + "', 'Brief')");
  }
}

Table Summary(testing::AdminConnection& admin) {
  return admin.Rows(
      "SELECT id, status, IFNULL(brief, 'NULL'), LENGTH(content), MD5(content) FROM t_news "
      "ORDER BY id");
}

std::string Md5(testing::AdminConnection& admin, const std::string& text) {
  return admin.Rows("SELECT MD5('" + text + "')")[0][0];
}

TEST(FaultTest, DatabaseGoesAwayInTheMiddleOfAPass) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_db_gone");
  testing::AdminConnection admin(env, db);
  const std::vector<std::string> ids = {"4001", "4002", "4003", "4004"};
  for (const std::string& id : ids) Insert(admin, {{id, "u", Text("R" + id, 2048)}});
  const Table before = Summary(admin);

  testing::TcpRelay relay(std::stoi(env.port));
  FakeWeb web([&relay](const std::string& prompt) {
    if (prompt.starts_with("R4003 ")) relay.Cut();
    return BriefOfTag(prompt);
  });
  auto run = RunSql(env, db, std::to_string(relay.port()), web.ChatBaseUrl());

  // Rows written before the cut stay written; the others keep their waiting
  // status and their text.
  Table after = Summary(admin);
  ASSERT_EQ(after.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(after[i][1], "Picture") << ids[i];
    EXPECT_EQ(after[i][2], "摘要 R" + ids[i]);
  }
  for (int i : {2, 3}) EXPECT_EQ(after[i], before[i]) << ids[i];
  for (const std::string id : {"4003", "4004"}) {
    const std::string finish = "finish " + id + " 摘要 R" + id + "\nsave ";
    EXPECT_NE(run.out.find(finish), std::string::npos) << run.out;
  }

  // The next run, with the server back, takes the rows that were left.
  auto next = RunSql(env, db, env.port, web.ChatBaseUrl());
  EXPECT_NE(next.out.find("loopLen 2 <nil>\n"), std::string::npos) << next.out;
  after = Summary(admin);
  for (int i : {2, 3}) {
    EXPECT_EQ(after[i][1], "Picture") << ids[i];
    EXPECT_EQ(after[i][4], before[i][4]) << "text of " << ids[i];
  }
}

TEST(FaultTest, DatabaseGoesAwayInTheMiddleOfAnOrmPass) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_orm_db_gone");
  testing::AdminConnection admin(env, db);
  for (const std::string id : {"1", "2", "3", "4"}) {
    admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES (" + id + ", 'u', '" +
               Text("R" + id, 600) + "', 'Pending')");
  }
  const Table before = Summary(admin);

  testing::TcpRelay relay(std::stoi(env.port));
  FakeWeb web([&relay](const std::string& prompt) {
    if (prompt.starts_with("R3 ")) relay.Cut();
    return BriefOfTag(prompt);
  });
  auto run = testing::RunProgram(
      testing::Program("velkan-orm"), {},
      {{"VELKAN_ORM_DSN", "velkan:" + env.password + "@tcp(127.0.0.1:" +
                              std::to_string(relay.port()) + ")/" + db + "?charset=utf8"},
       {"OPENAI_BASE_URL", web.ChatBaseUrl()},
       {"OPENAI_API_KEY", "sk-fault-test"}},
      60);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  Table after = Summary(admin);
  ASSERT_EQ(after.size(), 4u);
  for (int i : {0, 1}) EXPECT_EQ(after[i][1], "Activated") << i;
  for (int i : {2, 3}) EXPECT_EQ(after[i], before[i]) << i;
  for (const std::string id : {"3", "4"}) {
    EXPECT_NE(run.out.find("finish " + id + " 摘要 R" + id + " Activated\n"), std::string::npos)
        << run.out;
  }
  // Each failed save has its own line, after the mapper's log entry.
  size_t saves = 0;
  for (size_t at = 0; (at = run.out.find("\nsave ", at)) != std::string::npos; ++at) ++saves;
  EXPECT_EQ(saves, 2u) << run.out;
}

TEST(FaultTest, ChatServiceDiesInTheMiddleOfAnAnswer) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_chat_dies");
  testing::AdminConnection admin(env, db);
  const std::string text = Text("R4001", 2048);
  Insert(admin, {{"4001", "u", text}});
  testing::RawServer chat([](int fd) {
    if (!testing::ReadRequest(fd)) return;
    testing::WriteAll(fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n"
                      "\r\n{\"id\":\"c\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assi");
  });

  auto run = RunSql(env, db, env.port, chat.Url("/v1"));

  EXPECT_NE(run.out.find("ChatCompletion error: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("finish 4001 \n"), std::string::npos) << run.out;
  // No brief was made, so the row is not a candidate again; its text stays.
  Table expected = {{"4001", "Delete", "", "2048", Md5(admin, text)}};
  EXPECT_EQ(Summary(admin), expected);
}

// A service that reads the second request on a kept-alive connection and
// closes it unanswered may have read (and billed) it: the request is not
// sent again on a fresh connection, and its row gets no brief.
TEST(FaultTest, ChatServiceDropsAReusedConnection) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_chat_drops");
  testing::AdminConnection admin(env, db);
  const std::string first = Text("R4001", 2048), second = Text("R4002", 2048);
  Insert(admin, {{"4001", "u", first}, {"4002", "u", second}});
  std::atomic<int> requests{0};
  testing::RawServer chat([&requests](int fd) {
    while (testing::ReadRequest(fd)) {
      if (++requests > 1) return;
      const std::string body = R"({"choices":[{"message":{"content":"摘要"}}]})";
      testing::WriteAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Connection: keep-alive\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  });

  auto run = RunSql(env, db, env.port, chat.Url("/v1"));

  EXPECT_EQ(requests, 2);
  EXPECT_NE(run.out.find("finish 4001 摘要\nChatCompletion error: Post \"" +
                         chat.Url("/v1/chat/completions") +
                         "\": connection closed before an answer came\nfinish 4002 \n"),
            std::string::npos)
      << run.out;
  Table expected = {{"4001", "Picture", "摘要", "2048", Md5(admin, first)},
                    {"4002", "Delete", "", "2048", Md5(admin, second)}};
  EXPECT_EQ(Summary(admin), expected);
}

// An answer beyond VELKAN_CHAT_MAX_BYTES is refused as it arrives; its row
// gets no brief, and the next row is briefed as usual.
TEST(FaultTest, ChatAnswerBeyondTheBound) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_chat_large");
  testing::AdminConnection admin(env, db);
  const std::string first = Text("R4001", 2048), second = Text("R4002", 2048);
  Insert(admin, {{"4001", "u", first}, {"4002", "u", second}});
  FakeWeb web([](const std::string& prompt) {
    if (prompt.starts_with("R4001 ")) return ChatAnswer{200, std::string(4000, 'x')};
    return BriefOfTag(prompt);
  });

  auto run = RunSql(env, db, env.port, web.ChatBaseUrl(), {{"VELKAN_CHAT_MAX_BYTES", "2000"}});

  EXPECT_NE(run.out.find("ChatCompletion error: Post \"" + web.Url("/v1/chat/completions") +
                         "\": answer body larger than VELKAN_CHAT_MAX_BYTES (2000 bytes)\n"
                         "finish 4001 \nfinish 4002 摘要 R4002\n"),
            std::string::npos)
      << run.out;
  Table expected = {{"4001", "Delete", "", "2048", Md5(admin, first)},
                    {"4002", "Picture", "摘要 R4002", "2048", Md5(admin, second)}};
  EXPECT_EQ(Summary(admin), expected);
}

TEST(FaultTest, PageServerResetsConnections) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_page_reset");
  testing::AdminConnection admin(env, db);
  testing::RawServer pages([](int fd) {
    testing::ReadRequest(fd);
    testing::ResetOnClose(fd);
  });
  FakeWeb web(BriefOfTag);
  Insert(admin, {{"4001", pages.Url("/a"), "short"}});

  auto run = RunSql(env, db, env.port, web.ChatBaseUrl());

  EXPECT_NE(run.out.find("get Html false Get \"" + pages.Url("/a") + "\": "), std::string::npos)
      << run.out;
  EXPECT_TRUE(web.Prompts().empty());
  Table expected = {{"4001", "Delete", "NULL", "5", Md5(admin, "short")}};
  EXPECT_EQ(Summary(admin), expected);
}

// A page of 30 MiB is read; one of 40 MiB is over the 32 MiB bound and
// refused, its row keeping its text.
TEST(FaultTest, PagesAroundTheSizeBound) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_page_size");
  testing::AdminConnection admin(env, db);
  FakeWeb web(BriefOfTag);
  auto page = [](const std::string& tag, size_t bytes) {
    std::string html = testing::PageWithText(Text(tag, 2048));
    html += "<!--";
    html.resize(bytes - 3, '-');
    return html + "-->";
  };
  web.AddPage("/30", page("R4001", 30 * kMiB));
  web.AddPage("/40", page("R4002", 40 * kMiB));
  Insert(admin, {{"4001", web.Url("/30"), "short"}, {"4002", web.Url("/40"), "short"}});

  auto run = RunSql(env, db, env.port, web.ChatBaseUrl());

  EXPECT_NE(run.out.find("finish 4001 摘要 R4001\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("get Html false Get \"" + web.Url("/40") +
                         "\": response body larger than VELKAN_FETCH_MAX_BYTES (33554432 bytes)"),
            std::string::npos)
      << run.out;
  Table expected = {
      {"4001", "Picture", "摘要 R4001", "2048", Md5(admin, Text("R4001", 2048))},
      {"4002", "Delete", "NULL", "5", Md5(admin, "short")},
  };
  EXPECT_EQ(Summary(admin), expected);
}

TEST(FaultTest, StoredTextOf16MiB) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_long_text");
  {
    // The server's default packet bound (16 MiB) is too small to insert it.
    testing::AdminConnection setup(env, db);
    setup.Exec("SET GLOBAL max_allowed_packet = 64 * 1024 * 1024");
  }
  testing::AdminConnection admin(env, db);
  const std::string text = Text("R4001", 16 * kMiB);
  Insert(admin, {{"4001", "u", text}});
  FakeWeb web(BriefOfTag);

  auto run = RunSql(env, db, env.port, web.ChatBaseUrl());

  EXPECT_NE(run.out.find("loopLen 1 <nil>\nfinish 4001 摘要 R4001\n"), std::string::npos)
      << run.out.substr(0, 2000);
  ASSERT_EQ(web.Prompts().size(), 1u);
  EXPECT_TRUE(web.Prompts()[0].starts_with(text));
  Table expected = {{"4001", "Picture", "摘要 R4001", std::to_string(16 * kMiB), Md5(admin, text)}};
  EXPECT_EQ(Summary(admin), expected);
}

// A server that takes the connection and never says a word, with
// VELKAN_DB_TIMEOUT=2: each program ends within seconds, the way it ends
// when the server cannot be reached.
TEST(FaultTest, ServerThatNeverAnswersEndsBothPrograms) {
  testing::Listener silent;  // connections wait in its backlog, unanswered
  const std::string port = std::to_string(silent.port());

  auto start = Clock::now();
  auto sql = testing::RunProgram(testing::Program("velkan-sql"), {},
                                 {{"DB_HOST", "127.0.0.1"},
                                  {"DB_PORT", port},
                                  {"DB_NAME", "news"},
                                  {"DB_USER", "velkan"},
                                  {"VELKAN_DB_TIMEOUT", "2"}},
                                 60);
  EXPECT_LT(Clock::now() - start, kFewSeconds);
  EXPECT_EQ(sql.exit_status, 0) << sql.err;
  EXPECT_TRUE(
      std::regex_search(sql.out, std::regex("WARNING \\[connect\\.cc:\\d+\\] dbPing err:.")))
      << sql.out;
  std::smatch loop_len;
  ASSERT_TRUE(std::regex_search(sql.out, loop_len, std::regex("\nloopLen 0 (.+)\n$"))) << sql.out;
  EXPECT_NE(loop_len[1], "<nil>");

  start = Clock::now();
  auto orm = testing::RunProgram(
      testing::Program("velkan-orm"), {},
      {{"VELKAN_ORM_DSN", "velkan@tcp(127.0.0.1:" + port + ")/news?charset=utf8"},
       {"VELKAN_DB_TIMEOUT", "2"}},
      60);
  EXPECT_LT(Clock::now() - start, kFewSeconds);
  EXPECT_EQ(orm.exit_status, 1);
  EXPECT_NE(orm.out.find("failed to initialize database, got error "), std::string::npos)
      << orm.out;
  EXPECT_NE(orm.err, "");
}

// The server hangs while the second of three rows is briefed. Back within
// the bound, it finishes every row; gone for longer, each statement that
// waits on it fails on its own after the bound, the pass goes on, and the
// rows it could not save wait for the next run as they were.
TEST(FaultTest, ServerHangsInTheMiddleOfAPass) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  struct Case {
    std::string program;
    std::vector<std::string> ids;
    std::string waiting, done;  // status words
    bool comes_back;
  };
  const std::vector<std::string> sql_ids = {"4001", "4002", "4003"}, orm_ids = {"1", "2", "3"};
  const Case cases[] = {
      {"velkan-sql", sql_ids, "Brief", "Picture", false},
      {"velkan-sql", sql_ids, "Brief", "Picture", true},
      {"velkan-orm", orm_ids, "Pending", "Activated", false},
      {"velkan-orm", orm_ids, "Pending", "Activated", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.comes_back ? ", comes back" : ", stays away"));
    std::string db = testing::CreateNewsDatabase(env, "fault_db_hangs");
    testing::AdminConnection admin(env, db);
    for (const std::string& id : c.ids) {
      admin.Exec("INSERT INTO t_news (id, url, content, status) VALUES (" + id + ", 'u', '" +
                 Text("R" + id, 2048) + "', '" + c.waiting + "')");
    }
    const Table before = Summary(admin);

    testing::TcpRelay relay(std::stoi(env.port));
    std::thread resume;
    FakeWeb web([&](const std::string& prompt) {
      if (prompt.starts_with("R" + c.ids[1] + " ")) {
        relay.Pause();
        if (c.comes_back) {
          resume = std::thread([&relay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            relay.Resume();
          });
        }
      }
      return BriefOfTag(prompt);
    });
    const std::string port = std::to_string(relay.port());
    std::map<std::string, std::string> program_env = {
        {"DB_HOST", "127.0.0.1"},
        {"DB_PORT", port},
        {"DB_NAME", db},
        {"DB_USER", env.user},
        {"DB_PASS", env.password},
        {"VELKAN_ORM_DSN",
         env.user + ":" + env.password + "@tcp(127.0.0.1:" + port + ")/" + db + "?charset=utf8"},
        {"OPENAI_BASE_URL", web.ChatBaseUrl()},
        {"OPENAI_API_KEY", "sk-fault-test"},
        {"VELKAN_DB_TIMEOUT", c.comes_back ? "10" : "2"}};
    auto start = Clock::now();
    auto run = testing::RunProgram(testing::Program(c.program), {}, program_env, 60);
    auto took = Clock::now() - start;
    if (resume.joinable()) resume.join();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    size_t saves = 0;
    for (size_t at = 0; (at = run.out.find("\nsave ", at)) != std::string::npos; ++at) ++saves;
    Table after = Summary(admin);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0][1], c.done);
    if (c.comes_back) {
      EXPECT_EQ(saves, 0u) << run.out;
      for (int i : {1, 2}) EXPECT_EQ(after[i][1], c.done) << c.ids[i];
    } else {
      EXPECT_LT(took, kFewSeconds + std::chrono::seconds(10));
      EXPECT_EQ(saves, 2u) << run.out;
      for (int i : {1, 2}) EXPECT_EQ(after[i], before[i]) << c.ids[i];
    }
  }
}

// The server hangs while eight workers wait for their briefs and stays
// away: the workers wait out the bound side by side, not one after the
// other, each reports its own failed save with its row, and every row
// waits for the next run as it was.
TEST(FaultWorkersTest, WorkersWaitOutAHungServerAtOnce) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  constexpr int kRows = 8;
  std::string db = testing::CreateNewsDatabase(env, "fault_db_hangs_workers");
  testing::AdminConnection admin(env, db);
  for (int i = 1; i <= kRows; ++i) {
    const std::string id = std::to_string(4000 + i);
    Insert(admin, {{id, "u", Text("R" + id, 2048)}});
  }
  const Table before = Summary(admin);

  testing::TcpRelay relay(std::stoi(env.port));
  FakeWeb web([&relay](const std::string& prompt) {
    relay.Pause();  // before any brief is answered, so before any save
    return BriefOfTag(prompt);
  });
  const auto start = Clock::now();
  auto run = RunSql(env, db, std::to_string(relay.port()), web.ChatBaseUrl(),
                    {{"VELKAN_WORKERS", std::to_string(kRows)}, {"VELKAN_DB_TIMEOUT", "2"}});
  const auto took = Clock::now() - start;
  relay.Resume();

  // One after the other, the saves alone would wait 8 times the bound.
  EXPECT_LT(took, std::chrono::seconds(12)) << run.out;
  for (int i = 1; i <= kRows; ++i) {
    const std::string id = std::to_string(4000 + i);
    EXPECT_NE(run.out.find("finish " + id + " 摘要 R" + id + "\nsave "), std::string::npos)
        << run.out;
  }
  EXPECT_EQ(Summary(admin), before);
}

// With a bound above 30 s, an address that never takes the connection is
// given up on after 30 s, while a server that takes it and then stays
// silent for longer than that is still waited for.
TEST(FaultTest, ConnectIsGivenUpOnAfterThirtySecondsAPausedServerIsWaitedFor) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "fault_paused_long");
  auto run_orm = [&](int port) {
    auto start = Clock::now();
    auto run = testing::RunProgram(
        testing::Program("velkan-orm"), {},
        {{"VELKAN_ORM_DSN", env.user + ":" + env.password + "@tcp(127.0.0.1:" +
                                std::to_string(port) + ")/" + db + "?charset=utf8"},
         {"VELKAN_DB_TIMEOUT", "45"}},
        90);
    return std::make_pair(run, Clock::now() - start);
  };

  // A listener whose backlog is full: the kernel drops further connects.
  int full = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&addr), size), 0);
  ASSERT_EQ(listen(full, 0), 0);
  getsockname(full, reinterpret_cast<sockaddr*>(&addr), &size);
  std::vector<int> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    connect(queued.back(), reinterpret_cast<sockaddr*>(&addr), size);
  }
  auto never_connects = std::async(std::launch::async, run_orm, ntohs(addr.sin_port));

  testing::TcpRelay relay(std::stoi(env.port));
  relay.Pause();
  std::thread resume([&relay] {
    std::this_thread::sleep_for(std::chrono::seconds(33));
    relay.Resume();
  });
  auto [paused, paused_took] = run_orm(relay.port());
  resume.join();
  EXPECT_EQ(paused.exit_status, 0) << paused.out << paused.err;
  EXPECT_GE(paused_took, std::chrono::seconds(33));

  auto [refused, refused_took] = never_connects.get();
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.out.find("failed to initialize database"), std::string::npos) << refused.out;
  EXPECT_GE(refused_took, std::chrono::seconds(29));
  EXPECT_LT(refused_took, std::chrono::seconds(40));
  for (int fd : queued) close(fd);
  close(full);
}

}  // namespace
}  // namespace velkan
