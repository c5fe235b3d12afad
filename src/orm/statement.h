// The statement texts that the mapper sends. Table and column names are
// quoted with backticks; condition and ordering texts are the program's own
// and go in as they are; every value is a ? placeholder, bound by the server.
#ifndef VELKAN_ORM_STATEMENT_H_
#define VELKAN_ORM_STATEMENT_H_

#include <string>
#include <string_view>
#include <vector>

#include "orm/value.h"

namespace velkan::orm {

// `name` in backticks, a backtick inside doubled.
std::string QuoteName(std::string_view name);

// SELECT * FROM `table` WHERE where ORDER BY order LIMIT ?
std::string SelectText(std::string_view table, std::string_view where, std::string_view order);

// UPDATE `table` SET `c1`=?,`c2`=? WHERE `key` = ?
std::string UpdateText(std::string_view table, const std::vector<std::string>& columns,
                       std::string_view key);

// INSERT INTO `table` (`c1`,`c2`,`key`) VALUES (?,?,?) ON DUPLICATE KEY
// UPDATE `c1`=VALUES(`c1`),`c2`=VALUES(`c2`): the key last, and never among
// the columns that a duplicate overwrites.
std::string UpsertText(std::string_view table, const std::vector<std::string>& columns,
                       std::string_view key);

// The statement with `values` written in place of its placeholders, for the
// log only: texts in single quotes with backslash escapes, NULL as NULL. A ?
// inside a quoted part of the statement is not a placeholder.
std::string Explain(std::string_view sql, const std::vector<Value>& values);

}  // namespace velkan::orm

#endif  // VELKAN_ORM_STATEMENT_H_
