// Access to the private MariaDB server that scripts/test (scripts/mariadb)
// starts for the tests. Under scripts/test (VELKAN_REQUIRE_TEST_DB=1) a
// missing server fails the test; run by hand without one, the test skips.
#ifndef VELKAN_TESTS_SUPPORT_TEST_DB_H_
#define VELKAN_TESTS_SUPPORT_TEST_DB_H_

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkan::testing {

struct TestDbEnv {
  std::string host;
  std::string port;
  std::string socket;
  std::string user;
  std::string password;
  std::string general_log;  // path of the server's general query log
};

// The server's coordinates from the environment, or nullopt.
std::optional<TestDbEnv> TestDbFromEnv();

// Use at the top of a test body: `auto env = VELKAN_REQUIRE_TEST_DB();`
#define VELKAN_REQUIRE_TEST_DB()                                                     \
  ({                                                                                 \
    auto velkan_env_ = ::velkan::testing::TestDbFromEnv();                           \
    if (!velkan_env_) {                                                              \
      if (::velkan::testing::TestDbRequired()) {                                     \
        ADD_FAILURE() << "no private MariaDB server (VELKAN_TEST_DB_* unset)";       \
      } else {                                                                       \
        GTEST_SKIP() << "no private MariaDB server (run under scripts/test)";        \
      }                                                                              \
      return;                                                                        \
    }                                                                                \
    *velkan_env_;                                                                    \
  })
bool TestDbRequired();

// A connection for the test's own set-up and checks (not the code under test).
class AdminConnection {
 public:
  // Connects over TCP as the test user; `database` may be empty.
  explicit AdminConnection(const TestDbEnv& env, const std::string& database = "");
  ~AdminConnection();
  AdminConnection(const AdminConnection&) = delete;
  AdminConnection& operator=(const AdminConnection&) = delete;

  // Runs statements (several may be separated by ';'); fails the test on error.
  void Exec(const std::string& sql);
  // Runs a query and returns its rows, NULL as "NULL".
  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  MYSQL* raw() { return mysql_; }

 private:
  MYSQL* mysql_;
};

// Creates a database of a unique name (dropped by nobody: the server is
// thrown away) holding an empty `t_news` table, and returns its name.
std::string CreateNewsDatabase(const TestDbEnv& env, const std::string& prefix);

// The size of the general query log now; pass it to GeneralLogSince.
uint64_t GeneralLogSize(const TestDbEnv& env);
// One entry of the general query log: the server's connection id, the
// command ("Connect", "Query", "Prepare", "Execute", "Quit", ...) and its
// argument (for Execute the statement with its values written in).
struct LogEntry {
  int64_t connection = 0;
  std::string command;
  std::string argument;
};
// The entries written after `offset`, once the log has settled.
std::vector<LogEntry> GeneralLogSince(const TestDbEnv& env, uint64_t offset);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_SUPPORT_TEST_DB_H_
