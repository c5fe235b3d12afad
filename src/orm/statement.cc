/*
 * Builds the mapper's SQL texts and, for the log, writes values back into them. The order of the
 * placeholders is a contract with DB: Save passes one list of values, the key last, to both the
 * update and the upsert, so the two must change together.
 */
#include "orm/statement.h"

namespace velkan::orm {
namespace {

// "`c1`=?,`c2`=?" or, with `values_of`, "`c1`=VALUES(`c1`),...".
std::string Assignments(const std::vector<std::string>& columns, bool values_of) {
  std::string out;
  for (const std::string& c : columns) {
    if (!out.empty()) out += ',';
    std::string name = QuoteName(c);
    out += name + "=" + (values_of ? "VALUES(" + name + ")" : "?");
  }
  return out;
}

std::string Literal(const Value& value) {
  if (value.is_null()) return "NULL";
  const std::string* text = value.text();
  if (text == nullptr) return db::ToString(value);
  std::string out = "'";
  for (char c : *text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string QuoteName(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

// Neither text may be empty, because the keywords are written regardless and MySQL rejects a bare
// WHERE or ORDER BY. The limit's placeholder is last, so DB::Find appends the limit after the
// condition's values.
std::string SelectText(std::string_view table, std::string_view where, std::string_view order) {
  std::string sql = "SELECT * FROM " + QuoteName(table);
  sql += " WHERE " + std::string(where);
  sql += " ORDER BY " + std::string(order);
  return sql + " LIMIT ?";
}

std::string UpdateText(std::string_view table, const std::vector<std::string>& columns,
                       std::string_view key) {
  return "UPDATE " + QuoteName(table) + " SET " + Assignments(columns, false) + " WHERE " +
         QuoteName(key) + " = ?";
}

std::string UpsertText(std::string_view table, const std::vector<std::string>& columns,
                       std::string_view key) {
  std::string names;
  std::string marks;
  // Columns url and brief give the marks "?,?,"; the trailing comma leads on to the key's own
  // mark.
  for (const std::string& c : columns) {
    names += QuoteName(c) + ",";
    marks += "?,";
  }
  return "INSERT INTO " + QuoteName(table) + " (" + names + QuoteName(key) + ") VALUES (" + marks +
         "?) ON DUPLICATE KEY UPDATE " + Assignments(columns, true);
}

std::string Explain(std::string_view sql, const std::vector<Value>& values) {
  std::string out;
  size_t next = 0;
  char quote = 0;  // the quotation mark of the quoted part we are in, if any
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote != 0) {
      // A backslash takes the next character along, so the inner quote of 'it\'s ?' doesn't end
      // the text and the ? stays. Between backticks a backslash is an ordinary character.
      if (c == '\\' && quote != '`' && i + 1 < sql.size()) {
        out += c;
        c = sql[++i];
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '?' && next < values.size()) {
      out += Literal(values[next++]);
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace velkan::orm
