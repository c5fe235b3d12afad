// DB is the mapper's handle on one MySQL database. It reads rows into
// records (see record.h) and saves records back by their key, every value
// bound by the server, every write in a transaction of its own. Failed and
// slow statements are written to its Logger, with the position in the
// program from which the mapper was called.
//
//   auto [db, err] = orm::DB::Open(dsn);
//   std::vector<model::TNew> news;
//   db->Find(&news, "status='Pending'", "id asc", 100);
//   db->Save(news[0]);
#ifndef VELKAN_ORM_DB_H_
#define VELKAN_ORM_DB_H_

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/error.h"
#include "db/pool.h"
#include "orm/logger.h"
#include "orm/record.h"
#include "orm/statement.h"
#include "orm/value.h"

namespace velkan::orm {

class DB {
 public:
  // Opens the connection pool for the connection string `dsn`
  // ("user:password@tcp(host:port)/db?charset=utf8"), asks the server for
  // its version and pings it. On failure the logger gets "failed to
  // initialize database, got error <message>" and the error is returned.
  static Result<std::unique_ptr<DB>> Open(
      const std::string& dsn, Logger logger = Logger(),
      std::source_location caller = std::source_location::current());

  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Appends to `out` the records of R's table that meet the condition text
  // `where`, sorted by the ordering text `order`, at most `limit` of them.
  // Columns that R lacks are ignored; a value field gets the value exactly
  // as the server sent it, and NULL reads into a text field as the empty
  // text.
  // On error `out` holds the records read before it.
  template <typename R>
  Error Find(std::vector<R>* out, std::string_view where, std::string_view order, int64_t limit,
             std::source_location caller = std::source_location::current()) {
    return Find(out, where, {}, order, limit, caller);
  }
  // The same with values bound to the placeholders of `where`.
  template <typename R>
  Error Find(std::vector<R>* out, std::string_view where, std::vector<Value> where_values,
             std::string_view order, int64_t limit,
             std::source_location caller = std::source_location::current());

  // Writes every column of `record` to the row with its key. When that
  // changes no row (the row is gone, or holds these values already), the
  // record is written once more as an insert that updates on a duplicate
  // key. A zero key is never inserted: the server would take it as asking
  // for a fresh key and add a second row. A key that is not an integer (a
  // fraction, a float, a text, NULL) is refused unwritten: compared with
  // the key column it may match another row, or many.
  template <typename R>
  Error Save(const R& record, std::source_location caller = std::source_location::current());

  // Another handle on the same database with a pool, and so connections,
  // of its own, for a worker of its own; it sends nothing until used.
  Result<std::unique_ptr<DB>> Another() const;

  // What the server answered to SELECT VERSION().
  const std::string& version() const { return version_; }

 private:
  DB(std::string dsn, std::shared_ptr<db::Pool> pool, Logger logger)
      : dsn_(std::move(dsn)), pool_(std::move(pool)), logger_(logger) {}

  // Runs a select and returns its rows.
  Result<std::vector<Row>> Query(const std::source_location& caller, const std::string& sql,
                                 const std::vector<Value>& values);
  // Runs one write between START TRANSACTION and COMMIT (ROLLBACK when it
  // fails) and returns the rows it changed.
  Result<int64_t> Write(const std::source_location& caller, const std::string& sql,
                        const std::vector<Value>& values);

  std::string dsn_;
  std::shared_ptr<db::Pool> pool_;
  Logger logger_;
  std::string version_;
};

template <typename R>
Error DB::Find(std::vector<R>* out, std::string_view where, std::vector<Value> where_values,
               std::string_view order, int64_t limit, std::source_location caller) {
  const Record<R>& record = R::Describe();
  where_values.emplace_back(limit);
  auto [rows, err] = Query(caller, SelectText(R().TableName(), where, order), where_values);
  for (const Row& row : rows) {
    R r;
    for (const auto& [name, value] : row) {
      const typename Record<R>::Column* column = record.Find(name);
      if (column == nullptr) continue;
      if (auto* m = std::get_if<Value R::*>(&column->member)) {
        r.*(*m) = value;
      } else {
        const std::string* v = value.text();
        r.*std::get<std::string R::*>(column->member) =
            v ? *v : (value.is_null() ? std::string() : db::ToString(value));
      }
    }
    out->push_back(std::move(r));
  }
  return err;
}

template <typename R>
Error DB::Save(const R& record, std::source_location caller) {
  const Record<R>& description = R::Describe();
  std::vector<std::string> columns;
  std::vector<Value> values;
  Value key;
  for (const auto& column : description.columns()) {
    Value v = std::visit([&](auto member) { return Value(record.*member); }, column.member);
    if (column.name == description.key()) {
      key = std::move(v);
    } else {
      columns.push_back(column.name);
      values.push_back(std::move(v));
    }
  }
  if (!key.is_integer()) {
    return Error("the key " + description.key() + " is not an integer: " + db::ToString(key));
  }
  values.push_back(key);
  const std::string table = record.TableName();
  auto [changed, err] = Write(caller, UpdateText(table, columns, description.key()), values);
  if (err || changed > 0 || key == Value(int64_t{0})) return err;
  return Write(caller, UpsertText(table, columns, description.key()), values).err;
}

}  // namespace velkan::orm

#endif  // VELKAN_ORM_DB_H_
