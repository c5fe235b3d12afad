#include "sql/connect.h"

#include <fmt/format.h>

#include "common/env.h"
#include "common/log/log.h"

namespace velkan::db {
namespace {

std::string JoinClauses(const std::vector<std::string>& clauses, std::string_view sep) {
  std::string out;
  for (const auto& c : clauses) {
    if (!out.empty()) out += sep;
    out += c;
  }
  return out;
}

}  // namespace

DB* p1 = nullptr;

Error Init() {
  const bool proxy = !Getenv("CLOUDSQL_CONNECTION_NAME").empty();
  auto [pool, err] = proxy ? initProxyPool() : initTCPConnectionPool();
  // The Cloud SQL path has logged its failure and gives it unchanged.
  if (err && proxy) return err;
  if (err) {
    log::Infof("init_sql %s", err);
    return Error("init db error" + err.message());
  }
  p1 = new DB{std::move(pool)};
  return Error();
}

Result<std::shared_ptr<Pool>> initTCPConnectionPool() {
  std::string host = Getenv("DB_HOST"), port = Getenv("DB_PORT"), name = Getenv("DB_NAME"),
              user = Getenv("DB_USER"), pass = Getenv("DB_PASS");
  log::Infof("dbTcpHost:%v\n dbPort:%v\n dbName:%v\n dbuser:%v\n", host, port, name, user);
  auto [pool, err] =
      Pool::Open(fmt::format("{}:{}@tcp({}:{})/{}?parseTime=true", user, pass, host, port, name));
  if (err) return {nullptr, Error("open pool: " + err.message())};
  configureConnectionPool(*pool);
  if (Error perr = pool->Ping()) {
    log::Warn("dbPing err:", perr);
  } else {
    log::Warn("dbPing succ");
  }
  return {std::move(pool), Error()};
}

void configureConnectionPool(Pool& pool) {
  pool.SetMaxIdleConns(50);
  pool.SetMaxOpenConns(50);
  pool.SetConnMaxLifetime(std::chrono::nanoseconds(1800));
}

Result<std::vector<RowMap>> FetchData(Rows& rows) {
  auto [columns, err] = rows.Columns();
  if (err) return {{}, err};
  std::vector<RowMap> data;
  while (rows.Next()) {
    const std::vector<Value>& values = rows.Values();
    RowMap row;
    for (size_t i = 0; i < columns.size(); ++i) row.emplace(columns[i], values[i]);
    data.push_back(std::move(row));
  }
  if (Error rerr = rows.err()) return {{}, rerr};
  return {std::move(data), Error()};
}

Result<int64_t> DB::Update(const std::string& tab, const Fields& update,
                           const Fields& where) const {
  std::vector<std::string> setsql, wheresql;
  std::vector<Value> values;
  for (const auto& [name, value] : update) {
    setsql.push_back(name + " = ?");
    values.push_back(value);
  }
  for (const auto& [key, value] : where) {
    wheresql.push_back(key.find('?') != std::string::npos ? key : key + " = ?");
    values.push_back(value);
  }
  std::string sql = "update " + tab + " set " + JoinClauses(setsql, ",") + " where " +
                    JoinClauses(wheresql, " and ");
  auto [result, err] = Db->Exec(sql, values);
  if (err) return {0, err};
  return {result.affected_rows, Error()};
}

}  // namespace velkan::db
