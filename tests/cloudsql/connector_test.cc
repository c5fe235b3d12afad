#include "cloudsql/connector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cloudsql/fixture.h"
#include "db/timeout.h"

namespace velkan::cloudsql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

const CertProfile kLegacyServerCert = {.common_name = "proj:inst", .dns_names = {}};

class ConnectorTest : public CloudSqlTest {
 protected:
  void SetUp() override {
    CloudSqlTest::SetUp();
    UseServiceAccount();
  }
};

TEST_F(ConnectorTest, CarriesRowsThroughTheTunnel) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  StartInstance(db, kLegacyServerCert);
  std::string database = velkan::testing::CreateNewsDatabase(db, "cloudsql");
  velkan::testing::AdminConnection admin(db, database);
  // Large enough that the relay moves it in many pieces.
  admin.Exec(
      "INSERT INTO t_news (id, url, content, brief, status) VALUES "
      "(4001, 'http://a', REPEAT('x', 3000000), '', 'Brief'), "
      "(4002, 'http://b', 'short', '', 'Brief')");

  Connector connector;
  auto [path, err] = connector.Dial(kConnectionName);
  ASSERT_FALSE(err) << err.message();
  struct stat dir;
  ASSERT_EQ(stat(std::filesystem::path(path).parent_path().c_str(), &dir), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700);

  EXPECT_THAT(QueryOverSocket(path, db, database,
                              "SELECT CONCAT(id, ' ', LENGTH(content), ' ', MD5(content)) "
                              "FROM t_news ORDER BY id"),
              ElementsAre("4001 3000000 " + admin.Rows("SELECT MD5(REPEAT('x', 3000000))")[0][0],
                          "4002 5 " + admin.Rows("SELECT MD5('short')")[0][0]));
  EXPECT_THAT(
      QueryOverSocket(path, db, database, "SELECT LENGTH(content) FROM t_news WHERE id = 4001"),
      ElementsAre(HasSubstr("error:")))
      << "one socket serves one connection";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()))
      << "the socket's directory goes once the client has connected";
  EXPECT_THAT(google_->grants(), ElementsAre(std::string("jwt-bearer ") + kServiceAccount));
}

// Sets the database's wait bound to `seconds` while it lives.
class DbTimeout {
 public:
  explicit DbTimeout(const char* seconds) {
    setenv("VELKAN_DB_TIMEOUT", seconds, 1);
    EXPECT_FALSE(velkan::db::LoadTimeoutSetting());
  }
  ~DbTimeout() {
    unsetenv("VELKAN_DB_TIMEOUT");
    EXPECT_FALSE(velkan::db::LoadTimeoutSetting());
  }
};

// An instance that takes the connection and never answers the handshake
// fails the dial once the bound has run out.
TEST_F(ConnectorTest, InstanceThatNeverAnswersTheHandshakeFailsWithinTheBound) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  StartInstance(db, kLegacyServerCert);
  instance_->Mute();
  DbTimeout bound("1");
  Connector connector;
  auto start = std::chrono::steady_clock::now();
  auto [path, err] = connector.Dial(kConnectionName);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(err.message(), HasSubstr("proj:us-central1:inst at " + instance_->address() +
                                       ":3307: TLS handshake: no answer within 1 s"));
}

// A relay on which nothing moves for the database's wait bound closes, so
// that neither side waits on it for ever.
TEST_F(ConnectorTest, RelayClosesWhenNothingMovesForTheBound) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  StartInstance(db, kLegacyServerCert);
  DbTimeout bound("1");
  Connector connector;
  auto [path, err] = connector.Dial(kConnectionName);
  ASSERT_FALSE(err) << err.message();

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Left alone, the server itself would hang up on a silent client after
  // its own 10 s.
  timeval give_up = {20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &give_up, sizeof give_up);
  auto start = std::chrono::steady_clock::now();
  // The server's greeting comes through; then the client says nothing.
  size_t got = 0;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) got += static_cast<size_t>(n);
  EXPECT_EQ(n, 0) << "closed by the relay";
  EXPECT_GT(got, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(fd);
}

TEST_F(ConnectorTest, VerifiesTheInstanceIdentity) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  Authority stranger("some other CA");
  Authority intermediate("CA pool intermediate", &server_ca_);
  struct Case {
    std::string name;
    CertProfile profile;
    const Authority* signer;       // null: the instance's server CA
    std::string dns_name;          // what the admin API reports
    const Authority* reported_ca;  // null: the instance's server CA
    std::string error;             // empty: the connection works
  } cases[] = {
      {"legacy common name", kLegacyServerCert, nullptr, "", nullptr, ""},
      {"another instance",
       {.common_name = "proj:other", .dns_names = {}},
       nullptr,
       "",
       nullptr,
       "the server certificate is for \"proj:other\", not \"proj:inst\""},
      {"another project",
       {.common_name = "other:inst", .dns_names = {}},
       nullptr,
       "",
       nullptr,
       "not \"proj:inst\""},
      {"dns name",
       {.common_name = "anything", .dns_names = {"abc123.us-central1.sql.goog"}},
       nullptr,
       "abc123.us-central1.sql.goog",
       nullptr,
       ""},
      {"another dns name",
       {.common_name = "proj:inst", .dns_names = {"zzz.us-central1.sql.goog"}},
       nullptr,
       "abc123.us-central1.sql.goog",
       nullptr,
       "the server certificate is not for abc123.us-central1.sql.goog"},
      {"legacy certificate of an instance with a dns name", kLegacyServerCert, nullptr,
       "abc123.us-central1.sql.goog", nullptr, ""},
      {"untrusted CA", kLegacyServerCert, &stranger, "", nullptr,
       "the server certificate is not trusted"},
      {"expired server certificate",
       {.common_name = "proj:inst",
        .dns_names = {},
        .valid_from_seconds = -7200,
        .valid_for_seconds = 3600},
       nullptr,
       "",
       nullptr,
       "certificate has expired"},
      {"issued by an intermediate that the API reports",
       {.common_name = "anything", .dns_names = {"abc123.us-central1.sql.goog"}},
       &intermediate,
       "abc123.us-central1.sql.goog",
       &intermediate,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartInstance(db, c.profile, c.signer, c.dns_name, c.reported_ca);
    Connector connector;
    auto [path, err] = connector.Dial(kConnectionName);
    if (c.error.empty()) {
      ASSERT_FALSE(err) << err.message();
      EXPECT_THAT(QueryOverSocket(path, db, "", "SELECT 7"), ElementsAre("7"));
    } else {
      EXPECT_THAT(err.message(), HasSubstr(c.error));
      EXPECT_THAT(err.message(), HasSubstr("proj:us-central1:inst at " + instance_->address()));
    }
  }
}

// The fake instance refuses expired client certificates, as Cloud SQL does.
TEST_F(ConnectorTest, RefreshesTheEphemeralCertificateBeforeItLapses) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  struct Case {
    long lifetime_seconds;
    int pause_seconds;  // between the dials
    int certificates;   // issued for three dials
  } cases[] = {{3600, 0, 1}, {2, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lifetime_seconds);
    TearDown();
    SetUp();
    StartInstance(db, kLegacyServerCert);
    google_->set_cert_lifetime(c.lifetime_seconds);
    Connector connector;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(c.pause_seconds));
      auto [path, err] = connector.Dial(kConnectionName);
      ASSERT_FALSE(err) << "dial " << i << ": " << err.message();
      EXPECT_THAT(QueryOverSocket(path, db, "", "SELECT 1"), ElementsAre("1"));
    }
    EXPECT_EQ(google_->certs_issued(), c.certificates);
    EXPECT_EQ(google_->connect_settings_calls(), c.certificates);
    auto serials = instance_->client_serials();
    EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(),
              static_cast<size_t>(c.certificates));
    EXPECT_THAT(google_->grants(), SizeIs(1)) << "the token outlives the certificates";
  }
}

TEST_F(ConnectorTest, AdminApiRefusalsAreErrors) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  StartInstance(db, kLegacyServerCert);
  struct Case {
    std::string connection_name;
    std::string error;
  } cases[] = {
      {"proj:us-central1:missing",
       "connect settings of proj:us-central1:missing: HTTP 404: The Cloud SQL instance does not "
       "exist."},
      {"proj:europe-west1:inst", "the instance is in region \"us-central1\", not \"europe-west1\""},
      {"proj:inst", "invalid instance connection name \"proj:inst\""},
      {"proj:us-central1:inst/../x", "invalid instance connection name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection_name);
    Connector connector;
    auto [path, err] = connector.Dial(c.connection_name);
    EXPECT_THAT(err.message(), HasSubstr(c.error));
    EXPECT_EQ(google_->certs_issued(), 0);
  }
}

TEST(InstanceNameTest, ParsesConnectionNames) {
  struct Case {
    std::string text;
    std::string project, region, instance;  // all empty: refused
  } cases[] = {
      {"proj:us-central1:inst", "proj", "us-central1", "inst"},
      {"example.com:proj:us-east1:db-1", "example.com:proj", "us-east1", "db-1"},
      {"", "", "", ""},
      {"proj:inst", "", "", ""},
      {"a:b:c:d:e", "", "", ""},
      {"proj::inst", "", "", ""},
      {"proj:us-central1:inst?x=1", "", "", ""},
      {"proj:us-central1:in st", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [name, err] = ParseInstanceName(c.text);
    if (c.project.empty()) {
      EXPECT_TRUE(err);
      continue;
    }
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(name.project, c.project);
    EXPECT_EQ(name.region, c.region);
    EXPECT_EQ(name.instance, c.instance);
  }
}

TEST_F(ConnectorTest, OpenChecksOneConnection) {
  auto db = VELKAN_REQUIRE_TEST_DB();
  StartInstance(db, kLegacyServerCert);
  std::string database = velkan::testing::CreateNewsDatabase(db, "cloudsql_open");
  Config config;
  config.user = db.user;
  config.password = db.password;
  config.address = kConnectionName;
  config.database = database;
  config.parse_time = true;

  Config with_tls = config;
  with_tls.tls = "skip-verify";
  auto [refused, terr] = Open(with_tls);
  EXPECT_EQ(refused, nullptr);
  EXPECT_THAT(terr.message(), HasSubstr("must not name a TLS setting"));
  EXPECT_TRUE(instance_->client_serials().empty());

  auto [pool, err] = Open(config);
  ASSERT_FALSE(err) << err.message();
  ASSERT_NE(pool, nullptr);
  EXPECT_THAT(instance_->client_serials(), SizeIs(1));
  auto [rows, qerr] = pool->Query("SELECT DATABASE()");
  ASSERT_FALSE(qerr) << qerr.message();
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(*rows.Values()[0].text(), database);
}

TEST(FormatDsnTest, WritesOnlyWhatDiffersFromTheDefaults) {
  Config config;
  config.user = "u";
  config.password = "p@ss";
  config.address = "p:r:i";
  config.database = "news";
  EXPECT_EQ(FormatDsn(config), "u:p@ss@cloudsql(p:r:i)/news");
  config.parse_time = true;
  EXPECT_EQ(FormatDsn(config), "u:p@ss@cloudsql(p:r:i)/news?parseTime=true");
  config.max_allowed_packet = 1024;
  EXPECT_EQ(FormatDsn(config), "u:p@ss@cloudsql(p:r:i)/news?parseTime=true&maxAllowedPacket=1024");
}

}  // namespace
}  // namespace velkan::cloudsql::testing
