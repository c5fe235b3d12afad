// ServerLog reads, from the private server's general query log, what the
// connections to one database sent. Other tests run beside this one on the
// same server, so only connections that logged in to `database` after the
// ServerLog was made are followed.
#ifndef VELKAN_TESTS_ORM_SERVER_LOG_H_
#define VELKAN_TESTS_ORM_SERVER_LOG_H_

#include <set>
#include <string>
#include <vector>

#include "support/test_db.h"

namespace velkan::orm {

class ServerLog {
 public:
  ServerLog(const testing::TestDbEnv& env, std::string database)
      : env_(env), database_(std::move(database)), offset_(testing::GeneralLogSize(env)) {}

  // "Command argument" of each Query, Prepare and Execute entry since the
  // last call.
  std::vector<std::string> Statements() {
    std::vector<std::string> out;
    for (const auto& e : testing::GeneralLogSince(env_, offset_)) {
      if (e.command == "Connect" &&
          e.argument.find(" on " + database_ + " ") != std::string::npos) {
        connections_.insert(e.connection);
      }
      if (!connections_.count(e.connection)) continue;
      if (e.command == "Query" || e.command == "Prepare" || e.command == "Execute") {
        out.push_back(e.command + " " + e.argument);
      }
    }
    offset_ = testing::GeneralLogSize(env_);
    return out;
  }

  // The connections seen logging in so far.
  int connects() const { return static_cast<int>(connections_.size()); }

 private:
  testing::TestDbEnv env_;
  std::string database_;
  uint64_t offset_;
  std::set<int64_t> connections_;
};

}  // namespace velkan::orm

#endif  // VELKAN_TESTS_ORM_SERVER_LOG_H_
