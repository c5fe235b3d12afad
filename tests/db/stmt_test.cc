/*
 * Runs statements over single connections to a test server and checks the values, row counts and
 * error texts that come back, and whether the connection still works afterwards. Most tests create
 * a database of their own, and several fill or inspect it through an AdminConnection, so that the
 * result does not rest on the Conn being tested. Results are streamed: Query() can succeed and an
 * error still turn up while rows are read. Reading Rows to the end or closing it frees the Conn
 * for the next statement, which a final DO 1, Ping or query confirms.
 */
#include "db/stmt.h"

#include <gtest/gtest.h>

#include "db/dial.h"
#include "db/test_dsn.h"
#include "support/test_db.h"

namespace velkan::db {
namespace {

std::unique_ptr<Conn> MustOpen(const std::string& text) {
  auto [dsn, err] = ParseDsn(text);
  EXPECT_FALSE(err) << err.message();
  auto [conn, cerr] = Conn::Open(dsn);
  EXPECT_FALSE(cerr) << cerr.message();
  // conn is a structured binding and not a local variable of its own, so it is not moved
  // implicitly on return. The unique_ptr cannot be copied, hence the std::move.
  return std::move(conn);
}

// Next() returns false at the end of the result and also on an error, so a short list may mean a
// failure. rows.err() tells the two apart.
std::vector<std::vector<Value>> ReadAll(Rows& rows) {
  std::vector<std::vector<Value>> out;
  while (rows.Next()) out.push_back(rows.Values());
  return out;
}

TEST(StmtTest, ResultKinds) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_kinds");
  testing::AdminConnection admin(env, db);
  admin.Exec(
      "CREATE TABLE k (i BIGINT, tu TINYINT UNSIGNED, bu BIGINT UNSIGNED, d DOUBLE,"
      " t VARCHAR(64), b BLOB, dt DATETIME, dec_ DECIMAL(6,2), big LONGTEXT, n INT)");
  // The values sit at the edges of their types: -9000000000 needs more than 32 bits, 250 does not
  // fit a signed byte, 18446744073709551615 is the largest unsigned 64-bit number, and the blob
  // starts with a zero byte.
  admin.Exec(
      "INSERT INTO k VALUES (-9000000000, 250, 18446744073709551615, 1.5, '新闻',"
      " X'00FF41', '2024-03-05 09:07:03', 12.30, REPEAT('x', 100000), NULL)");
  auto conn = MustOpen(TestDsn(env, db));
  auto [rows, err] = conn->Query("SELECT * FROM k");
  ASSERT_FALSE(err) << err.message();
  auto [cols, cerr] = rows.Columns();
  ASSERT_FALSE(cerr);
  EXPECT_EQ(cols,
            (std::vector<std::string>{"i", "tu", "bu", "d", "t", "b", "dt", "dec_", "big", "n"}));
  auto all = ReadAll(rows);
  ASSERT_FALSE(rows.err()) << rows.err().message();
  ASSERT_EQ(all.size(), 1u);
  // TINYINT UNSIGNED comes back as int64_t, while BIGINT UNSIGNED stays uint64_t because its value
  // would not fit. Dates and decimals arrive as text, which keeps the last zero of 12.30. In the
  // blob literal, A stands in a string of its own because it is a hex digit and would otherwise
  // join the \xff escape; the length 3 is given because the first byte is zero.
  std::vector<Value> want = {Value(int64_t{-9000000000}),
                             Value(int64_t{250}),
                             Value(uint64_t{18446744073709551615u}),
                             Value(1.5),
                             Value("新闻"),
                             Value(std::string("\0\xff"
                                               "A",
                                               3)),
                             Value("2024-03-05 09:07:03"),
                             Value("12.30"),
                             Value(std::string(100000, 'x')),
                             Value()};
  ASSERT_EQ(all[0].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(all[0][i], want[i]) << cols[i] << ": " << ToString(all[0][i]);
  }
  // Finished: no more rows, and the connection is free for the next statement.
  EXPECT_FALSE(rows.Next());
  EXPECT_FALSE(conn->Exec("DO 1").err);
}

TEST(StmtTest, BoundValuesRoundTrip) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_bind");
  auto conn = MustOpen(TestDsn(env, db));
  // Quotes, a comment marker, a backslash and a question mark would change the statement if they
  // were pasted into it. As a bound value the string must come back byte for byte, and match again
  // in the WHERE clause.
  const std::string hostile = "x' OR '1'='1'; -- \\ \" ?";
  auto [ins, err] = conn->Exec("INSERT INTO t_news (id, url, content, brief) VALUES (?, ?, ?, ?)",
                               {Value(4001), Value(hostile), Value(), Value(2.25)});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(ins.affected_rows, 1);
  // The statement sets the id itself, and last_insert_id reports that same id.
  EXPECT_EQ(ins.last_insert_id, 4001);
  auto [rows, qerr] =
      conn->Query("SELECT id, url, content, brief FROM t_news WHERE url = ? AND id > ?",
                  {Value(hostile), Value(uint64_t{4000})});
  ASSERT_FALSE(qerr) << qerr.message();
  auto all = ReadAll(rows);
  ASSERT_EQ(all.size(), 1u);
  // brief was bound as the double 2.25 but is read as the text "2.25": the type that comes back
  // follows the column, not the value that was bound. The empty Value() is NULL both ways.
  EXPECT_EQ(all[0], (std::vector<Value>{Value(4001), Value(hostile), Value(), Value("2.25")}));
}

TEST(StmtTest, AffectedRowsCountOnlyChangedRows) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_affected");
  testing::AdminConnection admin(env, db);
  admin.Exec("INSERT INTO t_news (id, status) VALUES (1, 'a'), (2, 'a'), (3, 'b')");
  auto conn = MustOpen(TestDsn(env, db));
  struct Case {
    const char* status;
    int64_t want;
  } cases[] = {{"b", 2}, {"b", 0}};
  for (const auto& c : cases) {
    auto [res, err] = conn->Exec("UPDATE t_news SET status = ?", {Value(c.status)});
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(res.affected_rows, c.want) << c.status;
  }
}

TEST(StmtTest, Errors) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_errors");
  auto conn = MustOpen(TestDsn(env, db));
  struct Case {
    const char* sql;
    std::vector<Value> args;
    // A std::string, unlike sql, because one of the messages contains the name of the test
    // database.
    std::string want;
  } cases[] = {
      {"SELECT nope FROM t_news", {}, "Error 1054 (42S22): Unknown column 'nope' in 'SELECT'"},
      {"SELECT id FROM missing",
       {},
       "Error 1146 (42S02): Table '" + db + ".missing' doesn't exist"},
      {"SELECT id FROM t_news WHERE id > ?", {}, "sql: expected 1 arguments, got 0"},
      {"SELECT id FROM t_news WHERE id > ?",
       {Value(1), Value(2)},
       "sql: expected 1 arguments, got 2"},
  };
  for (const auto& c : cases) {
    auto [rows, err] = conn->Query(c.sql, c.args);
    EXPECT_EQ(err.message(), c.want) << c.sql;
    auto [res, xerr] = conn->Exec(c.sql, c.args);
    // The message from Exec is compared only for rows that pass arguments; for the others the call
    // is made and its result left alone.
    if (!c.args.empty()) {
      EXPECT_EQ(xerr.message(), c.want) << c.sql;
    }
  }
  // Neither a statement the server refuses nor a wrong number of arguments may cost the
  // connection, and Ping() confirms that with a round trip.
  EXPECT_TRUE(conn->usable());
  EXPECT_FALSE(conn->Ping());
}

TEST(StmtTest, LocalFilesAreNotSent) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_infile");
  auto conn = MustOpen(TestDsn(env, db));
  // With LOCAL the server asks the client to send the contents of the file. The statement must end
  // in an error, and the count of 0 below shows that no line of the file arrived in the table.
  auto [res, err] = conn->Exec("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t_news (url)");
  EXPECT_TRUE(err);
  testing::AdminConnection admin(env, db);
  EXPECT_EQ(admin.Rows("SELECT COUNT(*) FROM t_news"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// The server fails a row half-way through a streamed result.
TEST(StmtTest, FailureInTheMiddleOfAResult) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_midway");
  testing::AdminConnection admin(env, db);
  admin.Exec("INSERT INTO t_news (id) VALUES (1), (2), (3), (4)");
  auto conn = MustOpen(TestDsn(env, db));
  // For ids 1 and 2 the IF gives 0 without running the subquery. For id 3 the subquery finds 1, 2
  // and 4, more than the one value allowed, and the server stops there. ORDER BY id makes sure
  // that two good rows come before the failure.
  auto [rows, err] = conn->Query(
      "SELECT id, IF(x.id = 3, (SELECT n.id FROM t_news n WHERE n.id <> x.id), 0) AS v"
      " FROM t_news x ORDER BY id");
  // The query itself succeeds, as the error arrives only with the third row and is then found in
  // rows.err().
  ASSERT_FALSE(err) << err.message();
  auto all = ReadAll(rows);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(rows.err().message(), "Error 1242 (21000): Subquery returns more than 1 row");
  EXPECT_FALSE(conn->Exec("DO 1").err);
}

// Closing a cursor early leaves the connection ready for the next statement.
TEST(StmtTest, EarlyCloseFreesTheConnection) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto conn = MustOpen(TestDsn(env, testing::CreateNewsDatabase(env, "stmt_close")));
  // Declared outside the block so that it outlives rows, whose callback holds a reference to it.
  bool done = false;
  {
    // seq_1_to_5000 is a virtual table of MariaDB's Sequence engine. Its 5000 rows of about 1000
    // bytes make some 5 MB, so nearly all of the result is still unread when Close() is called
    // after the first row.
    auto [rows, err] = conn->Query("SELECT seq, REPEAT('x', 1000) FROM seq_1_to_5000");
    ASSERT_FALSE(err) << err.message();
    rows.OnDone([&] { done = true; });
    ASSERT_TRUE(rows.Next());
    EXPECT_EQ(rows.Values()[0], Value(1));
    rows.Close();
    // Checked while rows still exists, so the callback must have run inside Close() and not in the
    // destructor.
    EXPECT_TRUE(done);
    EXPECT_FALSE(rows.Next());
    EXPECT_TRUE(rows.Columns().err);
  }
  auto [rows, err] = conn->Query("SELECT ?", {Value("again")});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(ReadAll(rows), (std::vector<std::vector<Value>>{{Value("again")}}));
}

TEST(StmtTest, TransactionsAndCharset) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string db = testing::CreateNewsDatabase(env, "stmt_tx");
  auto conn = MustOpen(TestDsn(env, db, "charset=latin1"));
  auto [rows, err] = conn->Query("SELECT @@character_set_client, @@character_set_results");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(ReadAll(rows), (std::vector<std::vector<Value>>{{Value("latin1"), Value("latin1")}}));
  // Each round stores its own last statement as the status, so the row that is left names the
  // transaction that took effect.
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    ASSERT_FALSE(conn->Exec("START TRANSACTION").err);
    ASSERT_FALSE(conn->Exec("INSERT INTO t_news (status) VALUES (?)", {Value(end)}).err);
    ASSERT_FALSE(conn->Exec(end).err);
  }
  // Read over a second connection, because the one that made the changes would see its own rows
  // even before they were committed.
  testing::AdminConnection admin(env, db);
  EXPECT_EQ(admin.Rows("SELECT status FROM t_news"),
            (std::vector<std::vector<std::string>>{{"COMMIT"}}));
}

TEST(StmtTest, RefusedLoginNamesNoPassword) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  const std::string wrong = "wr0ng-pa55word";
  auto [dsn, perr] = ParseDsn(env.user + ":" + wrong + "@tcp(" + env.host + ":" + env.port + ")/");
  ASSERT_FALSE(perr);
  auto [conn, err] = Conn::Open(dsn);
  ASSERT_TRUE(err);
  // The server's own reason must come through, but neither the password that was tried nor the
  // right one may appear in it.
  EXPECT_NE(err.message().find("Access denied for user"), std::string::npos) << err.message();
  EXPECT_EQ(err.message().find(wrong), std::string::npos);
  EXPECT_EQ(err.message().find(env.password), std::string::npos);
}

TEST(StmtTest, NamedNetworkReachesTheServerThroughItsDialer) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  std::string seen;
  // A dialer turns the text in the parentheses into the path of a socket. This one returns the
  // test server's own socket, so any address but "down" reaches it. The lambda refers to seen and
  // env, which are local, so it must not be called after the test has returned.
  RegisterDialer("testnet", [&](const std::string& address) -> Result<std::string> {
    seen = address;
    if (address == "down") return {"", Error("testnet: instance down")};
    return {env.socket, Error()};
  });
  struct Case {
    std::string text;
    std::string want_err;
  } cases[] = {
      {env.user + ":" + env.password + "@testnet(proj:region:inst)/", ""},
      {env.user + ":" + env.password + "@testnet(down)/", "testnet: instance down"},
      {env.user + ":" + env.password + "@nonet(x)/", "unknown network nonet: no dialer registered"},
      // Without '@' the password is misread as the network: not quoted.
      {"s3cr3t:pa55(x)/", "unknown network: no dialer registered"},
  };
  for (const auto& c : cases) {
    auto [dsn, perr] = ParseDsn(c.text);
    ASSERT_FALSE(perr);
    auto [conn, err] = Conn::Open(dsn);
    // An error that is not set has an empty message, so this one comparison covers both the
    // successful row and the failing ones.
    EXPECT_EQ(err.message(), c.want_err);
    if (!err) {
      EXPECT_FALSE(conn->Ping());
    }
  }
  // The last two rows name networks that have no dialer, so the last address handed over is that
  // of the second row.
  EXPECT_EQ(seen, "down");
}

}  // namespace
}  // namespace velkan::db
