// Query builds one SELECT statement of velkan-sql from fragments of text
// and a list of bound values, and runs it on the pool of p1:
//
//   auto [rows, err] = New("t_news")
//                          .Attr("id,content,url")
//                          .Where("status", "Brief")
//                          .WhereF("id > ?", 4000)
//                          .Order("ORDER BY id asc")
//                          .Limit(0, 100)
//                          .GetAll();
//
// sends "SELECT id,content,url FROM t_news  where `status`=? and id > ?
// ORDER BY id asc limit ?,?" with "Brief", 4000, 0 and 100 bound by the
// server. Table, select list, column names, conditions and the ordering
// are inserted verbatim: they must come from the program, never from
// outside. A builder serves one GetAll (each call adds the limit values
// again, and a second call fails).
#ifndef VELKAN_SQL_QUERY_H_
#define VELKAN_SQL_QUERY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/value.h"
#include "sql/connect.h"

namespace velkan::db {

class Query {
 public:
  // The select list.
  Query& Attr(std::string attr);
  // Adds "<quote><attr><quote>=?" with `value`; the quote is the backtick
  // unless the table text holds a space (a table with an alias).
  Query& Where(const std::string& attr, Value value);
  // Adds `attr` as it is, with a value for each of its placeholders.
  template <typename... Values>
  Query& WhereF(const std::string& attr, Values&&... values) {
    BeginCondition();
    where_ += attr;
    (args_.emplace_back(std::forward<Values>(values)), ...);
    return *this;
  }
  // The ordering clause with its "ORDER BY".
  Query& Order(std::string order);
  // Skips `offset` rows and returns at most `count`. The clause is written
  // only when offset < count, so Limit(0, 0) leaves the select unlimited.
  Query& Limit(uint32_t offset, uint32_t count);

  // The statement that GetAll sends next, and its values in order.
  struct Statement {
    std::string sql;
    std::vector<Value> args;
  };
  Statement Compose() const;

  // Runs the statement and reads all its rows; an empty list on error.
  Result<std::vector<RowMap>> GetAll();

 private:
  friend Query New(std::string table);
  explicit Query(std::string table);

  // Adds " where " before the first condition, " and " before the others.
  void BeginCondition();

  std::shared_ptr<Pool> db_;
  std::string table_;
  std::string attr_;
  std::string where_;
  uint32_t offset_ = 0;
  uint32_t count_ = 0;
  std::string order_;
  std::string quote_;
  std::vector<Value> args_;
};

// A builder for `table` on the pool of p1.
Query New(std::string table);

}  // namespace velkan::db

#endif  // VELKAN_SQL_QUERY_H_
