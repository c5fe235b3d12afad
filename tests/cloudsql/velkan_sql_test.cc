// Runs build/velkan-sql with CLOUDSQL_CONNECTION_NAME set, against the fake
// Google and a fake instance in front of the private MariaDB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>

#include "cloudsql/fixture.h"
#include "support/run.h"

namespace velkan::cloudsql::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

class VelkanSqlTest : public CloudSqlTest {
 protected:
  // The program's environment: nothing of the test's own but what is named.
  std::map<std::string, std::string> Env(const velkan::testing::TestDbEnv& db,
                                         const std::string& database) {
    std::filesystem::create_directories(dir_ + "/tmp");
    std::map<std::string, std::string> env = {
        {"CLOUDSQL_CONNECTION_NAME", kConnectionName},
        {"DB_NAME", database},
        {"DB_USER", db.user},
        {"DB_PASS", db.password},
        {"DB_HOST", "192.0.2.1"},  // not read on this path
        {"HOME", dir_},
        {"TMPDIR", dir_ + "/tmp"},
        {"GCE_METADATA_HOST", refused_host_},
        {"CLOUDSQL_ADMIN_API_ENDPOINT", google_->base_url()},
    };
    if (const char* key = getenv("GOOGLE_APPLICATION_CREDENTIALS")) {
      env["GOOGLE_APPLICATION_CREDENTIALS"] = key;
    }
    return env;
  }
};

std::string LogLine(const std::string& level, const std::string& message) {
  // gtest's POSIX regular expressions know no \d.
  return "(^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + level +
         " \\[proxy_pool\\.cc:[0-9]+\\] " + message;
}

TEST_F(VelkanSqlTest, RunsThePassThroughTheTunnel) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  UseServiceAccount();
  StartInstance(db, {.common_name = "proj:inst", .dns_names = {}});
  std::string database = velkan::testing::CreateNewsDatabase(db, "cloudsql_run");
  velkan::testing::AdminConnection admin(db, database);
  admin.Exec(
      "INSERT INTO t_news (id, url, content, status) VALUES"
      " (4001, 'u', 'c', 'Brief'), (4002, 'u', 'c', 'Brief'), (4003, 'u', 'c', 'Picture')");

  auto r = velkan::testing::RunProgram(velkan::testing::Program("velkan-sql"), {},
                                       Env(db, database), 60);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out,
              ContainsRegex(LogLine("INFO", "connectionName:proj:us-central1:inst\n dbName:" +
                                                database + "\n dbuser:" + db.user + "\n\n")));
  EXPECT_THAT(r.out, ContainsRegex(LogLine("WARNING", "dbPing succ\n")));
  EXPECT_THAT(r.out, HasSubstr("\nloopLen 2 <nil>\n"));
  EXPECT_THAT(r.out, Not(HasSubstr(db.password)));

  // The connector's check, the program's check and the select: each a TLS
  // connection of its own, all with the one certificate.
  auto serials = instance_->client_serials();
  EXPECT_GE(serials.size(), 3u);
  EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 1u);
  EXPECT_EQ(google_->certs_issued(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/tmp")) << "relay sockets left behind";
}

// Workers save at once, each statement on a connection of its own: the
// connector dials many tunnels at a time on the one certificate.
TEST_F(VelkanSqlTest, WorkersDialAtOnce) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  UseServiceAccount();
  StartInstance(db, {.common_name = "proj:inst", .dns_names = {}});
  std::string database = velkan::testing::CreateNewsDatabase(db, "cloudsql_workers");
  velkan::testing::AdminConnection admin(db, database);
  admin.Exec(
      "INSERT INTO t_news (id, url, content, status) SELECT seq, 'u', 'c', 'Brief' FROM "
      "seq_4001_to_4016");

  std::map<std::string, std::string> env = Env(db, database);
  env["VELKAN_WORKERS"] = "8";
  auto r = velkan::testing::RunProgram(velkan::testing::Program("velkan-sql"), {}, env, 60);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("\nloopLen 16 <nil>\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("\nsave ")));
  EXPECT_EQ(admin.Rows("SELECT COUNT(*) FROM t_news WHERE status = 'Delete'"),
            (std::vector<std::vector<std::string>>{{"16"}}));
  EXPECT_EQ(google_->certs_issued(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/tmp")) << "relay sockets left behind";
}

TEST_F(VelkanSqlTest, StopsBeforeThePassWhenTheConnectorCannotOpen) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  struct Case {
    std::string name;
    bool credentials;
    std::string instance_cn;  // the fake instance's certificate
    std::string connection_name;
    std::string error;
  } cases[] = {
      {"no credentials", false, "proj:inst", kConnectionName,
       "cloudsql: no Google Cloud application-default credentials: "
       "GOOGLE_APPLICATION_CREDENTIALS is not set; "},
      {"unknown instance", true, "proj:inst", "proj:us-central1:nope", "HTTP 404"},
      {"certificate of another instance", true, "proj:other", kConnectionName,
       "the server certificate is for \"proj:other\", not \"proj:inst\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.credentials) UseServiceAccount();
    StartInstance(db, {.common_name = c.instance_cn, .dns_names = {}});
    auto env = Env(db, "news");
    env["CLOUDSQL_CONNECTION_NAME"] = c.connection_name;

    auto r = velkan::testing::RunProgram(velkan::testing::Program("velkan-sql"), {}, env, 60);
    EXPECT_NE(r.exit_status, 0);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    // The fatal message is the error's message alone, as the warning is.
    EXPECT_THAT(r.out, HasSubstr("] " + r.err));
    EXPECT_THAT(r.out, ContainsRegex(LogLine("WARNING", "cloudsql")));
    EXPECT_THAT(r.out, ContainsRegex(LogLine("INFO", "connectionName:" + c.connection_name)));
    EXPECT_THAT(r.out, Not(HasSubstr("dbPing")));
    EXPECT_THAT(r.out, Not(HasSubstr("loopLen")));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(db.password)));
  }
}

// The TLS handshake succeeds, but the MySQL server behind the instance
// takes the connection and never greets: with VELKAN_DB_TIMEOUT=2 the
// connector's open fails within seconds, and the program stops as it does
// for any instance that cannot be reached.
TEST_F(VelkanSqlTest, InstanceThatNeverGreetsStopsWithinTheBound) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof sa;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&sa), size), 0);
  ASSERT_EQ(listen(silent, 16), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&sa), &size);
  velkan::testing::TestDbEnv behind = db;
  behind.host = "127.0.0.1";
  behind.port = std::to_string(ntohs(sa.sin_port));
  UseServiceAccount();
  StartInstance(behind, {.common_name = "proj:inst", .dns_names = {}});
  auto env = Env(db, "news");
  env["VELKAN_DB_TIMEOUT"] = "2";

  auto start = std::chrono::steady_clock::now();
  auto r = velkan::testing::RunProgram(velkan::testing::Program("velkan-sql"), {}, env, 60);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_THAT(r.err, HasSubstr("the instance did not greet: no answer within 2 s\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("loopLen")));
  instance_.reset();  // before the listener behind it goes
  close(silent);
}

}  // namespace
}  // namespace velkan::cloudsql::testing
