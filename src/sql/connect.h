// The database handle of velkan-sql: Init opens one connection pool at
// start-up, from the environment, and keeps it in the process-wide `p1`;
// the select builder (query.h) and Update run every statement through it.
//
// Environment: CLOUDSQL_CONNECTION_NAME (non-empty: reach the instance
// through the Cloud SQL connector), DB_HOST and DB_PORT (TCP), DB_NAME,
// DB_USER, DB_PASS. No value gets a default or a check of ours; the
// connection-string rules of db/dsn.h apply.
#ifndef VELKAN_SQL_CONNECT_H_
#define VELKAN_SQL_CONNECT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "db/value.h"

namespace velkan::db {

// Names with their values, in the order they were added.
using Fields = std::vector<std::pair<std::string, Value>>;

// One row of a result: column name to value; NULL is a null Value.
using RowMap = std::map<std::string, Value>;

struct DB {
  std::shared_ptr<Pool> Db;

  // Runs "update <tab> set <col> = ?,... where <key> = ? and ...": each
  // `update` entry becomes "<name> = ?", each `where` key holding a '?' is
  // taken as it is, any other becomes "<key> = ?". The values are bound in
  // clause order, update values first. Names and keys are inserted
  // verbatim, so they must come from the program, never from outside.
  // Returns the rows changed, or 0 and the error.
  Result<int64_t> Update(const std::string& tab, const Fields& update, const Fields& where) const;
};

// The process-wide handle; null until Init, then set once and never freed.
extern DB* p1;

// Opens the pool and sets p1, or gives the error that stops the program:
// "init db error" and the cause when the connection string cannot be read,
// the connector's error as it is on the Cloud SQL path. A server that
// cannot be reached is no error: the check shows as a "dbPing err:" warning.
Error Init();

Result<std::shared_ptr<Pool>> initTCPConnectionPool();
// The Cloud SQL path; a connector that cannot open is logged here as a
// warning and its error given back.
Result<std::shared_ptr<Pool>> initProxyPool();
// 50 idle, 50 open, and a lifetime of 1800 ns: every statement gets a
// connection of its own, closed as soon as the statement is done.
void configureConnectionPool(Pool& pool);

// Reads a cursor to its end into row maps. A cursor that fails part-way
// gives its error and no rows, never a silently shortened list.
Result<std::vector<RowMap>> FetchData(Rows& rows);

}  // namespace velkan::db

#endif  // VELKAN_SQL_CONNECT_H_
