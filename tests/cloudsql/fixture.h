// The environment of a connector test: a private HOME, the fake Google, a
// metadata host that refuses connections, and helpers to write credential
// files and start fake instances.
#ifndef VELKAN_TESTS_CLOUDSQL_FIXTURE_H_
#define VELKAN_TESTS_CLOUDSQL_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloudsql/fakes.h"
#include "cloudsql/pki.h"
#include "support/test_db.h"

namespace velkan::cloudsql::testing {

inline constexpr char kProject[] = "proj";
inline constexpr char kRegion[] = "us-central1";
inline constexpr char kInstance[] = "inst";
inline constexpr char kConnectionName[] = "proj:us-central1:inst";
inline constexpr char kServiceAccount[] = "velkan@proj.iam.gserviceaccount.com";

class CloudSqlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `json` to `name` in the private directory; returns its path.
  std::string WriteFile(const std::string& name, const std::string& json);
  // A service-account key file for kServiceAccount, known to the fake.
  std::string WriteServiceAccountKey();
  // Points GOOGLE_APPLICATION_CREDENTIALS at a new service-account key.
  void UseServiceAccount();

  // Starts the fake instance with a server certificate of `profile`, signed by
  // `signer` (the instance's server CA by default), and registers the
  // instance with the fake admin API, which reports `dns_name` and
  // `reported_ca` (by default the server CA) as the instance's CA.
  void StartInstance(const velkan::testing::TestDbEnv& db, const CertProfile& profile,
                     const Authority* signer = nullptr, const std::string& dns_name = "",
                     const Authority* reported_ca = nullptr);

  std::string dir_;
  std::unique_ptr<FakeGoogle> google_;
  Authority server_ca_{"fake Cloud SQL server CA"};
  Key account_key_;
  std::unique_ptr<FakeInstance> instance_;
  std::string refused_host_;  // host:port where nobody listens

 private:
  int refused_fd_ = -1;
};

// Runs `sql` over the MySQL socket at `path` and returns the first column
// of each row; on failure, the client's error message as the only element.
std::vector<std::string> QueryOverSocket(const std::string& path,
                                         const velkan::testing::TestDbEnv& db,
                                         const std::string& database, const std::string& sql);

}  // namespace velkan::cloudsql::testing

#endif  // VELKAN_TESTS_CLOUDSQL_FIXTURE_H_
