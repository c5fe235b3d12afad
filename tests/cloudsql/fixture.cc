/*
 * Builds and removes the surroundings of each connector test: a temporary directory that serves as
 * HOME, the fake Google, an address that refuses connections, and the environment variables that
 * lead to them. The helpers write credential files into that directory, and StartInstance ties a
 * fake instance to the fake admin API. SetUp has to run first, because the helpers use the
 * directory, the account key and the fake it creates. QueryOverSocket depends only on its
 * arguments.
 */
#include "cloudsql/fixture.h"

#include <mysql.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace velkan::cloudsql::testing {

void CloudSqlTest::SetUp() {
  char tmpl[] = "/tmp/velkan-cloudsql-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  google_ = std::make_unique<FakeGoogle>();
  account_key_ = NewRsaKey();
  google_->AddServiceAccount(kServiceAccount, account_key_.get());

  // A bound socket that never listens: connections to it are refused.
  refused_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port lets the kernel choose a free one, which getsockname reads back. The
  // descriptor stays open until TearDown, so no other process can take the port and start
  // answering.
  bind(refused_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t size = sizeof sa;
  getsockname(refused_fd_, reinterpret_cast<sockaddr*>(&sa), &size);
  refused_host_ = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));

  setenv("HOME", dir_.c_str(), 1);
  // TearDown does not restore the environment, so a key path set by UseServiceAccount would
  // otherwise carry over into the next test.
  unsetenv("GOOGLE_APPLICATION_CREDENTIALS");
  setenv("GCE_METADATA_HOST", refused_host_.c_str(), 1);
  setenv("CLOUDSQL_ADMIN_API_ENDPOINT", google_->base_url().c_str(), 1);
}

void CloudSqlTest::TearDown() {
  // Both pointers end up null, so SetUp can run again on the same object, as a test that loops
  // over cases does.
  instance_.reset();
  google_.reset();
  close(refused_fd_);
  std::filesystem::remove_all(dir_);
}

std::string CloudSqlTest::WriteFile(const std::string& name, const std::string& json) {
  std::string path = dir_ + "/" + name;
  // `name` may contain directories, so "a/b.json" gets its "a" made first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << json;
  return path;
}

std::string CloudSqlTest::WriteServiceAccountKey() {
  nlohmann::json key = {
      {"type", "service_account"},        {"project_id", kProject},
      {"private_key_id", "0123abcd"},     {"private_key", PrivateKeyPem(account_key_.get())},
      {"client_email", kServiceAccount},  {"client_id", "1234567890"},
      {"token_uri", google_->token_uri()}};
  return WriteFile("key.json", key.dump(2));
}

void CloudSqlTest::UseServiceAccount() {
  setenv("GOOGLE_APPLICATION_CREDENTIALS", WriteServiceAccountKey().c_str(), 1);
}

void CloudSqlTest::StartInstance(const velkan::testing::TestDbEnv& db, const CertProfile& profile,
                                 const Authority* signer, const std::string& dns_name,
                                 const Authority* reported_ca) {
  Key key = NewEcKey();
  // By default the signer and the reported CA are both server_ca_, so they match. Passing a
  // different authority for just one of them makes the certificate and the reported CA disagree.
  Cert cert = (signer ? signer : &server_ca_)->Sign(profile, key.get());
  instance_ = std::make_unique<FakeInstance>(cert.get(), key.get(), google_->client_ca().cert.get(),
                                             db.host, std::stoi(db.port));
  // A failed ASSERT returns from this function only: the instance stays unregistered and the
  // calling test goes on.
  ASSERT_FALSE(instance_->address().empty()) << "no free 127.0.x.23:3307";
  X509* ca = (reported_ca ? reported_ca : &server_ca_)->cert.get();
  google_->AddInstance(kProject, kInstance, {kRegion, instance_->address(), CertPem(ca), dns_name});
}

std::vector<std::string> QueryOverSocket(const std::string& path,
                                         const velkan::testing::TestDbEnv& db,
                                         const std::string& database, const std::string& sql) {
  MYSQL* mysql = mysql_init(nullptr);
  std::vector<std::string> out;
  if (!mysql_real_connect(mysql, nullptr, db.user.c_str(), db.password.c_str(),
                          database.empty() ? nullptr : database.c_str(), 0, path.c_str(), 0) ||
      mysql_query(mysql, sql.c_str()) != 0) {
    // The message belongs to the handle, so it is copied before mysql_close frees it.
    out.push_back(std::string("error: ") + mysql_error(mysql));
    mysql_close(mysql);
    return out;
  }
  // A statement without a result set, such as an INSERT, gives null here and so an empty vector.
  if (MYSQL_RES* res = mysql_store_result(mysql)) {
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      // The explicit length keeps zero bytes inside a value. An SQL NULL becomes the text "NULL".
      out.push_back(row[0] ? std::string(row[0], mysql_fetch_lengths(res)[0]) : "NULL");
    }
    mysql_free_result(res);
  }
  mysql_close(mysql);
  return out;
}

}  // namespace velkan::cloudsql::testing
