#include "util/str/str.h"

#include <gtest/gtest.h>

#include "util/str/base64.h"

namespace velkan::util {
namespace {

TEST(TrimHtmlTest, TrimsLinesAndDropsBlankOnes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"\n\n  \n \n", ""},
      {"a", "a"},
      {"  a  ", "a"},
      {"\na\n\nb\n", "a\nb"},
      {"  a b  \n   c", "a b\nc"},
      // Only U+0020 is stripped: tabs, NBSP and ideographic spaces stay.
      {"\t a \t", "\t a \t"},
      {"\t\t\n x", "\t\t\nx"},
      {"\xc2\xa0\xc2\xa0\nx", "\xc2\xa0\xc2\xa0\nx"},
      {"\xe3\x80\x80y\xe3\x80\x80", "\xe3\x80\x80y\xe3\x80\x80"},
      // A line that is one CR after stripping goes; a CR with more stays.
      {"a\r\n\r\nb", "a\r\nb"},
      {"a\n  \r  \nb", "a\nb"},
      {"\r\r\nb", "\r\r\nb"},
      {"a\r", "a\r"},
      {"\r", ""},
      // Bytes that are not UTF-8 pass unchanged.
      {" \xff\xfe \n\xc4\xe3", "\xff\xfe\n\xc4\xe3"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimHtml(c.in), c.want) << ::testing::PrintToString(c.in);
}

TEST(Base64Test, EncodesInBothAlphabets) {
  struct Case {
    std::string in, want, want_url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\0", 2), "AAA=", "AAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64(c.in), c.want) << c.in;
    EXPECT_EQ(Base64Url(c.in), c.want_url) << c.in;
  }
}

}  // namespace
}  // namespace velkan::util
