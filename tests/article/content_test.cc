/*
 * Pins the exact bytes getContent returns for a page and a CSS selector. Each check compares the
 * whole string, so white space counts as much as words. Together the cases fix three steps: script
 * and noscript elements go first, the selector then picks elements (or the body, when nothing
 * matches or it does not parse), and the joined text is tidied last.
 */
#include "article/content.h"

#include <gtest/gtest.h>

#include <string>

namespace velkan::article {
namespace {

TEST(GetContentTest, HeadingParagraphsAndIndentedDiv) {
  const std::string page =
      "<!DOCTYPE html><html><head><title>Page title</title><style>p { color: red }</style></head>"
      "<body>\n  <h1>Title</h1>\n  <script>var x = \"<p>no</p>\";</script>\n"
      "  <p>First &amp; second</p><p>Third</p>\n\t<div> indented </div>\n</body></html>";
  // The break and spaces around the removed script collapse into one newline, and spaces after a
  // newline go, but the tab before the div stays. Adjacent paragraphs get no separator, hence
  // "secondThird".
  EXPECT_EQ(getContent(page, "body"), "Title\nFirst & secondThird\n\t indented");
}

TEST(GetContentTest, CarriageReturnsFromReferences) {
  // An HTML parser turns a raw carriage return into a newline, but keeps one written as a
  // character reference. The line holding nothing else is dropped.
  const std::string page = "<body>Line one&#13;\n&#13;\n  Line two  </body>";
  EXPECT_EQ(getContent(page, "body"), "Line one\r\nLine two");
}

// Nested matches repeat their text: for a div with "a" and an inner div with "b", the selector
// "div" gives "ab" and then "b", so "abb".
TEST(GetContentTest, EdgeCases) {
  struct Case {
    std::string page, selector, want;
  } cases[] = {
      {"", "body", ""},
      {"", "", ""},
      {"\xef\xbb\xbf<p>a</p>", "body", "a"},
      {"<script>a()</script><noscript>b</noscript>", "body", ""},
      {"<head><noscript><p>x</p></noscript></head><body>y</body>", "body", "y"},
      {"<body><noscript><p>x</p></noscript>y<svg><script>z</script></svg></body>", "", "y"},
      {"<head><style>h{}</style></head><body><style>b{}</style>t</body>", "body", "b{}t"},
      {"<body>a<!-- b -->c</body>", "body", "ac"},
      // No match, or a selector that does not parse: the body's text.
      {"<body> x <p>y</p></body>", "article", "x y"},
      {"<body> x <p>y</p></body>", "p:hover", "x y"},
      {"<body> x <p>y</p></body>", "p >", "x y"},
      {"<body> x <p>y</p></body>", "", "x y"},
      // White space alone is text: no fallback, and it trims away.
      {"<body>text<p> </p><p>\n</p></body>", "p", ""},
      {"<div>a<div>b</div></div>", "div", "abb"},
      {"<div>a<script>s</script><div>b<noscript>n</noscript></div>c</div>", "div", "abcb"},
      // html, head, body, then each div: spans of one walk, nested.
      {"<div><p>a</p></div><p>b</p><div>c</div>", ":not(p)", "abcabcac"},
      {"<p>a</p><p>b</p>", "body", "ab"},
      {"<h1>t</h1><p>a</p><h2>u</h2>", "p, h1", "ta"},
      {"<p class=x>a</p><p>b</p><div class=x>c</div>", "p.x, .x", "ac"},
      {"<body>   \n\t\t\n\xc2\xa0\n&nbsp;</body>", "body", "\t\t\n\xc2\xa0\n\xc2\xa0"},
      {"<body>a&#13;\n  &#13;  \nb</body>", "body", "a\r\nb"},
      {"<body>\xc4\xe3\xba\xc3 \xff\xfe</body>", "body", "\xc4\xe3\xba\xc3 \xff\xfe"},
      {"<frameset><frame></frameset>", "body", ""},
      {"<body><template>in template</template></body>", "body", "in template"},
      {"<body><textarea>&lt;b&gt;</textarea><xmp>&lt;i&gt;</xmp></body>", "body", "<b>&lt;i&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getContent(c.page, c.selector), c.want) << c.page << " | " << c.selector;
  }
}

TEST(GetContentTest, DeeplyNestedPage) {
  std::string page = "<b>outside</b>";
  // Even steps open a span and odd ones a div, none closed, so the innermost element is a div and
  // the p is its child. Work that recursed once per level could run out of stack here.
  for (int i = 0; i < 100000; ++i) page += i % 2 ? "<div>" : "<span>";
  page += "<p>deep</p><script>x</script>";
  EXPECT_EQ(getContent(page, "body"), "outsidedeep");
  // The script is gone before selecting, so the p is an only child.
  EXPECT_EQ(getContent(page, "div > p:only-child"), "deep");
  // Just the outermost span has no div as parent, so a single div matches and "deep" comes out
  // once.
  EXPECT_EQ(getContent(page, "span:not(div > span) > div"), "deep");
}

}  // namespace
}  // namespace velkan::article
