#include "cloudsql/credentials.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cloudsql/fixture.h"

namespace velkan::cloudsql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const char kWellKnown[] = ".config/gcloud/application_default_credentials.json";

class CredentialsTest : public CloudSqlTest {
 protected:
  std::string AuthorizedUserJson(const std::string& refresh_token) {
    return nlohmann::json{{"type", "authorized_user"},
                          {"client_id", "cli.apps.googleusercontent.com"},
                          {"client_secret", "not-a-secret"},
                          {"refresh_token", refresh_token},
                          {"token_uri", google_->token_uri()}}
        .dump();
  }

  void SetUp() override {
    CloudSqlTest::SetUp();
    google_->AddRefreshToken("cli.apps.googleusercontent.com", "not-a-secret", "1//refresh");
  }
};

// Where the credentials are found decides how the token is granted.
TEST_F(CredentialsTest, FindsEachKindInOrder) {
  enum Place { kEnvKey, kWellKnownUser, kMetadata, kEnvKeyAndWellKnown };
  struct Case {
    Place place;
    std::string grant;
  } cases[] = {
      {kEnvKey, std::string("jwt-bearer ") + kServiceAccount},
      {kWellKnownUser, "refresh_token cli.apps.googleusercontent.com"},
      {kMetadata, "metadata"},
      // The named file comes before gcloud's.
      {kEnvKeyAndWellKnown, std::string("jwt-bearer ") + kServiceAccount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grant);
    TearDown();
    SetUp();
    if (c.place == kEnvKey || c.place == kEnvKeyAndWellKnown) UseServiceAccount();
    if (c.place == kWellKnownUser || c.place == kEnvKeyAndWellKnown) {
      WriteFile(kWellKnown, AuthorizedUserJson("1//refresh"));
    }
    if (c.place == kMetadata) {
      google_->EnableMetadata();
      setenv("GCE_METADATA_HOST", google_->host_port().c_str(), 1);
    }
    auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
    ASSERT_FALSE(err) << err.message();
    auto [token, terr] = credentials->Token();
    ASSERT_FALSE(terr) << terr.message();
    EXPECT_THAT(token, HasSubstr("ya29.fake-"));
    EXPECT_THAT(google_->grants(), ElementsAre(c.grant));
  }
}

TEST_F(CredentialsTest, TokenIsReusedUntilShortlyBeforeItExpires) {
  struct Case {
    long lifetime_seconds;
    size_t grants_for_three_calls;
  } cases[] = {{3600, 1}, {30, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lifetime_seconds);
    TearDown();
    SetUp();
    UseServiceAccount();
    google_->set_token_lifetime(c.lifetime_seconds);
    auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
    ASSERT_FALSE(err) << err.message();
    std::string first = credentials->Token().value;
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(credentials->Token().err);
    EXPECT_FALSE(credentials->Token().err);
    EXPECT_EQ(google_->grants().size(), c.grants_for_three_calls);
  }
}

TEST_F(CredentialsTest, NoCredentialsNamesEveryPlaceTried) {
  auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
  ASSERT_TRUE(err);
  EXPECT_EQ(credentials, nullptr);
  EXPECT_THAT(err.message(), HasSubstr("no Google Cloud application-default credentials"));
  EXPECT_THAT(err.message(), HasSubstr("GOOGLE_APPLICATION_CREDENTIALS is not set"));
  EXPECT_THAT(err.message(), HasSubstr(dir_ + "/" + kWellKnown));
  EXPECT_THAT(err.message(), HasSubstr("metadata server " + refused_host_));
}

TEST_F(CredentialsTest, BadCredentialsAreErrors) {
  struct Case {
    std::string name;
    std::string file;  // GOOGLE_APPLICATION_CREDENTIALS's file; "" names a missing one
    bool well_known_present;
    std::string want;  // in the error of FindDefaultCredentials or of Token
  } cases[] = {
      // A named file that is missing is not skipped for gcloud's.
      {"missing", "", true, "cannot be read"},
      {"not json", "{nope", false, "not a JSON credentials file"},
      {"external", R"({"type": "external_account"})", false,
       "unsupported credentials type \"external_account\""},
      {"no key", R"({"type": "service_account", "client_email": "a@b"})", false,
       "without client_email or private_key"},
      {"bad key",
       R"({"type": "service_account", "client_email": "a@b", "private_key": "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"})",
       false, "not a PEM RSA private key"},
      {"revoked", AuthorizedUserJson("1//revoked"), false,
       "HTTP 400: invalid_grant: Token has been expired or revoked."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.file.empty() ? dir_ + "/missing.json" : WriteFile("adc.json", c.file);
    setenv("GOOGLE_APPLICATION_CREDENTIALS", path.c_str(), 1);
    if (c.well_known_present) WriteFile(kWellKnown, AuthorizedUserJson("1//refresh"));
    auto [credentials, err] = FindDefaultCredentials(kSqlAdminScope);
    if (!err) err = credentials->Token().err;
    EXPECT_THAT(err.message(), HasSubstr(c.want));
    EXPECT_THAT(err.message(), Not(HasSubstr("not-a-secret")));
    EXPECT_TRUE(google_->grants().empty());
  }
}

// A lifetime past what a time point holds (or no number at all) must
// neither wrap the expiry round nor stop the program.
TEST(ReadTokenAnswerTest, LifetimeStaysWithinTenYears) {
  using std::chrono::seconds;
  constexpr long kTenYears = 10L * 365 * 24 * 3600;
  struct Case {
    std::string expires_in;
    long want_seconds;
  } cases[] = {
      {"3599", 3599},
      {"3599.9", 3599},
      {"-5", 0},
      {"\"3600\"", 0},
      {"null", 0},
      {"1e30", kTenYears},
      {"9223372036854775807", kTenYears},
      {"18446744073709551615", kTenYears},
  };
  for (const Case& c : cases) {
    const auto now = std::chrono::system_clock::now();
    auto [token, err] =
        ReadTokenAnswer(R"({"access_token":"ya29.t","expires_in":)" + c.expires_in + "}", "token");
    ASSERT_FALSE(err) << c.expires_in << ": " << err.message();
    EXPECT_EQ(token.value, "ya29.t");
    const auto lifetime = token.expiry - now;
    EXPECT_GE(lifetime, seconds(c.want_seconds) - seconds(5)) << c.expires_in;
    EXPECT_LE(lifetime, seconds(c.want_seconds) + seconds(5)) << c.expires_in;
  }
}

}  // namespace
}  // namespace velkan::cloudsql::testing
