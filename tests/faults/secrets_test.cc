// Both programs, given recognisable secrets in DB_PASS, OPENAI_API_KEY and
// the password of VELKAN_ORM_DSN, through every way a run can fail: none of
// the secrets (nor the test server's real password) may reach standard
// output or standard error.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults/loopback.h"
#include "support/fake_web.h"
#include "support/free_port.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan {
namespace {

using testing::ChatAnswer;
using testing::FakeWeb;
using Env = std::map<std::string, std::string>;

// Each value is distinctive enough not to turn up in normal output by chance, and each differs
// from the others, so a match names the secret that got out.
const std::string kDbPass = "dbpass-Qx7-secret";
const std::string kKey = "sk-Qx7-secret-key";
const std::string kOrmPass = "ormpass-Qx7-secret";

// What a case may point the program at.
struct World {
  // The references point at objects local to one pass of the test loop, so a World must not be
  // kept beyond that pass.
  const testing::TestDbEnv& db;
  std::string database;
  FakeWeb& web;
  testing::TcpRelay& relay;
  // A string, not a number, because the cases splice it into addresses and environment values.
  std::string unused_port;
};

std::string OrmDsn(const std::string& password, const std::string& port,
                   const std::string& database, const std::string& params = "charset=utf8") {
  return "velkan:" + password + "@tcp(127.0.0.1:" + port + ")/" + database + "?" + params;
}

// The environment is a function because the relay's port and the database's name are known only
// once the test has built the World for that case.
struct Case {
  std::string name;
  std::string program;
  // The environment besides the secrets, which every case carries.
  std::function<Env(const World&)> env;
};

// velkan-sql reaching the database through the relay with its real password.
Env SqlThrough(const World& w, Env more = {}) {
  // The defaults describe a working set-up with the real password, so a case changes just the
  // setting that is to fail and the run gets as far as that setting.
  Env env = {{"DB_HOST", "127.0.0.1"},   {"DB_PORT", std::to_string(w.relay.port())},
             {"DB_NAME", w.database},    {"DB_USER", w.db.user},
             {"DB_PASS", w.db.password}, {"OPENAI_BASE_URL", w.web.ChatBaseUrl()}};
  // Assignment replaces a default of the same name; insert() would keep the default and the case
  // would lose its fault.
  for (auto& [k, v] : more) env[k] = v;
  return env;
}

Env OrmThrough(const World& w, Env more = {}) {
  // The password is buried inside the connection string, so a case that needs another password has
  // to rebuild the whole string instead of overriding one variable.
  Env env = {{"VELKAN_ORM_DSN", OrmDsn(w.db.password, std::to_string(w.relay.port()), w.database)},
             {"OPENAI_BASE_URL", w.web.ChatBaseUrl()}};
  for (auto& [k, v] : more) env[k] = v;
  return env;
}

const std::vector<Case>& Cases() {
  // Built on the first call and deliberately never freed, so the references handed out stay valid
  // until the process ends.
  static const auto* cases = new std::vector<Case>{
      {"sql: database unreachable", "velkan-sql",
       [](const World& w) {
         return SqlThrough(w, {{"DB_PORT", w.unused_port}, {"DB_PASS", kDbPass}});
       }},
      {"sql: wrong password", "velkan-sql",
       [](const World& w) {
         return SqlThrough(w, {{"DB_PASS", kDbPass}});
       }},
      {"sql: bad port setting", "velkan-sql",
       [](const World& w) {
         // The port has a letter o where a zero would be, so it is not a number.
         return SqlThrough(w, {{"DB_PORT", "33o6"}, {"DB_PASS", kDbPass}});
       }},
      {"sql: bad chat setting", "velkan-sql",
       [](const World& w) {
         // DB_PASS is left alone here, so the secret at stake in the database settings is the test
         // server's real password.
         return SqlThrough(w, {{"VELKAN_CHAT_TIMEOUT", "soon"}});
       }},
      {"sql: bad fetch setting", "velkan-sql",
       [](const World& w) {
         return SqlThrough(w, {{"VELKAN_FETCH_MAX_BYTES", "-1"}});
       }},
      {"sql: chat address malformed", "velkan-sql",
       [](const World& w) {
         // The bracket that opens the IPv6 host is never closed.
         return SqlThrough(w, {{"OPENAI_BASE_URL", "http://[::1/v1"}});
       }},
      {"sql: chat unreachable", "velkan-sql",
       [](const World& w) {
         return SqlThrough(w, {{"OPENAI_BASE_URL", "http://127.0.0.1:" + w.unused_port + "/v1"}});
       }},
      {"sql: chat refuses the key, pages fail, database goes away", "velkan-sql",
       [](const World& w) { return SqlThrough(w); }},
      {"orm: database unreachable", "velkan-orm",
       [](const World& w) {
         return OrmThrough(w, {{"VELKAN_ORM_DSN", OrmDsn(kOrmPass, w.unused_port, w.database)}});
       }},
      {"orm: wrong password", "velkan-orm",
       [](const World& w) {
         return OrmThrough(
             w, {{"VELKAN_ORM_DSN", OrmDsn(kOrmPass, std::to_string(w.relay.port()), w.database)}});
       }},
      {"orm: malformed connection string", "velkan-orm",
       [](const World& w) {
         // The parenthesis after the port is missing, so the password stands in a string that
         // cannot be split into its parts in the normal way.
         return OrmThrough(w, {{"VELKAN_ORM_DSN", "velkan:" + kOrmPass + "@tcp(127.0.0.1:" +
                                                      w.db.port + "/" + w.database}});
       }},
      {"orm: unknown parameter", "velkan-orm",
       [](const World& w) {
         // These parameters take the place of the default charset=utf8; they are not added to it.
         return OrmThrough(
             w, {{"VELKAN_ORM_DSN", OrmDsn(kOrmPass, w.db.port, w.database, "timeout=5s")}});
       }},
      {"orm: bad fetch setting", "velkan-orm",
       [](const World& w) {
         return OrmThrough(w, {{"VELKAN_FETCH_TIMEOUT", "0"}});
       }},
      {"orm: chat unreachable", "velkan-orm",
       [](const World& w) {
         return OrmThrough(w, {{"OPENAI_BASE_URL", "http://127.0.0.1:" + w.unused_port + "/v1"}});
       }},
      {"orm: chat refuses the key, pages fail, database goes away", "velkan-orm",
       [](const World& w) { return OrmThrough(w); }},
  };
  return *cases;
}

TEST(SecretsTest, NoFailureShowsASecret) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::string database = testing::CreateNewsDatabase(db, "secrets");
    testing::AdminConnection admin(db, database);
    // Rows for both programs: one whose page fails, then long ones that go
    // to the chat service, which refuses the key; the database goes away at
    // the third prompt.
    std::string text = "R" + std::string(2048, 'x');
    // Both statuses get three long rows, enough for a third prompt even when each row is sent only
    // once.
    admin.Exec(
        "INSERT INTO t_news (id, url, content, status) VALUES "
        "(4001, 'http://127.0.0.1:9/gone', 'short', 'Brief'),"
        "(4002, 'u', '" +
        text + "', 'Brief'), (4003, 'u', '" + text +
        "', 'Brief'),"
        "(4004, 'u', '" +
        text +
        "', 'Brief'),"
        "(1, 'http://127.0.0.1:9/gone', 'short', 'Pending'),"
        "(2, 'u', '" +
        text + "', 'Pending'), (3, 'u', '" + text +
        "', 'Pending'),"
        "(5, 'u', '" +
        text + "', 'Pending')");
    testing::TcpRelay relay(std::stoi(db.port));
    // The counter and the relay are declared before the web server whose handler refers to them,
    // so they are destroyed after it.
    int prompts = 0;
    FakeWeb web([&](const std::string&) {
      // The cut comes before the answer is returned, so the database connection is already reset
      // when the program learns of its third refusal.
      if (++prompts == 3) relay.Cut();
      return ChatAnswer{401, "Incorrect API key provided"};
    });
    World world{db, database, web, relay, std::to_string(testing::UnusedPort())};

    Env env = c.env(world);
    // Unlike the overrides above, insert() leaves existing keys alone: what the case chose wins,
    // and only absent secrets are filled in. A velkan-sql case thus also carries the
    // VELKAN_ORM_DSN it was not given.
    env.insert({{"DB_PASS", kDbPass},
                {"OPENAI_API_KEY", kKey},
                {"VELKAN_ORM_DSN", OrmDsn(kOrmPass, db.port, database)}});
    auto r = testing::RunProgram(testing::Program(c.program), {}, env, 60);
    // A program that printed nothing would pass the searches below without proving anything.
    EXPECT_NE(r.out + r.err, "");
    for (const std::string& secret : {kDbPass, kKey, kOrmPass, db.password}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " in\n" << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace velkan
