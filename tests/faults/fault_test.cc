// Whole runs of the programs while something around the pass fails: the database
// going away in the middle, a chat service dying in the middle of an answer,
// a page server resetting connections, pages near the size bound and a very
// long stored text. In each, no row is lost or corrupted, the program ends
// with status 0 and its console says what happened.
#include <gtest/gtest.h>

#include <map>
#include <string>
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

}  // namespace
}  // namespace velkan
