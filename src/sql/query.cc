#include "sql/query.h"

#include "common/log/log.h"

namespace velkan::db {

Query New(std::string table) { return Query(std::move(table)); }

Query::Query(std::string table)
    : db_(p1 ? p1->Db : nullptr),
      table_(std::move(table)),
      quote_(table_.find(' ') == std::string::npos ? "`" : "") {}

Query& Query::Attr(std::string attr) {
  attr_ = std::move(attr);
  return *this;
}

Query& Query::Where(const std::string& attr, Value value) {
  BeginCondition();
  where_ += quote_ + attr + quote_ + "=?";
  args_.push_back(std::move(value));
  return *this;
}

Query& Query::Order(std::string order) {
  order_ = std::move(order);
  return *this;
}

Query& Query::Limit(uint32_t offset, uint32_t count) {
  offset_ = offset;
  count_ = count;
  return *this;
}

void Query::BeginCondition() { where_ += where_.empty() ? " where " : " and "; }

Query::Statement Query::Compose() const {
  Statement st{"SELECT " + attr_ + " FROM " + table_ + " " + where_ + " " + order_, args_};
  if (offset_ < count_) {
    st.sql += " limit ?,?";
    st.args.emplace_back(offset_);
    st.args.emplace_back(count_);
  }
  return st;
}

Result<std::vector<RowMap>> Query::GetAll() {
  Statement st = Compose();
  args_ = st.args;
  if (!db_) return {{}, Error("sql: database is not open")};
  auto [rows, err] = db_->Query(st.sql, st.args);
  if (err) {
    log::Info("getData", err.message(), st.sql);
    return {{}, err};
  }
  auto [data, ferr] = FetchData(rows);
  if (ferr) log::Info("getData error", ferr.message(), st.sql);
  return {std::move(data), ferr};
}

}  // namespace velkan::db
