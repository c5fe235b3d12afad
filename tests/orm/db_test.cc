/*
 * Checks the mapper's opening, Find and Save against a live MariaDB server. Most tests build a
 * Mapper on a fresh database, seed t_news through its admin connection, make one call and compare
 * up to three views: the rows in the table, the statements in the server's log and the entries
 * that the mapper wrote. Statements() returns only what came since the previous call, so a test
 * calls it once after seeding to drop the statements of the opening. The captured log is never
 * reset and covers the mapper's whole life.
 */
#include "orm/db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "db/test_dsn.h"
#include "model/t_news.h"
#include "orm/capture.h"
#include "orm/server_log.h"
#include "support/free_port.h"
#include "support/test_db.h"

namespace velkan::orm {
namespace {

using model::TNew;
using testing::AdminConnection;
using testing::TestDbEnv;

// The charset named here is what the first open test expects to see sent as "SET NAMES utf8".
std::string Dsn(const TestDbEnv& env, const std::string& database) {
  return db::TestDsn(env, database, "charset=utf8");
}

// The mapper opened on a fresh news database, with its log captured and the
// statements that its connection sent readable from the server's log.
class Mapper {
 public:
  // Opens the mapper last, when the server log reader already exists, so the statements of the
  // opening can be read too. A gtest ASSERT cannot be used in a constructor; after a failed open
  // the test goes on, and db() must not be used because db_ is then null.
  explicit Mapper(const TestDbEnv& env)
      : database_(testing::CreateNewsDatabase(env, "orm")),
        admin_(env, database_),
        server_log_(env, database_) {
    auto [db, err] = DB::Open(Dsn(env, database_), Logger(log_.file()));
    EXPECT_FALSE(err) << err.message();
    db_ = std::move(db);
  }

  DB& db() { return *db_; }
  AdminConnection& admin() { return admin_; }
  // The whole log so far without colours. Reading does not clear it, unlike Statements().
  std::string log() { return Plain(log_.text()); }

  // What the mapper's connection sent since the last call (since the
  // opening, the first time).
  std::vector<std::string> Statements() { return server_log_.Statements(); }
  // How many connections the mapper has made, as of the last Statements().
  int connects() const { return server_log_.connects(); }

  // The rows of t_news as id, url, brief, status, content; NULL as "NULL".
  std::vector<std::vector<std::string>> Table() {
    return admin_.Rows("SELECT id, url, brief, status, content FROM t_news ORDER BY id");
  }

 private:
  // The order of these members matters. admin_ and server_log_ are built from database_, and db_
  // writes to the stream of log_. Since members are destroyed in reverse, db_ goes before the
  // stream that its logger points to.
  std::string database_;
  AdminConnection admin_;
  ServerLog server_log_;
  Captured log_;
  std::unique_ptr<DB> db_;
};

TEST(OrmOpenTest, SwitchesToUtf8AndAsksForTheVersion) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  EXPECT_NE(m.db().version().find("MariaDB"), std::string::npos) << m.db().version();
  // The list is compared as a whole, so one more statement during the opening would fail the test.
  std::vector<std::string> want = {"Query SET NAMES utf8", "Prepare SELECT VERSION()",
                                   "Execute SELECT VERSION()"};
  EXPECT_EQ(m.Statements(), want);
  EXPECT_EQ(m.log(), "");
}

// Each way of failing must return an error and no DB, and write one message to the log that
// matches the returned error. Both texts are then searched for the password.
TEST(OrmOpenTest, FailureIsLoggedWithoutThePassword) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  const std::string secret = "pw-Xq7-never-shown";
  std::string closed_port = std::to_string(testing::UnusedPort());
  struct Case {
    std::string dsn;
    std::string want;  // in the error
  };
  // In order: a port where nothing listens, a wrong password on the real server, a database that
  // does not exist, and a connection string whose address has no closing parenthesis.
  const Case cases[] = {
      {env.user + ":" + secret + "@tcp(127.0.0.1:" + closed_port + ")/rental?charset=utf8",
       "Can't connect"},
      {env.user + ":" + secret + "@tcp(" + env.host + ":" + env.port + ")/mysql?charset=utf8",
       "Access denied"},
      {Dsn(env, "no_such_database_here"), "Unknown database"},
      {"root:" + secret + "@tcp(127.0.0.1:" + closed_port + "/rental", ""},
  };
  for (const Case& c : cases) {
    Captured log;
    auto [db, err] = DB::Open(c.dsn, Logger(log.file()));
    ASSERT_TRUE(err) << c.dsn;
    EXPECT_EQ(db, nullptr);
    EXPECT_NE(err.message().find(c.want), std::string::npos) << err.message();
    std::string entry = Plain(log.text());
    EXPECT_NE(entry.find("[error] failed to initialize database, got error " + err.message()),
              std::string::npos)
        << entry;
    EXPECT_EQ(entry.find(secret), std::string::npos) << entry;
    EXPECT_EQ(err.message().find(secret), std::string::npos) << err.message();
  }
}

TEST(OrmFindTest, ReadsPendingRowsInOrderWithTheLimitBound) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  // The rows go in out of key order, so the result shows the effect of ORDER BY. Row 3 is not
  // pending and must be left out, and rows 2, 5 and 9 each hold a NULL in a different column that
  // is read back.
  m.admin().Exec(
      "INSERT INTO t_news (id, url, content, brief, status, title) VALUES"
      " (5, 'u5', 'c5', NULL, 'Pending', 't5'),"
      " (2, 'u2', NULL, 'b2', 'Pending', NULL),"
      " (3, 'u3', 'c3', 'b3', 'Activated', 't3'),"
      " (9, NULL, '新闻', '', 'Pending', 't9')");
  // Drops the opening's statements, so that the later check sees those of Find alone.
  m.Statements();

  std::vector<TNew> news;
  EXPECT_FALSE(m.db().Find(&news, "status='Pending'", "id asc", 100));
  ASSERT_EQ(news.size(), 3u);
  // NULL reads as the empty text; `title`, which TNew lacks, is ignored.
  const struct {
    int64_t id;
    std::string url, brief, status, content;
  } want[] = {{2, "u2", "b2", "Pending", ""},
              {5, "u5", "", "Pending", "c5"},
              {9, "", "", "Pending", "新闻"}};
  for (size_t i = 0; i < news.size(); ++i) {
    EXPECT_EQ(news[i].ID, want[i].id);
    EXPECT_EQ(news[i].Url, want[i].url);
    EXPECT_EQ(news[i].Brief, want[i].brief);
    EXPECT_EQ(news[i].Status, want[i].status);
    EXPECT_EQ(news[i].Content, want[i].content);
  }
  // The limit travels as a bound parameter: the prepared text has "?", and the server's log shows
  // 100 in its place on execution.
  std::vector<std::string> sent = {
      "Prepare SELECT * FROM `t_news` WHERE status='Pending' ORDER BY id asc LIMIT ?",
      "Execute SELECT * FROM `t_news` WHERE status='Pending' ORDER BY id asc LIMIT 100"};
  EXPECT_EQ(m.Statements(), sent);

  news.clear();
  // Three rows match, so a limit of 2 must cut the result.
  EXPECT_FALSE(m.db().Find(&news, "status='Pending'", "id asc", 2));
  EXPECT_EQ(news.size(), 2u) << "the limit is the bound value";
  EXPECT_EQ(m.log(), "");
}

TEST(OrmFindTest, FailedSelectIsLogged) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  std::vector<TNew> news;
  // The log entry names the line of the call to the mapper. This takes the number of the next
  // line, so the call must stay directly below and on one line.
  auto line = std::source_location::current().line() + 1;
  Error err = m.db().Find(&news, "no_such_column='Pending'", "id asc", 100);
  ASSERT_TRUE(err);
  EXPECT_TRUE(news.empty());
  std::string log = m.log();
  // The first line of the entry ends with the error's message, and the second begins with "[", the
  // elapsed time.
  EXPECT_NE(log.find("db_test.cc:" + std::to_string(line) + " " + err.message() + "\n["),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SELECT * FROM `t_news` WHERE no_such_column='Pending' ORDER BY id asc "
                     "LIMIT 100\n"),
            std::string::npos)
      << log;
}

// The fields are key, url, brief, status and content. kUpdate and kInsert spell out the same
// values as the server logs them, so a change to one needs the same change in the others.
const TNew kSaved{7, "http://x/7", "简报", "Activated", "正文"};
const std::string kUpdate =
    "UPDATE `t_news` SET `url`='http://x/7',`brief`='简报',`status`='Activated',"
    "`content`='正文' WHERE `id` = 7";
// The key comes last in the insert's column list and is missing from its update part, so a row
// that exists keeps its key.
const std::string kInsert =
    "INSERT INTO `t_news` (`url`,`brief`,`status`,`content`,`id`) VALUES "
    "('http://x/7','简报','Activated','正文',7) ON DUPLICATE KEY UPDATE "
    "`url`=VALUES(`url`),`brief`=VALUES(`brief`),`status`=VALUES(`status`),"
    "`content`=VALUES(`content`)";

// Save first runs an UPDATE in a transaction of its own. If that changes no row, a second
// transaction runs an INSERT that turns into an update when the key exists.
TEST(OrmSaveTest, UpdatesByKeyAndInsertsWhenNoRowChanged) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  const std::vector<std::string> update = {
      "Query START TRANSACTION",
      "Prepare UPDATE `t_news` SET `url`=?,`brief`=?,`status`=?,`content`=? WHERE `id` = ?",
      "Execute " + kUpdate, "Query COMMIT"};
  std::vector<std::string> update_then_insert = update;
  update_then_insert.insert(
      update_then_insert.end(),
      {"Query START TRANSACTION",
       "Prepare INSERT INTO `t_news` (`url`,`brief`,`status`,`content`,`id`) VALUES "
       "(?,?,?,?,?) ON DUPLICATE KEY UPDATE `url`=VALUES(`url`),`brief`=VALUES(`brief`),"
       "`status`=VALUES(`status`),`content`=VALUES(`content`)",
       "Execute " + kInsert, "Query COMMIT"});
  struct Case {
    const char* name;
    std::string row;  // inserted before the save; empty: no row 7
    std::vector<std::string> want;
  };
  // The server counts changed rows, not matched ones. The first case changes one row and stops
  // there. The second matches a row but changes nothing, and the third matches none; both report
  // zero, so both go on to the insert, which leaves one row 7 in either case.
  const Case cases[] = {
      {"pending row", "(7, 'http://x/7', 'old', '旧简报', 'Pending')", update},
      {"row holds the values already", "(7, 'http://x/7', '正文', '简报', 'Activated')",
       update_then_insert},
      {"row deleted since the select", "", update_then_insert},
  };
  for (const Case& c : cases) {
    Mapper m(env);
    // Row 6 is a bystander: it must come out unchanged, which shows that the save touches row 7
    // alone.
    m.admin().Exec(
        "INSERT INTO t_news (id, url, content, brief, status) VALUES (6, 'u6', 'c6', "
        "'b6', 'Pending')" +
        (c.row.empty() ? "" : "," + c.row));
    m.Statements();
    EXPECT_FALSE(m.db().Save(kSaved)) << c.name;
    EXPECT_EQ(m.Statements(), c.want) << c.name;
    // connects() is only as fresh as the last Statements() call, so this check has to follow the
    // one above.
    EXPECT_EQ(m.connects(), 1) << "one connection serves every statement";
    std::vector<std::vector<std::string>> table = {
        {"6", "u6", "b6", "Pending", "c6"}, {"7", "http://x/7", "简报", "Activated", "正文"}};
    EXPECT_EQ(m.Table(), table) << c.name;
    EXPECT_EQ(m.log(), "") << c.name;
  }
}

// Key 0 needs care because MariaDB takes 0 in an AUTO_INCREMENT column as a request for the next
// number. The admin session switches that off to seed the row; the setting does not reach the
// mapper's session.
TEST(OrmSaveTest, ZeroKeyIsSavedByItsKey) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  m.admin().Exec(
      "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');"
      "INSERT INTO t_news (id, url, content, brief, status) VALUES"
      " (0, 'u0', 'c0', '', 'Pending'), (1, 'u1', 'c1', '', 'Pending')");
  TNew zero{0, "u0", "简报", "Activated", "c0"};
  // The second save writes what the row already holds.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(m.db().Save(zero)) << round;
    std::vector<std::vector<std::string>> table = {{"0", "u0", "简报", "Activated", "c0"},
                                                   {"1", "u1", "", "Pending", "c1"}};
    EXPECT_EQ(m.Table(), table) << round;
  }
  // In the second round the update changes nothing, which for another key would lead to the
  // insert. With key 0 that insert could create a row under a new number, so none may be sent.
  for (const std::string& s : m.Statements()) {
    EXPECT_EQ(s.find("INSERT"), std::string::npos) << s;
  }
}

// Compared with the key column, such a key may name another row, or many.
TEST(OrmSaveTest, KeyThatIsNotAnIntegerIsRefusedUnwritten) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  m.admin().Exec(
      "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO');"
      "INSERT INTO t_news (id, url, content, brief, status) VALUES (0, 'u0', 'c0', '', "
      "'Pending')");
  m.Statements();
  // MariaDB compares the text 'abc' with an integer column as the number 0, so row 0 is seeded as
  // the row that such a save could hit.
  for (const Value& key : {Value("abc"), Value(5001.5), Value()}) {
    Error err = m.db().Save(TNew{key, "u", "b", "Activated", "c"});
    EXPECT_NE(err.message().find("not an integer: " + db::ToString(key)), std::string::npos)
        << err.message();
  }
  // The key is refused before the server is asked for anything, so not even a START TRANSACTION
  // may appear.
  EXPECT_EQ(m.Statements(), std::vector<std::string>());
  std::vector<std::vector<std::string>> table = {{"0", "u0", "", "Pending", "c0"}};
  EXPECT_EQ(m.Table(), table);
}

TEST(OrmSaveTest, FailedUpdateIsRolledBackAndLogged) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  m.admin().Exec(
      "INSERT INTO t_news (id, url, content, brief, status) VALUES "
      "(7, 'http://x/7', 'old', '', 'Pending')");
  // The trigger makes the server refuse the update with an error of its own, a failure that arises
  // inside the open transaction.
  m.admin().Exec(
      "CREATE TRIGGER refuse_7 BEFORE UPDATE ON t_news FOR EACH ROW "
      "IF OLD.id = 7 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 7 is frozen'; END IF");
  m.Statements();
  // As in the failed select, the call must stay on the line directly below.
  auto line = std::source_location::current().line() + 1;
  Error err = m.db().Save(kSaved);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("row 7 is frozen"), std::string::npos) << err.message();
  std::vector<std::string> sent = m.Statements();
  ASSERT_FALSE(sent.empty());
  // The rollback must be the last statement: the error ends the save and is not taken for an
  // update that changed no row.
  EXPECT_EQ(sent.back(), "Query ROLLBACK");
  std::vector<std::vector<std::string>> table = {{"7", "http://x/7", "", "Pending", "old"}};
  EXPECT_EQ(m.Table(), table);
  std::string log = m.log();
  std::smatch entry;
  // The groups are the call's location, the message, the row count and the statement with its
  // values filled in. The row count is captured but not compared.
  ASSERT_TRUE(
      std::regex_search(log, entry,
                        std::regex("\r\n\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (\\S+) (.*)\n"
                                   "\\[\\d+\\.\\d{3}ms\\] \\[rows:(\\S+)\\] (.*)\n")))
      << log;
  // Only the end of the path is compared, since the part before the file name depends on where the
  // tree was built.
  EXPECT_TRUE(entry[1].str().ends_with("db_test.cc:" + std::to_string(line))) << entry[1];
  EXPECT_EQ(entry[2], err.message());
  EXPECT_EQ(entry[4], kUpdate);
}

TEST(OrmSaveTest, SlowStatementIsLogged) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Mapper m(env);
  m.admin().Exec(
      "INSERT INTO t_news (id, url, content, brief, status) VALUES "
      "(7, 'http://x/7', 'old', '', 'Pending')");
  // Another session holds the row for a while; the save waits for it.
  m.admin().Exec("START TRANSACTION; SELECT id FROM t_news WHERE id = 7 FOR UPDATE");
  // The lock is held for about 400 ms, well over the 200 ms limit, so the save is slow even if it
  // starts a little late. The thread has the admin connection to itself until join().
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    m.admin().Exec("COMMIT");
  });
  // A non-fatal check is needed here: returning before join() would destroy a running std::thread,
  // which ends the program.
  EXPECT_FALSE(m.db().Save(kSaved));
  release.join();
  std::string log = m.log();
  // kUpdate goes into the pattern as literal text, so a backslash is put before each regex
  // metacharacter, "$&" standing for the character matched: "a.b" becomes "a\.b".
  EXPECT_TRUE(std::regex_search(
      log, std::regex("db_test\\.cc:\\d+ SLOW SQL >= 200ms\n\\[(\\d+)\\.\\d{3}ms\\] \\[rows:1\\] " +
                      std::regex_replace(kUpdate, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      "\n")))
      << log;
}

}  // namespace
}  // namespace velkan::orm
