#include "orm/db.h"

#include <chrono>

namespace velkan::orm {
namespace {

using Clock = std::chrono::steady_clock;

// One statement run on `conn` and written to the log when it failed or
// was slow.
Result<db::ExecResult> Exec(const Logger& logger, const std::source_location& caller,
                            db::Conn& conn, const std::string& sql,
                            const std::vector<Value>& values) {
  Clock::time_point start = Clock::now();
  auto result = conn.Exec(sql, values);
  logger.Trace(caller, Clock::now() - start,
               result.err ? Logger::kNoRows : result.value.affected_rows, Explain(sql, values),
               result.err);
  return result;
}

}  // namespace

Result<std::unique_ptr<DB>> DB::Open(const std::string& dsn, Logger logger,
                                     std::source_location caller) {
  auto fail = [&](const Error& err) -> Result<std::unique_ptr<DB>> {
    logger.Error(caller, "failed to initialize database, got error " + err.message());
    return {nullptr, err};
  };
  auto [pool, err] = db::Pool::Open(dsn);
  if (err) return fail(err);
  // The pool's defaults are what we want: two idle connections kept, no
  // lifetime limit, so one connection serves statement after statement.
  std::unique_ptr<DB> handle(new DB(dsn, pool, logger));
  auto [rows, verr] = handle->Query(caller, "SELECT VERSION()", {});
  if (verr) return fail(verr);
  if (rows.empty() || rows[0].empty()) return fail(Error("the server did not tell its version"));
  handle->version_ = db::ToString(rows[0][0].second);
  if (Error perr = pool->Ping()) return fail(perr);
  return {std::move(handle), Error()};
}

Result<std::unique_ptr<DB>> DB::Another() const {
  auto [pool, err] = db::Pool::Open(dsn_);
  if (err) return {nullptr, err};
  std::unique_ptr<DB> handle(new DB(dsn_, std::move(pool), logger_));
  handle->version_ = version_;
  return {std::move(handle), Error()};
}

Result<std::vector<Row>> DB::Query(const std::source_location& caller, const std::string& sql,
                                   const std::vector<Value>& values) {
  Clock::time_point start = Clock::now();
  std::vector<Row> rows;
  Error err;
  auto [cursor, qerr] = pool_->Query(sql, values);
  err = qerr;
  if (!err) {
    auto [names, nerr] = cursor.Columns();
    err = nerr;
    while (!err && cursor.Next()) {
      Row row;
      for (size_t i = 0; i < names.size(); ++i) row.emplace_back(names[i], cursor.Values()[i]);
      rows.push_back(std::move(row));
    }
    if (!err) err = cursor.err();
  }
  logger_.Trace(caller, Clock::now() - start, static_cast<int64_t>(rows.size()),
                Explain(sql, values), err);
  return {std::move(rows), err};
}

Result<int64_t> DB::Write(const std::source_location& caller, const std::string& sql,
                          const std::vector<Value>& values) {
  Clock::time_point start = Clock::now();
  auto [conn, err] = pool_->Take();
  if (err) {
    logger_.Trace(caller, Clock::now() - start, Logger::kNoRows, Explain(sql, values), err);
    return {0, err};
  }
  if (Error berr = Exec(logger_, caller, *conn, "START TRANSACTION", {}).err) return {0, berr};
  auto [result, werr] = Exec(logger_, caller, *conn, sql, values);
  if (werr) {
    // A connection whose ROLLBACK failed may still hold the transaction, and
    // the next START TRANSACTION on it would commit the failed write. Closed,
    // the server rolls it back. The caller hears of the write's own error;
    // the ROLLBACK's is in the log.
    if (Exec(logger_, caller, *conn, "ROLLBACK", {}).err) conn.Discard();
    return {0, werr};
  }
  if (Error cerr = Exec(logger_, caller, *conn, "COMMIT", {}).err) return {0, cerr};
  return {result.affected_rows, Error()};
}

}  // namespace velkan::orm
