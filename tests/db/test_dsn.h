// Connection strings for the private test server.
#ifndef VELKAN_TESTS_DB_TEST_DSN_H_
#define VELKAN_TESTS_DB_TEST_DSN_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/test_db.h"

namespace velkan::db {

inline std::string TestDsn(const testing::TestDbEnv& env, const std::string& database,
                           const std::string& params = "") {
  return env.user + ":" + env.password + "@tcp(" + env.host + ":" + env.port + ")/" + database +
         (params.empty() ? "" : "?" + params);
}

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
inline int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace velkan::db

#endif  // VELKAN_TESTS_DB_TEST_DSN_H_
