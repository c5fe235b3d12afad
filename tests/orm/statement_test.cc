#include "orm/statement.h"

#include <gtest/gtest.h>

namespace velkan::orm {
namespace {

TEST(ExplainTest, WritesValuesInPlaceOfPlaceholders) {
  struct Case {
    std::string sql;
    std::vector<std::string> literals;
    std::string want;
  };
  const Case cases[] = {
      {"UPDATE `t` SET `a`=?,`b`=? WHERE `id` = ?",
       {Literal("x"), Literal(""), Literal(7LL)},
       "UPDATE `t` SET `a`='x',`b`='' WHERE `id` = 7"},
      // A ? inside quotes belongs to the text, not to the values.
      {"SELECT * FROM `t` WHERE s='a?' AND `c?`=? LIMIT ?",
       {Literal(1LL), Literal(100LL)},
       "SELECT * FROM `t` WHERE s='a?' AND `c?`=1 LIMIT 100"},
      {"SELECT 'it''s ?', \"\\\"?\" , ?", {Literal(-3LL)}, "SELECT 'it''s ?', \"\\\"?\" , -3"},
      // Quotes and backslashes in values are escaped, so the display reads
      // as the statement the server ran.
      {"SELECT ?", {Literal("a'b\\c")}, "SELECT 'a\\'b\\\\c'"},
      // More placeholders than values: the rest stay as they are.
      {"SELECT ?, ?", {Literal(1LL)}, "SELECT 1, ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Explain(c.sql, c.literals), c.want) << c.sql;
  }
}

TEST(StatementTest, QuotesNames) {
  EXPECT_EQ(QuoteName("t_news"), "`t_news`");
  EXPECT_EQ(QuoteName("we`ird"), "`we``ird`");
}

}  // namespace
}  // namespace velkan::orm
