/*
 * Checks that Quote wraps text in double quotes and escapes quotes, backslashes, control
 * characters, Unicode line separators and bytes that are not UTF-8, while Chinese text stays
 * readable.
 */
#include "util/str/quote.h"

#include <gtest/gtest.h>

namespace velkan::util {
namespace {

TEST(QuoteTest, EscapesLikeErrorTextsNeed) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"http://a/b?c=d", R"("http://a/b?c=d")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\r\x01\x7f", R"("a\nb\tc\r\x01\x7f")"},
      {"新闻", "\"新闻\""},
      {"bad\xff\xc3", R"("bad\xff\xc3")"},
      {"\xc2\x85 \xe2\x80\xa8", R"("\u0085 \u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velkan::util
