// Connection strings for the private test server.
#ifndef VELKAN_TESTS_DB_TEST_DSN_H_
#define VELKAN_TESTS_DB_TEST_DSN_H_

#include <string>

#include "support/test_db.h"

namespace velkan::db {

inline std::string TestDsn(const testing::TestDbEnv& env, const std::string& database,
                           const std::string& params = "") {
  return env.user + ":" + env.password + "@tcp(" + env.host + ":" + env.port + ")/" + database +
         (params.empty() ? "" : "?" + params);
}

}  // namespace velkan::db

#endif  // VELKAN_TESTS_DB_TEST_DSN_H_
