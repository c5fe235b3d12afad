// Runs build/velkan-sql against the private MariaDB server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "db/test_dsn.h"
#include "support/free_port.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan {
namespace {

using Env = std::map<std::string, std::string>;

// Gives a complete set of settings for the private server. A test that needs a bad value
// overwrites single keys of the returned map, so everything else stays valid.
Env DbEnv(const testing::TestDbEnv& env, const std::string& db) {
  return {{"DB_HOST", env.host}, {"DB_PORT", env.port},     {"DB_NAME", db},
          {"DB_USER", env.user}, {"DB_PASS", env.password}, {"CLOUDSQL_CONNECTION_NAME", ""}};
}

// A closing newline adds no element, but an empty line in the middle is kept as "", which is why
// the expected lists hold "" entries.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Checks `lines` against patterns; a log line's time and level prefix is
// written as LOG(level, file).
void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
                 const std::string& out) {
  // ASSERT leaves only this function, which keeps the loop from reading past the end of
  // `patterns`; the calling test carries on with its later checks.
  ASSERT_EQ(lines.size(), patterns.size()) << out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // regex_match needs the whole line to fit, so patterns carry no anchors, and literal text with
    // special characters has to go through Escaped first.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": " << lines[i] << "\n  pattern: " << patterns[i];
  }
}

// The result is a regular expression, not plain text: Log("INFO", "connect.cc") ends in a part
// that fits "INFO [connect.cc:42] ". Any source line number is accepted, so moving code inside the
// logged file breaks no test.
std::string Log(const std::string& level, const std::string& file) {
  return R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )" + level + R"( \[)" + file + R"(:\d+\] )";
}

std::string Escaped(const std::string& s) {
  // In the replacement, $& stands for the matched character and the backslash before it is
  // literal, so "id > ?" becomes "id > \?".
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The secret must not be empty, since an empty string is found at position 0 and both checks would
// fail.
void ExpectNoSecret(const testing::RunResult& r, const std::string& secret) {
  EXPECT_EQ(r.out.find(secret), std::string::npos);
  EXPECT_EQ(r.err.find(secret), std::string::npos);
}

TEST(SqlProgramTest, SelectsTheWaitingRows) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "sql_run");
  testing::AdminConnection admin(env, db);
  // Only 4001, 4005 and 4010 qualify: 3990 and 4000 are not above 4000, and 4002 has another
  // status. The three cover short, NULL and empty content. The url 'u' has no scheme, so each
  // fetch fails without any web server.
  admin.Exec(
      "INSERT INTO t_news (id, url, content, status) VALUES"
      " (3990, 'u', 'c', 'Brief'), (4000, 'u', 'c', 'Brief'), (4001, 'u', 'c', 'Brief'),"
      " (4002, 'u', 'c', 'Picture'), (4005, 'u', NULL, 'Brief'), (4010, 'u', '', 'Brief')");
  // Taken after the admin connection has opened and seeded the table, so that its own Connect
  // entry for this database is not counted with the program's.
  uint64_t offset = testing::GeneralLogSize(env);
  auto r = testing::RunProgram(testing::Program("velkan-sql"), {}, DbEnv(env, db));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The first log message spans five lines, the last one empty. Each row then gives two lines, the
  // fetch error and "finish", whose trailing space comes before an empty brief.
  ExpectLines(
      Lines(r.out),
      {Log("INFO", "connect.cc") + "dbTcpHost:127\\.0\\.0\\.1", " dbPort:" + env.port,
       " dbName:" + db, " dbuser:" + env.user, "", Log("WARNING", "connect.cc") + "dbPing succ",
       "loopLen 3 <nil>", Escaped(R"(get Html false Get "u": unsupported protocol scheme "")"),
       "finish 4001 ", Escaped(R"(get Html false Get "u": unsupported protocol scheme "")"),
       "finish 4005 ", Escaped(R"(get Html false Get "u": unsupported protocol scheme "")"),
       "finish 4010 "},
      r.out);
  ExpectNoSecret(r, env.password);

  // What the server received: the select with its values bound, then the
  // updates, and a connection of its own for the check, the select and
  // each update, each closed.
  std::set<int64_t> connections;
  std::vector<std::string> statements;
  int quits = 0;
  for (const auto& e : testing::GeneralLogSince(env, offset)) {
    if (e.command == "Connect" && e.argument.find(" on " + db) != std::string::npos) {
      connections.insert(e.connection);
    }
    // The log mixes all sessions. A connection's Connect entry precedes its other entries, so one
    // pass is enough to keep just the program's own.
    if (!connections.count(e.connection)) continue;
    if (e.command == "Quit") ++quits;
    if (e.command == "Prepare" || e.command == "Execute") {
      statements.push_back(e.command + ": " + e.argument);
    }
  }
  // One for the check, one for the select and three for the updates.
  EXPECT_EQ(connections.size(), 5u);
  EXPECT_EQ(quits, 5);
  // Compared in order, so this also pins that rows are handled by ascending id and that each
  // update is prepared again on its own connection.
  EXPECT_EQ(statements,
            (std::vector<std::string>{
                "Prepare: SELECT id,content,url FROM t_news  where `status`=? and id > ? ORDER BY "
                "id asc limit ?,?",
                "Execute: SELECT id,content,url FROM t_news  where `status`='Brief' and id > 4000 "
                "ORDER BY id asc limit 0,100",
                "Prepare: update t_news set status = ? where id = ?",
                "Execute: update t_news set status = 'Delete' where id = 4001",
                "Prepare: update t_news set status = ? where id = ?",
                "Execute: update t_news set status = 'Delete' where id = 4005",
                "Prepare: update t_news set status = ? where id = ?",
                "Execute: update t_news set status = 'Delete' where id = 4010"}));
}

TEST(SqlProgramTest, BatchIsAtMostOneHundredRows) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "sql_hundred");
  testing::AdminConnection admin(env, db);
  // seq_3901_to_4150 is a virtual table of MariaDB's Sequence engine with 250 rows. Of these, 150
  // lie above 4000, so a full batch takes 4001 to 4100 and leaves 50 waiting.
  admin.Exec("INSERT INTO t_news (id, status) SELECT seq, 'Brief' FROM seq_3901_to_4150");
  auto r = testing::RunProgram(testing::Program("velkan-sql"), {}, DbEnv(env, db));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("\nloopLen 100 <nil>\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nfinish 4100 \n")) << r.out;
  EXPECT_EQ(admin.Rows("SELECT COUNT(*) FROM t_news WHERE status = 'Delete'"),
            (std::vector<std::vector<std::string>>{{"100"}}));
}

// A password full of the separators of the connection string still logs in.
TEST(SqlProgramTest, PasswordWithSeparators) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "sql_odd");
  // Accounts belong to the whole server, not to one database, so the process id keeps test
  // processes running at the same time from creating the same user.
  const std::string user = "odd" + std::to_string(getpid());
  const std::string pass = "p@ss/w?rd(x):y@z";
  testing::AdminConnection admin(env);
  // The password goes into a quoted SQL literal as it is, so it must not contain a single quote or
  // a backslash.
  admin.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + pass + "'; GRANT ALL ON `" + db +
             "`.* TO '" + user + "'@'%'");
  Env e = DbEnv(env, db);
  e["DB_USER"] = user;
  e["DB_PASS"] = pass;
  auto r = testing::RunProgram(testing::Program("velkan-sql"), {}, e);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("] dbPing succ\n"), std::string::npos) << r.out;
  // The table has no rows, so the count is 0 either way; it is "<nil>" in place of an error that
  // shows the select ran under the odd login.
  EXPECT_TRUE(r.out.ends_with("\nloopLen 0 <nil>\n")) << r.out;
  ExpectNoSecret(r, pass);
}

// The server cannot be reached or refuses the login: start-up goes on, the
// select fails, and the process still ends normally.
TEST(SqlProgramTest, ServerUnreachableOrLoginRefused) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "sql_down");
  const std::string wrong = "wr0ng-" + env.password.substr(0, 4) + "-x";
  // The "refused" pattern spells out the user velkan, so it fits only while the test server's
  // settings use that name.
  struct Case {
    std::string name;
    Env env;
    std::string error;  // a pattern
  } cases[] = {
      {"unreachable", DbEnv(env, db), R"(Can't connect to server on '127\.0\.0\.1' \(\d+\))"},
      {"refused", DbEnv(env, db),
       R"(Error 1045 \(28000\): Access denied for user 'velkan'@'[^']*' \(using password: YES\))"},
  };
  // Both cases start from working settings and get exactly one wrong value each, so the expected
  // error can come only from that value.
  cases[0].env["DB_PORT"] = std::to_string(testing::UnusedPort());
  cases[1].env["DB_PASS"] = wrong;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::RunProgram(testing::Program("velkan-sql"), {}, c.env);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The same error has to appear three times: from the ping, from the failed select together
    // with its SQL, and on the "loopLen" line where a good run prints "<nil>". `error` is already
    // a pattern and is not escaped again.
    ExpectLines(Lines(r.out),
                {Log("INFO", "connect.cc") + "dbTcpHost:127\\.0\\.0\\.1",
                 " dbPort:" + c.env.at("DB_PORT"), " dbName:" + db, " dbuser:" + env.user, "",
                 Log("WARNING", "connect.cc") + "dbPing err:" + c.error,
                 Log("INFO", "query.cc") + "getData" + c.error +
                     Escaped("SELECT id,content,url FROM t_news  where `status`=? and id > ? "
                             "ORDER BY id asc limit ?,?"),
                 "loopLen 0 " + c.error},
                r.out);
    ExpectNoSecret(r, env.password);
    ExpectNoSecret(r, wrong);
  }
}

TEST(SqlProgramTest, FatalStops) {
  // No database is created here, because every case has to stop before a connection is made; the
  // name "news" is just a filler.
  auto env = VELKAN_REQUIRE_TEST_DB();
  const std::string pass = "s3cr3t/p@ss(word)";
  Env bad_port = DbEnv(env, "news");
  // The letter o makes this no number, so the connection string is rejected while being parsed.
  bad_port["DB_PORT"] = "33o6";
  bad_port["DB_PASS"] = pass;
  // Bad fetch and chat settings stop the program before the database is opened.
  Env fetch_timeout = DbEnv(env, "news");
  // The three bad settings differ in kind: 0 is a number below the minimum, "soon" is no number,
  // and "2.5" is a number but not a whole one.
  fetch_timeout["VELKAN_FETCH_TIMEOUT"] = "0";
  Env chat_timeout = DbEnv(env, "news");
  chat_timeout["VELKAN_CHAT_TIMEOUT"] = "soon";
  Env db_timeout = DbEnv(env, "news");
  db_timeout["VELKAN_DB_TIMEOUT"] = "2.5";
  struct Case {
    Env env;
    std::string out_tail;  // a pattern for the end of standard output ("^": nothing at all)
    std::string err;
  } cases[] = {
      {bad_port,
       Log("INFO", "connect.cc") +
           "init_sql open pool: invalid DSN: the tcp port is not a number from 0 to 65535\n",
       "init db erroropen pool: invalid DSN: the tcp port is not a number from 0 to 65535\n"},
      {fetch_timeout, "^",
       "VELKAN_FETCH_TIMEOUT: want a whole number from 1 to 2000000, got \"0\"\n"},
      {chat_timeout, "^",
       "VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got \"soon\"\n"},
      {db_timeout, "^", "VELKAN_DB_TIMEOUT: want a whole number from 1 to 2000000, got \"2.5\"\n"},
  };
  for (const auto& c : cases) {
    auto r = testing::RunProgram(testing::Program("velkan-sql"), {}, c.env);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("dbPing"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("loopLen"), std::string::npos) << r.out;
    if (!c.out_tail.empty()) {
      // The added "$" ties the pattern to the end of the output, so the bad port case may print
      // other lines first, while "^" becomes "^$" and accepts only empty output.
      EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out_tail + "$"))) << r.out;
    }
    ExpectNoSecret(r, pass);
    ExpectNoSecret(r, env.password);
  }
}

}  // namespace
}  // namespace velkan
