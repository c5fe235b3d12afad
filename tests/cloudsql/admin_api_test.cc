#include "cloudsql/admin_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cloudsql/fixture.h"

namespace velkan::cloudsql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AdminApiTest : public CloudSqlTest {
 protected:
  void SetUp() override {
    CloudSqlTest::SetUp();
    google_->AddRefreshToken("cli", "not-a-secret", "1//refresh");
    google_->AddInstance(
        kProject, kInstance,
        {kRegion, "127.0.0.77", CertPem(server_ca_.cert.get()), "abc.us-central1.sql.goog"});
  }
};

TEST_F(AdminApiTest, ReadsTheConnectSettings) {
  UseServiceAccount();
  auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
  ASSERT_FALSE(err) << err.message();
  AdminApi api(AdminApi::DefaultEndpoint(), credentials.get());
  auto [settings, serr] = api.GetConnectSettings(ParseInstanceName(kConnectionName).value);
  ASSERT_FALSE(serr) << serr.message();
  EXPECT_EQ(settings.primary_address, "127.0.0.77") << "the public address, not the outgoing one";
  EXPECT_EQ(settings.server_ca_pem, CertPem(server_ca_.cert.get()));
  EXPECT_EQ(settings.dns_name, "abc.us-central1.sql.goog");
}

// gcloud's user logins carry the project that API calls are billed to.
TEST_F(AdminApiTest, BillsTheQuotaProjectOfTheCredentialsFile) {
  struct Case {
    std::string quota_project;  // "" : none in the file
  } cases[] = {{"billing-proj"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quota_project);
    TearDown();
    SetUp();
    nlohmann::json file = {{"type", "authorized_user"},
                           {"client_id", "cli"},
                           {"client_secret", "not-a-secret"},
                           {"refresh_token", "1//refresh"},
                           {"token_uri", google_->token_uri()}};
    if (!c.quota_project.empty()) file["quota_project_id"] = c.quota_project;
    WriteFile(".config/gcloud/application_default_credentials.json", file.dump());
    auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
    ASSERT_FALSE(err) << err.message();
    AdminApi api(AdminApi::DefaultEndpoint(), credentials.get());
    InstanceName name = ParseInstanceName(kConnectionName).value;
    EXPECT_FALSE(api.GetConnectSettings(name).err);
    EXPECT_THAT(api.GenerateEphemeralCert(name, "not a key").err.message(),
                HasSubstr("HTTP 400: Invalid public key."));
    EXPECT_THAT(google_->billed_projects(), ElementsAre(c.quota_project, c.quota_project));
  }
}

}  // namespace
}  // namespace velkan::cloudsql::testing
