// Record describes how a record type maps onto the rows of its table: the
// columns in the record's own order, the field behind each column, and which
// column is the primary key. A record type R makes itself known to the
// mapper with
//
//   std::string TableName() const;        // the table its rows live in
//   static const orm::Record<R>& Describe();
//
// Fields are values of any kind (db::Value, read exactly as the server sent
// it: the key, which may be a signed or an unsigned 64-bit integer) or
// texts; that is all the mapper's tables need.
#ifndef VELKAN_ORM_RECORD_H_
#define VELKAN_ORM_RECORD_H_

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orm/value.h"

namespace velkan::orm {

template <typename R>
class Record {
 public:
  using Member = std::variant<Value R::*, std::string R::*>;
  struct Column {
    std::string name;
    Member member;
  };

  // `columns` in the record's order; `key` names one of them.
  Record(std::vector<Column> columns, std::string key)
      : columns_(std::move(columns)), key_(std::move(key)) {}

  const std::vector<Column>& columns() const { return columns_; }
  const std::string& key() const { return key_; }

  // The column called `name`, or null when the record has no such field.
  const Column* Find(const std::string& name) const {
    for (const Column& c : columns_) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }

 private:
  std::vector<Column> columns_;
  std::string key_;
};

}  // namespace velkan::orm

#endif  // VELKAN_ORM_RECORD_H_
