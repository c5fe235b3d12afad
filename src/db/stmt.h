// One MySQL connection and the statements run on it. Values are always
// bound by the server (prepared statements); they never become part of the
// statement text.
//
//   auto [conn, err] = Conn::Open(dsn);
//   auto [rows, qerr] = conn->Query("SELECT id, url FROM t_news WHERE id > ?", {Value(4000)});
//   while (rows.Next()) { ... rows.Values()[0] ... }
//   if (rows.err()) { ... }
//
// A connection runs one statement at a time: while a Rows is open, the
// connection is busy until the Rows reaches its end or is closed.
#ifndef VELKAN_DB_STMT_H_
#define VELKAN_DB_STMT_H_

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/dsn.h"
#include "db/value.h"

namespace velkan::db {

struct ExecResult {
  int64_t affected_rows = 0;  // rows whose values actually changed
  int64_t last_insert_id = 0;
};

class Conn;

// A result cursor that reads rows from the server one at a time. Integer
// columns arrive as int64 (uint64 only above the int64 range), FLOAT and
// DOUBLE as double, NULL as a null Value, and everything else (text, binary,
// DECIMAL, dates and times) as text.
class Rows {
 public:
  Rows();
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // The column names, in select-list order; an error once the cursor is
  // closed.
  Result<std::vector<std::string>> Columns() const;

  // Moves to the next row. False at the end of the data and on a failure;
  // err() tells them apart. Either way the cursor is then finished.
  bool Next();
  // The current row's values, one per column.
  const std::vector<Value>& Values() const;
  Error err() const;

  // Finishes the cursor early; reading to the end does the same.
  void Close();

  // `done` runs once when the cursor finishes (end, failure, Close or
  // destruction); a pool uses it to take its connection back.
  void OnDone(std::function<void()> done);

 private:
  friend class Conn;
  struct State;
  std::unique_ptr<State> state_;
};

class Conn {
 public:
  // Connects and logs in. With a charset in `dsn`, also runs SET NAMES.
  // Every wait on the server, then and later, is bounded (timeout.h).
  static Result<std::unique_ptr<Conn>> Open(const Dsn& dsn);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // One round trip to the server.
  Error Ping();

  // Runs a statement that returns no rows. With no values it goes as plain
  // text (so any statement works: START TRANSACTION, COMMIT, SET ...);
  // with values it is prepared and the values are bound.
  Result<ExecResult> Exec(std::string_view sql, std::span<const Value> args = {});
  Result<ExecResult> Exec(std::string_view sql, std::initializer_list<Value> args) {
    return Exec(sql, std::span<const Value>(args.begin(), args.size()));
  }

  // Prepares and runs a query with `args` bound to its placeholders.
  Result<Rows> Query(std::string_view sql, std::span<const Value> args = {});
  Result<Rows> Query(std::string_view sql, std::initializer_list<Value> args) {
    return Query(sql, std::span<const Value>(args.begin(), args.size()));
  }

  // False once the link to the server has failed; such a connection is of
  // no further use.
  bool usable() const { return usable_; }
  // Whether the idle connection still looks open: a server that has closed
  // it (timeout, restart, kill) leaves the socket readable.
  bool Alive() const;

 private:
  friend class Rows;
  explicit Conn(MYSQL* mysql) : mysql_(mysql) {}
  // The client's last error as an Error; marks the connection unusable
  // when the link itself failed.
  Error LastError();
  Error StmtError(MYSQL_STMT* stmt);
  Result<MYSQL_STMT*> Prepare(std::string_view sql, std::span<const Value> args);

  MYSQL* mysql_;
  bool usable_ = true;
};

}  // namespace velkan::db

#endif  // VELKAN_DB_STMT_H_
