// The Cloud SQL path of Init: the pool reaches the instance named by
// CLOUDSQL_CONNECTION_NAME through the connector of src/cloudsql.
#include "cloudsql/connector.h"
#include "common/env.h"
#include "common/log/log.h"
#include "sql/connect.h"

namespace velkan::db {

Result<std::shared_ptr<Pool>> initProxyPool() {
  std::string name = Getenv("CLOUDSQL_CONNECTION_NAME"), database = Getenv("DB_NAME"),
              user = Getenv("DB_USER"), pass = Getenv("DB_PASS");
  log::Infof("connectionName:%v\n dbName:%v\n dbuser:%v\n", name, database, user);

  cloudsql::Config config;
  config.user = user;
  config.password = pass;
  config.address = name;
  config.database = database;
  config.parse_time = true;
  config.max_allowed_packet = 64 << 20;
  auto [pool, err] = cloudsql::Open(config);
  if (err) {
    log::Warn{err};
    return {nullptr, err};
  }

  configureConnectionPool(*pool);
  if (Error perr = pool->Ping()) {
    log::Warn("dbPing err:", perr);
  } else {
    log::Warn("dbPing succ");
  }
  return {std::move(pool), Error()};
}

}  // namespace velkan::db
