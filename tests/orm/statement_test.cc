#include "orm/statement.h"

#include <gtest/gtest.h>

namespace velkan::orm {
namespace {

TEST(ExplainTest, WritesValuesInPlaceOfPlaceholders) {
  struct Case {
    std::string sql;
    std::vector<Value> values;
    std::string want;
  };
  const Case cases[] = {
      {"UPDATE `t` SET `a`=?,`b`=? WHERE `id` = ? AND `c` <=> ?",
       {"x", "", int64_t{7}, Value()},
       "UPDATE `t` SET `a`='x',`b`='' WHERE `id` = 7 AND `c` <=> NULL"},
      // A ? inside quotes belongs to the text, not to the values.
      {"SELECT * FROM `t` WHERE s='a?' AND `c?`=? LIMIT ?",
       {int64_t{1}, int64_t{100}},
       "SELECT * FROM `t` WHERE s='a?' AND `c?`=1 LIMIT 100"},
      {"SELECT 'it''s ?', \"\\\"?\" , ?", {int64_t{-3}}, "SELECT 'it''s ?', \"\\\"?\" , -3"},
      // Quotes and backslashes in values are escaped, so the display reads
      // as the statement the server ran.
      {"SELECT ?", {"a'b\\c"}, "SELECT 'a\\'b\\\\c'"},
      // More placeholders than values: the rest stay as they are.
      {"SELECT ?, ?", {int64_t{1}}, "SELECT 1, ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Explain(c.sql, c.values), c.want) << c.sql;
  }
}

TEST(StatementTest, QuotesNames) {
  EXPECT_EQ(QuoteName("t_news"), "`t_news`");
  EXPECT_EQ(QuoteName("we`ird"), "`we``ird`");
}

}  // namespace
}  // namespace velkan::orm
