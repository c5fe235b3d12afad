/*
 * Checks the query builder in two stages. The first test needs no database: it compares the text
 * and the values that Compose produces, down to the spaces. The fixture tests then run GetAll on a
 * fresh database through the global handle p1, which Open must set first, and look at row order,
 * NULL values, limits and failures. Failures are checked twice, in the returned error and in the
 * line logged to standard output.
 */
#include "sql/query.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "db/test_dsn.h"
#include "support/run.h"
#include "support/test_db.h"

namespace velkan::db {
namespace {

TEST(QueryTest, ComposesStatementAndValues) {
  // `args` lists the values in the order of the placeholders from left to right, so the limit's
  // two numbers come last. Spaces in `sql` count: the text is compared exactly, including the
  // trailing space left when no order is given.
  struct Case {
    Query query;
    std::string sql;
    std::vector<Value> args;
  } cases[] = {
      {New("t_news")
           .Attr("id,content,url")
           .Where("status", "Brief")
           .WhereF("id > ?", 4000)
           .Order("ORDER BY id asc")
           .Limit(0, 100),
       "SELECT id,content,url FROM t_news  where `status`=? and id > ? ORDER BY id asc limit ?,?",
       {Value("Brief"), Value(4000), Value(0u), Value(100u)}},
      // No conditions: two spaces stay between the table and the order.
      {New("t_news").Attr("id").Order("ORDER BY id asc"),
       "SELECT id FROM t_news  ORDER BY id asc",
       {}},
      // No order: the statement ends in the space after the conditions.
      {New("t_news").Attr("id").Where("status", "a"),
       "SELECT id FROM t_news  where `status`=? ",
       {Value("a")}},
      {New("t_news").Attr("id").Where("status", "a").Where("url", "u").WhereF("id > ?", 1),
       "SELECT id FROM t_news  where `status`=? and `url`=? and id > ? ",
       {Value("a"), Value("u"), Value(1)}},
      // A table with an alias: column names go without backticks.
      {New("t_news n").Attr("n.id").Where("status", "a"),
       "SELECT n.id FROM t_news n  where status=? ",
       {Value("a")}},
      {New("t_news").Attr("id").WhereF("id between ? and ?", 1, int64_t{2}).WhereF("url is null"),
       "SELECT id FROM t_news  where id between ? and ? and url is null ",
       {Value(1), Value(2)}},
      // A limit only when from < to.
      {New("t_news").Attr("id").Limit(0, 0), "SELECT id FROM t_news  ", {}},
      {New("t_news").Attr("id").Limit(5, 5), "SELECT id FROM t_news  ", {}},
      {New("t_news").Attr("id").Limit(7, 3), "SELECT id FROM t_news  ", {}},
      {New("t_news").Attr("id").Limit(10, 20),
       "SELECT id FROM t_news   limit ?,?",
       {Value(10u), Value(20u)}},
  };
  for (const auto& c : cases) {
    Query::Statement st = c.query.Compose();
    EXPECT_EQ(st.sql, c.sql);
    // Prints the expected statement on a mismatch, which tells the cases of the table apart.
    EXPECT_EQ(st.args, c.args) << c.sql;
  }
}

// Holds the database name so that a test can open its own admin connection to the same tables that
// p1 queries.
class QueryDbTest : public ::testing::Test {
 protected:
  // Points p1 at a fresh news database.
  void Open(const testing::TestDbEnv& env, const std::string& prefix) {
    db_ = testing::CreateNewsDatabase(env, prefix);
    auto [pool, err] = Pool::Open(TestDsn(env, db_));
    // ASSERT_FALSE returns from the enclosing function without a value, so Open has to stay void.
    ASSERT_FALSE(err);
    configureConnectionPool(*pool);
    p1 = new DB{pool};
  }
  std::string db_;
};

TEST_F(QueryDbTest, RowsInStatementOrderWithTheirKinds) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Open(env, "query_rows");
  testing::AdminConnection admin(env, db_);
  // Each row left out fails one condition: 3999 and 4000 are not above 4000, and 4002 has another
  // status. Row 4003 goes in before 4001, so the expected order differs from the insertion order.
  // Rows 4001 and 4004 set a NULL apart from an empty string: Value() against Value("").
  admin.Exec(
      "INSERT INTO t_news (id, url, content, status) VALUES"
      " (3999, 'u0', 'old', 'Brief'), (4000, 'u1', 'edge', 'Brief'),"
      " (4003, 'u3', '新闻', 'Brief'), (4001, NULL, NULL, 'Brief'),"
      " (4002, 'u2', 'done', 'Picture'), (4004, 'u4', '', 'Brief')");
  auto [rows, err] = New("t_news")
                         .Attr("id,content,url")
                         .Where("status", "Brief")
                         .WhereF("id > ?", 4000)
                         .Order("ORDER BY id asc")
                         .Limit(0, 100)
                         .GetAll();
  ASSERT_FALSE(err) << err.message();
  std::vector<RowMap> want = {
      {{"id", Value(4001)}, {"content", Value()}, {"url", Value()}},
      {{"id", Value(4003)}, {"content", Value("新闻")}, {"url", Value("u3")}},
      {{"id", Value(4004)}, {"content", Value("")}, {"url", Value("u4")}},
  };
  EXPECT_EQ(rows, want);
}

TEST_F(QueryDbTest, LimitSkipsThenCounts) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Open(env, "query_limit");
  testing::AdminConnection admin(env, db_);
  // seq_1_to_40 is a virtual table of MariaDB's Sequence engine and yields the ids 1 to 40.
  // Limit(10, 20) skips 1 to 10 and then takes 20 rows, so the result runs from 11 to 30.
  admin.Exec("INSERT INTO t_news (id) SELECT seq FROM seq_1_to_40");
  auto [rows, err] = New("t_news").Attr("id").Order("ORDER BY id asc").Limit(10, 20).GetAll();
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows.front().at("id"), Value(11));
  EXPECT_EQ(rows.back().at("id"), Value(30));
  // The inserted rows have a NULL status, which equals nothing. No match must give an empty list
  // and no error.
  auto [none, nerr] = New("t_news").Attr("id").Where("status", "Brief").GetAll();
  EXPECT_FALSE(nerr);
  EXPECT_TRUE(none.empty());
}

TEST_F(QueryDbTest, FailuresAreLoggedAndGiveNoRows) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  Open(env, "query_fail");
  testing::AdminConnection admin(env, db_);
  admin.Exec("INSERT INTO t_news (id) VALUES (1), (2), (3), (4)");
  // A builder serves one GetAll: the second sends the limit values again.
  Query reused = New("t_news").Attr("id").Limit(0, 10);
  // This first call succeeds with two limit values. `reused` is copied into the table of cases
  // only afterwards, so the copy carries them along, and the next call sends 2 + 2 = 4 values for
  // two placeholders.
  EXPECT_FALSE(reused.GetAll().err);
  // For ids 1 and 2 the IF gives 0. At id 3 the subquery yields 1, 2 and 4, more than the single
  // row allowed there, so the statement fails after it has already produced rows.
  const std::string midway =
      "id, IF(x.id = 3, (SELECT n.id FROM t_news n WHERE n.id <> x.id), 0) AS v";
  struct Case {
    Query query;
    std::string log_message;  // after "] "
    std::string error;
  } cases[] = {
      {New("t_news").Attr("nope"),
       "getDataError 1054 (42S22): Unknown column 'nope' in 'SELECT'SELECT nope FROM t_news  ",
       "Error 1054 (42S22): Unknown column 'nope' in 'SELECT'"},
      {reused, "getDatasql: expected 2 arguments, got 4SELECT id FROM t_news   limit ?,?",
       "sql: expected 2 arguments, got 4"},
      // A cursor failing part-way is an error, not a short list.
      {New("t_news x").Attr(midway).Order("ORDER BY id"),
       "getData errorError 1242 (21000): Subquery returns more than 1 rowSELECT " + midway +
           " FROM t_news x  ORDER BY id",
       "Error 1242 (21000): Subquery returns more than 1 row"},
  };
  for (auto& c : cases) {
    Result<std::vector<RowMap>> got;
    // Only GetAll runs inside the capture, so the text holds nothing but what the query logs. The
    // result leaves the lambda through `got`.
    std::string out = testing::CaptureFd(STDOUT_FILENO, [&] { got = c.query.GetAll(); });
    EXPECT_EQ(got.err.message(), c.error);
    EXPECT_TRUE(got.value.empty());
    // The first "] " closes the source position in the log prefix. Everything after it must equal
    // the message plus one newline, so a second log line would fail the test too.
    size_t at = out.find("] ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find(" INFO [query.cc:"), std::string::npos) << out;
    EXPECT_EQ(out.substr(at + 2), c.log_message + "\n");
  }
}

}  // namespace
}  // namespace velkan::db
