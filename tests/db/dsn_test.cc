/*
 * Checks that ParseDsn splits a connection string into its parts and fills in defaults, and that
 * its errors carry fixed wording with nothing of the string in it. The tests look only at the
 * returned value and error, so they need no server. The two larger ones run a table of strings
 * through a single loop and print the string on a mismatch, so that the failing row can be found.
 */
#include "db/dsn.h"

#include <gtest/gtest.h>

namespace velkan::db {
namespace {

TEST(DsnTest, ReadsUnusualValues) {
  struct Case {
    const char* text;
    const char* user;
    const char* password;
    const char* net;
    const char* host;
    uint16_t port;
    const char* address;
    const char* database;
  } cases[] = {
      {"u:p@tcp(db.example:3307)/news", "u", "p", "tcp", "db.example", 3307, "", "news"},
      // The last '@' ends the user information, the first ':' the user name.
      {"u:p@ss:w@tcp(h:1)/d", "u", "p@ss:w", "tcp", "h", 1, "", "d"},
      {"a:b:c@tcp(h:1)/d", "a", "b:c", "tcp", "h", 1, "", "d"},
      // '/' in the password: the last '/' splits off the database.
      {"u:pa/ss@tcp(h:1)/d", "u", "pa/ss", "tcp", "h", 1, "", "d"},
      // '?' and parentheses in the password.
      {"u:a?b(c)d@tcp(h:1)/d", "u", "a?b(c)d", "tcp", "h", 1, "", "d"},
      {"u@tcp(h:1)/d", "u", "", "tcp", "h", 1, "", "d"},
      {":p@tcp(h:1)/d", "", "p", "tcp", "h", 1, "", "d"},
      // Empty host and port.
      {"u:p@tcp(:)/d", "u", "p", "tcp", "127.0.0.1", 3306, "", "d"},
      {"u:p@tcp(:3307)/d", "u", "p", "tcp", "127.0.0.1", 3307, "", "d"},
      {"u:p@tcp(h:)/d", "u", "p", "tcp", "h", 3306, "", "d"},
      {"u:p@tcp(h)/d", "u", "p", "tcp", "h", 3306, "", "d"},
      {"u:p@tcp()/", "u", "p", "tcp", "127.0.0.1", 3306, "", ""},
      {"u:p@/d", "u", "p", "tcp", "127.0.0.1", 3306, "", "d"},
      {"u:p@tcp([::1]:3307)/d", "u", "p", "tcp", "::1", 3307, "", "d"},
      {"/d", "", "", "tcp", "127.0.0.1", 3306, "", "d"},
      {"", "", "", "tcp", "127.0.0.1", 3306, "", ""},
      {"u:p@unix(/run/my sql.sock)/d", "u", "p", "unix", "", 0, "/run/my sql.sock", "d"},
      {"u:p@unix/d", "u", "p", "unix", "", 0, "/tmp/mysql.sock", "d"},
      {"u:p@cloudsql(proj:region:inst)/d", "u", "p", "cloudsql", "", 0, "proj:region:inst", "d"},
      // '@' and ':' after the slash belong to the database.
      {"u:p@tcp(h:1)/d@x:y", "u", "p", "tcp", "h", 1, "", "d@x:y"},
  };
  for (const auto& c : cases) {
    auto [dsn, err] = ParseDsn(c.text);
    // A refused string ends the test at once, so later rows are not tried. The field checks below
    // go on after a mismatch and report each wrong field of the row.
    ASSERT_FALSE(err) << c.text << ": " << err.message();
    EXPECT_EQ(dsn.user, c.user) << c.text;
    EXPECT_EQ(dsn.password, c.password) << c.text;
    EXPECT_EQ(dsn.net, c.net) << c.text;
    EXPECT_EQ(dsn.host, c.host) << c.text;
    EXPECT_EQ(dsn.port, c.port) << c.text;
    EXPECT_EQ(dsn.address, c.address) << c.text;
    EXPECT_EQ(dsn.database, c.database) << c.text;
  }
}

TEST(DsnTest, Parameters) {
  auto [dsn, err] = ParseDsn("u:p@tcp(h:1)/d?parseTime=true&charset=utf8mb4");
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(dsn.parse_time);
  EXPECT_EQ(dsn.charset, "utf8mb4");
  // %6C is the escape for the letter l, so %6Catin1 must come out as latin1. This shows that a
  // value is unescaped before it is stored.
  auto [plain, err2] = ParseDsn("u:p@tcp(h:1)/d?parseTime=false&charset=%6Catin1");
  ASSERT_FALSE(err2) << err2.message();
  EXPECT_FALSE(plain.parse_time);
  EXPECT_EQ(plain.charset, "latin1");
}

// Every string holds the password "s3cr3t"; no error may show any of it.
TEST(DsnTest, ErrorsSayWhatIsWrongWithoutThePassword) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"u:s3cr3t@tcp(h:1)", "invalid DSN: missing the slash before the database name"},
      {"u:s3cr3t@tcp(h:1/d", "invalid DSN: the network address lacks its closing parenthesis"},
      {"u:s3cr3t@tcp(h:1)x/d",
       "invalid DSN: text after the address; did you forget to escape a value?"},
      {"u:s3cr3t@tcp(h:s3cr3t)/d", "invalid DSN: the tcp port is not a number from 0 to 65535"},
      {"u:s3cr3t@tcp(h:65536)/d", "invalid DSN: the tcp port is not a number from 0 to 65535"},
      {"u:s3cr3t@tcp([::1/d", "invalid DSN: the network address lacks its closing parenthesis"},
      {"u:s3cr3t@tcp([::1)/d", "invalid DSN: unterminated [ in the tcp address"},
      {"u:s3cr3t@tcp(h:1)/d?s3cr3t=1",
       "invalid DSN: parameter 1 is unknown (parseTime and charset are understood)"},
      {"u:s3cr3t@tcp(h:1)/d?parseTime=true&s3cr3t",
       "invalid DSN: parameter 2 is not of the form name=value"},
      {"u:s3cr3t@tcp(h:1)/d?parseTime=s3cr3t", "invalid DSN: parseTime must be true or false"},
      {"u:s3cr3t@tcp(h:1)/d?charset=utf8;SET", "invalid DSN: charset must be a character set name"},
      {"u:s3cr3t@tcp(h:1)/d?charset=%zz", "invalid DSN: parameter 1 has a malformed %-escape"},
      {"u:s3cr3t@cloudsql/d", "invalid DSN: the network needs an address in parentheses"},
      // Misread strings: without '@' the password lands elsewhere.
      {"u:s3cr3t/d", "invalid DSN: the network needs an address in parentheses"},
      {"u:s3/cr3t?s3cr3t=1",
       "invalid DSN: parameter 1 is unknown (parseTime and charset are understood)"},
  };
  for (const auto& c : cases) {
    auto [dsn, err] = ParseDsn(c.text);
    ASSERT_TRUE(err) << c.text;
    // The whole message is compared, so a change of wording in the parser needs the same change in
    // the table.
    EXPECT_EQ(err.message(), c.want) << c.text;
    // Looks for the first two characters only, so that a fragment of the password is caught as
    // well. In "u:s3/cr3t?s3cr3t=1" the slash cuts the password in two, and a search for all of it
    // would miss a message that quoted the piece "s3". For this to work, the expected messages
    // must not contain "s3" themselves.
    EXPECT_EQ(err.message().find("s3"), std::string::npos) << c.text;
  }
}

}  // namespace
}  // namespace velkan::db
