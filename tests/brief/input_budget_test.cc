#include "brief/input_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "util/str/utf8.h"

namespace velkan::brief {
namespace {

TEST(InputBudgetTest, KeepsATextWithinTheBudgetWhole) {
  const std::string text = "abc\ndef";
  EXPECT_EQ(WithinInputBudget(text, 0), text);
  EXPECT_EQ(WithinInputBudget(text, 7), text);
  EXPECT_EQ(WithinInputBudget(text, 100), text);
  EXPECT_EQ(WithinInputBudget("", 1), "");
}

TEST(InputBudgetTest, CutsAtTheLastLineBreakInTheSecondHalfOfTheBudget) {
  struct Case {
    std::string text;
    size_t budget;
    std::string want;
  } cases[] = {
      {"line one\nline two\nline three", 20, "line one\nline two"},
      {"line one\r\nline two\r\nline three", 22, "line one\r\nline two"},
      // The break just past the budget still ends a kept line.
      {"line one\nline two\nmore", 17, "line one\nline two"},
      // A break in the first half would waste the budget: cut by bytes.
      {"a\nbcdefghijklmnop", 10, "a\nbcdefghi"},
      {"abcdefghij", 4, "abcd"},
      {"\nabcdefghij", 4, "\nabc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithinInputBudget(c.text, c.budget), c.want) << c.text << " / " << c.budget;
  }
}

// Whatever the budget, the cut is a start of the text, within the budget,
// of whole characters, and loses less than one character to the bound.
TEST(InputBudgetTest, NeverSplitsAUtf8Character) {
  const std::string text = "新闻a摘要😀测试ü中文z";
  for (size_t budget = 1; budget < text.size(); ++budget) {
    const std::string_view cut = WithinInputBudget(text, budget);
    ASSERT_LE(cut.size(), budget);
    EXPECT_GT(cut.size() + 4, budget) << budget;
    EXPECT_EQ(text.substr(0, cut.size()), cut);
    for (size_t at = 0; at < cut.size();) {
      uint32_t cp = 0;
      const size_t len = util::DecodeUtf8(cut.substr(at), &cp);
      ASSERT_GT(len, 0u) << "budget " << budget << " splits at " << at;
      at += len;
    }
  }
}

TEST(InputBudgetTest, KeepsInvalidBytesAsTheyCome) {
  // Stray continuation bytes are no character to keep whole.
  const std::string text = "ab\x80\x80\x80\x80\x80\x80";
  EXPECT_EQ(WithinInputBudget(text, 6), text.substr(0, 6));
}

}  // namespace
}  // namespace velkan::brief
