/*
 * Runs DB::Update against a real server and checks it from three sides: the affected count and
 * error it returns, the statements the server's general log recorded, and the table as a separate
 * admin connection reads it. Each test builds its own database, so the rows and the qualified
 * table name belong to that test alone. The cases run in order on the same rows, and later ones
 * depend on what earlier ones wrote.
 */
#include "sql/connect.h"

#include <gtest/gtest.h>

#include "db/test_dsn.h"
#include "support/test_db.h"

namespace velkan::db {
namespace {

// What the server was asked to prepare and to execute for statements that
// start with `prefix`, since `offset` of its general log.
std::vector<std::string> Received(const testing::TestDbEnv& env, uint64_t offset,
                                  const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : testing::GeneralLogSince(env, offset)) {
    // Other log entries, such as connects and quits, are dropped. A prepared update therefore
    // gives two strings, first the text with its placeholders and then the text with the values
    // filled in.
    if ((e.command == "Prepare" || e.command == "Execute") && e.argument.starts_with(prefix)) {
      out.push_back(e.command + ": " + e.argument);
    }
  }
  return out;
}

TEST(UpdateTest, ClauseFormsAndBoundValues) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "update_forms");
  testing::AdminConnection admin(env, db);
  admin.Exec(
      "INSERT INTO t_news (id, url, content, brief, status) VALUES"
      " (4001, 'u1', 'c1', '', 'Brief'), (4002, 'u2', 'c2', '', 'Brief'),"
      " (4003, 'u3', 'c3', '', 'Brief')");
  auto [pool, err] = Pool::Open(TestDsn(env, db));
  ASSERT_FALSE(err);
  configureConnectionPool(*pool);
  DB handle{pool};
  const std::string tab = db + ".t_news";
  // An empty `received` means the log is not compared for that case. The last case relies on the
  // second: row 4002 already holds 'Delete', so writing it again counts 0 rows although the
  // condition matches.
  struct Case {
    Fields update;
    Fields where;
    int64_t affected;
    std::vector<std::string> received;
  } cases[] = {
      {{{"content", Value("新的 text")}, {"brief", Value("短")}, {"status", Value("Picture")}},
       {{"id", Value(int64_t{4001})}},
       1,
       {"Prepare: update " + tab + " set content = ?,brief = ?,status = ? where id = ?",
        "Execute: update " + tab +
            " set content = '新的 text',brief = '短',status = 'Picture' where id = 4001"}},
      {{{"status", Value("Delete")}},
       {{"id", Value(int64_t{4002})}},
       1,
       {"Prepare: update " + tab + " set status = ? where id = ?",
        "Execute: update " + tab + " set status = 'Delete' where id = 4002"}},
      // A key holding a placeholder is used as it is; keys join with " and ".
      {{{"brief", Value("x' OR '1'='1")}},
       {{"id > ?", Value(4002)}, {"status", Value("Brief")}},
       1,
       {"Prepare: update " + tab + " set brief = ? where id > ? and status = ?",
        "Execute: update " + tab +
            " set brief = 'x\\' OR \\'1\\'=\\'1' where id > 4002 and status = 'Brief'"}},
      // Matching no row, or writing what a row holds, changes nothing.
      {{{"status", Value("Delete")}}, {{"id", Value(9999)}}, 0, {}},
      {{{"status", Value("Delete")}}, {{"id", Value(4002)}}, 0, {}},
  };
  for (const auto& c : cases) {
    // Taken before the update, so entries of earlier cases stay out of the comparison.
    uint64_t offset = testing::GeneralLogSize(env);
    auto [affected, uerr] = handle.Update(tab, c.update, c.where);
    ASSERT_FALSE(uerr) << uerr.message();
    EXPECT_EQ(affected, c.affected);
    if (!c.received.empty()) {
      EXPECT_EQ(Received(env, offset, "update " + tab), c.received);
    }
  }
  // The backslashes in the logged statement are only the log's quoting; the stored brief has none.
  // Row 4003 alone got it, because by then 4001 is 'Picture' and 4002 fails id > 4002.
  EXPECT_EQ(admin.Rows("SELECT id, content, brief, status FROM t_news ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"4001", "新的 text", "短", "Picture"},
                                                   {"4002", "c2", "", "Delete"},
                                                   {"4003", "c3", "x' OR '1'='1", "Brief"}}));
}

TEST(UpdateTest, FailuresReturnZeroAndTheError) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "update_fail");
  testing::AdminConnection admin(env, db);
  admin.Exec("INSERT INTO t_news (id, status) VALUES (1, 'Brief')");
  auto [pool, err] = Pool::Open(TestDsn(env, db));
  ASSERT_FALSE(err);
  DB handle{pool};
  // Only the start of the message is compared, as the server adds more text after it. In the
  // second case one placeholder in the set list and two in the condition make 3, while the two
  // fields supply 2 values. The last two cases leave nothing after "set" or after "where", which
  // the server rejects as a syntax error, so an empty condition does not update the whole table.
  struct Case {
    Fields update;
    Fields where;
    std::string error_prefix;
  } cases[] = {
      {{{"nope", Value("x")}}, {{"id", Value(1)}}, "Error 1054 (42S22): Unknown column 'nope'"},
      // One value per key: a key with two placeholders leaves one short.
      {{{"status", Value("x")}},
       {{"id between ? and ?", Value(0)}},
       "sql: expected 3 arguments, got 2"},
      {{}, {{"id", Value(1)}}, "Error 1064 (42000): You have an error in your SQL syntax"},
      {{{"status", Value("x")}}, {}, "Error 1064 (42000): You have an error in your SQL syntax"},
  };
  for (const auto& c : cases) {
    auto [affected, uerr] = handle.Update("t_news", c.update, c.where);
    EXPECT_EQ(affected, 0);
    EXPECT_TRUE(uerr.message().starts_with(c.error_prefix)) << uerr.message();
  }
  // The single row must still hold its first status after all four failures.
  EXPECT_EQ(admin.Rows("SELECT status FROM t_news"),
            (std::vector<std::vector<std::string>>{{"Brief"}}));
}

}  // namespace
}  // namespace velkan::db
