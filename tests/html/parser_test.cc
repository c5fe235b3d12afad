// What the conformance vectors do not show: the bytes that reach text nodes,
// raw text in head, and trees far deeper than any call stack.
#include "html/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velkan::html {
namespace {

// The first element named `name` in document order, or null.
const Node* Find(const Document& doc, std::string_view name) {
  // Compares the stored name alone, exactly and without regard to namespace, so an SVG element of
  // that name would be found too.
  for (const Node* n = doc.root(); n != nullptr; n = NextInTree(doc.root(), n)) {
    if (n->type == NodeType::kElement && n->data() == name) return n;
  }
  return nullptr;
}

// The character data of every text node below `root`, in document order.
std::string TextOf(const Node* root) {
  // The walk starts at `root` itself and does not run for null, so TextOf(Find(...)) on an absent
  // element gives "" and a failed expectation instead of a crash.
  std::string text;
  for (const Node* n = root; n != nullptr; n = NextInTree(root, n)) {
    if (n->type == NodeType::kText) text += n->data();
  }
  return text;
}

// Returns a copy because the document, which holds the text, is destroyed on return. A page
// without a body reads as "".
std::string BodyText(std::string_view page) {
  auto doc = Parse(page);
  const Node* body = Find(*doc, "body");
  return body == nullptr ? "" : TextOf(body);
}

TEST(ParserTest, BytesReachTextNodes) {
  struct Case {
    const char* what;
    std::string page;
    std::string body_text;
  };
  // Bytes that are not valid UTF-8 must come through unchanged. Newlines are normalised on the raw
  // input: in "c\r\r\nd" the lone CR gives one newline and the CR LF pair another. A CR written as
  // a reference appears only after that step and therefore survives. In the textarea, CR LF first
  // becomes a single newline, which is then dropped as the leading one.
  const std::vector<Case> cases = {
      {"invalid UTF-8", "<p>a\xff\xfe\x80z</p>", "a\xff\xfe\x80z"},
      {"GBK", "<p>\xd6\xd0\xce\xc4 gbk</p>", "\xd6\xd0\xce\xc4 gbk"},
      {"truncated UTF-8 at the end", "x\xe4\xb8", "x\xe4\xb8"},
      {"leading byte order mark", "\xef\xbb\xbfhi", "hi"},
      {"byte order mark later stays", "a\xef\xbb\xbf", "a\xef\xbb\xbf"},
      {"CR LF and lone CR", "a\r\nb\rc\r\r\nd", "a\nb\nc\n\nd"},
      {"CR LF split by nothing else", "<p>x\r\n</p>\r", "x\n\n"},
      {"reference to 13", "a&#13;b&#x0D;c", "a\rb\rc"},
      {"references decoded", "&amp;&nbsp;&lt;", "&\xc2\xa0<"},
      {"textarea drops its first newline", "<textarea>\r\nx</textarea>", "x"},
      {"raw text keeps references", "<p><style>&amp;</style><xmp>&lt;</xmp>", "&amp;&lt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(BodyText(c.page), c.body_text) << c.what;
}

TEST(ParserTest, QuirksModeFromDoctype) {
  struct Case {
    const char* page;
    QuirksMode mode;
  };
  // The HTML 4.01 Transitional pair differs only in the system identifier: without one the mode is
  // quirks, with one it is limited quirks. Public identifiers match without regard to case, as the
  // lower-case HTML 3.2 entry shows. In the last entry the <p> has already settled the mode, so
  // the doctype after it comes too late.
  const std::vector<Case> cases = {
      {"<p>", QuirksMode::kQuirks},
      {"<!DOCTYPE html>", QuirksMode::kNoQuirks},
      {"<!doctype HTML SYSTEM 'about:legacy-compat'>", QuirksMode::kNoQuirks},
      {"<!DOCTYPE htm>", QuirksMode::kQuirks},
      {"<!DOCTYPE>", QuirksMode::kQuirks},
      {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">)", QuirksMode::kQuirks},
      {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">)",
       QuirksMode::kLimitedQuirks},
      {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "x">)",
       QuirksMode::kLimitedQuirks},
      {R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "x">)", QuirksMode::kNoQuirks},
      {R"(<!DOCTYPE html PUBLIC "-//w3c//dtd html 3.2 final//en">)", QuirksMode::kQuirks},
      {R"(<!DOCTYPE html PUBLIC "html">)", QuirksMode::kQuirks},
      {R"(<!DOCTYPE html SYSTEM "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd">)",
       QuirksMode::kQuirks},
      {"<p><!DOCTYPE html>", QuirksMode::kQuirks},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.page)->quirks_mode, c.mode) << c.page;
}

TEST(ParserTest, NoscriptInHeadIsRawTextAndStaysInHead) {
  auto doc = Parse("<head><noscript><p>no<b>js</b></p></noscript></head><body>yes");
  const Node* noscript = Find(*doc, "noscript");
  ASSERT_NE(noscript, nullptr);
  EXPECT_TRUE(noscript->parent->IsHtml(Tag::kHead));
  ASSERT_NE(noscript->first_child, nullptr);
  // First and last child being the same node shows that the markup inside became one piece of
  // text, not elements.
  EXPECT_EQ(noscript->first_child, noscript->last_child());
  EXPECT_EQ(noscript->first_child->data(), "<p>no<b>js</b></p>");
  // A p anywhere in the tree would mean that the content of noscript had been parsed as markup.
  EXPECT_EQ(Find(*doc, "p"), nullptr);
  EXPECT_EQ(TextOf(Find(*doc, "body")), "yes");
}

TEST(ParserTest, TemplateContentIsChildren) {
  // The cell hangs directly below the template, with no table, tbody or tr made up around it, and
  // is reached by the ordinary walk over children.
  auto doc = Parse("<template><td>cell</td></template>");
  const Node* td = Find(*doc, "td");
  ASSERT_NE(td, nullptr);
  EXPECT_TRUE(td->parent->IsHtml(Tag::kTemplate));
  EXPECT_EQ(TextOf(td), "cell");
}

TEST(ParserTest, AnyBytesGiveHtmlHeadBody) {
  // The entry with NUL bytes needs its explicit length of 6; built from a plain C string it would
  // end at the first NUL and be empty.
  const std::vector<std::string> pages = {"",
                                          std::string("\0\0<\0>\0", 6),
                                          "<",
                                          "</",
                                          "<!",
                                          "<!--",
                                          "<![CDATA[",
                                          "&#",
                                          "\xff",
                                          "<svg><![CDATA[",
                                          "<table><tr><td><svg><desc><table>",
                                          "<frameset></frameset>x"};
  for (const std::string& page : pages) {
    auto doc = Parse(page);
    // The last child, because a page such as "<!--" puts a comment into the document ahead of the
    // html element.
    const Node* html = doc->root()->last_child();
    ASSERT_NE(html, nullptr) << page;
    EXPECT_TRUE(html->IsHtml(Tag::kHtml)) << page;
    ASSERT_NE(html->first_child, nullptr) << page;
    EXPECT_TRUE(html->first_child->IsHtml(Tag::kHead)) << page;
  }
}

// `times` must not be negative, since it is converted to size_t for the reservation.
std::string Repeat(std::string_view piece, int times) {
  std::string s;
  s.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// The depth of the deepest node, walked without recursion.
int Depth(const Document& doc) {
  // The document node counts as 0, so "<div>x" has depth 4: html, body, div, text. Callers
  // therefore compare against a lower bound.
  int depth = 0, deepest = 0;
  const Node* n = doc.root();
  while (n != nullptr) {
    if (n->first_child != nullptr) {
      n = n->first_child;
      deepest = std::max(deepest, ++depth);
      continue;
    }
    // Climbs until some ancestor has a sibling still to visit, giving back one level for each
    // step. Stopping at the root keeps the walk from leaving the tree.
    while (n != doc.root() && n->next_sibling == nullptr) {
      n = n->parent;
      --depth;
    }
    // A sibling lies at the same level, so `depth` stays as it is; being back at the root means
    // that everything has been seen.
    n = n == doc.root() ? nullptr : n->next_sibling;
  }
  return deepest;
}

// A deep stack of open elements must cost neither call stack nor time
// quadratic in its depth (walks down the stack per token).
TEST(ParserTest, DeepNestingNeedsNoCallStack) {
  constexpr int kDepth = 100000;
  struct Case {
    const char* what;
    std::string page;
    int min_depth;
  };
  // The bounds count only the levels a page is sure to build. With "<p><div>" repeated 50000
  // times, each div closes the p before it, so only the divs nest and the bound is kDepth / 2.
  // Where a button shields the open p, the divs cannot close it and nest below the spans, hence 2
  // * kDepth.
  const std::vector<Case> cases = {
      {"div", Repeat("<div>", kDepth) + "x", kDepth},
      {"span and end tags that match nothing", Repeat("<span></i>", kDepth), kDepth},
      {"b", Repeat("<b>", kDepth) + "x" + Repeat("</b>", kDepth), kDepth},
      {"b with distinct attributes",
       [] {
         // Different ids make every b a distinct formatting entry, so the limit of three like
         // entries never shortens the list.
         std::string s;
         for (int i = 0; i < kDepth; ++i) s += "<b id=" + std::to_string(i) + ">";
         return s + "x</p>";
       }(),
       kDepth},
      {"text under deep formatting", "<b>" + Repeat("<span>x", kDepth), kDepth},
      {"table in cell", Repeat("<table><tr><td>", kDepth / 3), kDepth / 3},
      {"svg", Repeat("<svg>", kDepth), kDepth},
      {"svg and stray end tags", Repeat("<svg>", kDepth) + Repeat("</x>", kDepth), kDepth},
      {"svg end tags of elements below HTML",
       "<svg><g><foreignObject><div><svg>" + Repeat("<rect>", kDepth) + Repeat("</g>", kDepth),
       kDepth},
      {"math text", Repeat("<math><mi>", kDepth / 2), kDepth / 2},
      {"formatting reopened across blocks", Repeat("<a><div>", kDepth / 2), kDepth / 2},
      {"blocks while a p is out of scope",
       "<p><button>" + Repeat("<span>", kDepth) + Repeat("<div>", kDepth), 2 * kDepth},
      {"options deep in a select",
       "<select>" + Repeat("<span>", kDepth) + Repeat("<option>", kDepth), kDepth},
      {"tables closed in deep spans", Repeat("<span>", kDepth) + Repeat("<table></table>", kDepth),
       kDepth},
      {"end tags of elements below a special one",
       "<x><div>" + Repeat("<y>", kDepth) + Repeat("</x>", kDepth), kDepth},
      {"end tags of elements out of scope",
       "<div><table><td>" + Repeat("<span>", kDepth) + Repeat("</div>", kDepth), kDepth},
      {"formatting end tags under deep blocks",
       "<b>" + Repeat("<div>", kDepth) + Repeat("</b>", kDepth), kDepth},
      {"list items under deep divs", Repeat("<div>", kDepth) + Repeat("<li></li>", kDepth), kDepth},
      {"definitions under deep paragraphs and divs",
       Repeat("<p><div>", kDepth / 2) + Repeat("<dd></dd><dt>", kDepth), kDepth / 2},
  };
  for (const Case& c : cases) {
    auto doc = Parse(c.page);
    // Reports the case's short name, since the page itself runs to hundreds of kilobytes.
    EXPECT_GE(Depth(*doc), c.min_depth) << c.what;
  }
}

// The "Noah's Ark" clause keeps at most three like entries after the last
// marker, whether the list is short or long enough to be counted: the
// last text reopens the entries that the list still holds.
TEST(ParserTest, NoahsArkKeepsThreeLikeEntriesInListsOfAnyLength) {
  // The b elements differ in their ids, so none of them counts as like another and all must be
  // reopened.
  for (int others : {0, 14, 15, 40}) {
    std::string page = "<p>";
    for (int i = 0; i < others; ++i) page += "<b id=" + std::to_string(i) + ">";
    // The </p> takes the whole nest off the stack while the formatting entries stay listed. The z
    // then reopens them: with 14 others, its ancestors are 14 b, three i of class x and one i of
    // class y.
    page += Repeat("<i class=x>", 5) + "<i class=y></p>z";
    auto doc = Parse(page);
    const Node* text = nullptr;
    for (const Node* n = doc->root(); n != nullptr; n = NextInTree(doc->root(), n)) {
      // Overwritten at each text node, so the last one in document order remains.
      if (n->type == NodeType::kText) text = n;
    }
    ASSERT_NE(text, nullptr) << others;
    ASSERT_EQ(text->data(), "z") << others;
    int b = 0, x = 0, y = 0;
    for (const Node* a = text->parent; a != nullptr; a = a->parent) {
      b += a->IsHtml(Tag::kB);
      x += a->IsHtml(Tag::kI) && a->Attr("class") == "x";
      y += a->IsHtml(Tag::kI) && a->Attr("class") == "y";
    }
    EXPECT_EQ(b, others) << others;
    EXPECT_EQ(x, 3) << others;
    EXPECT_EQ(y, 1) << others;
  }
}

TEST(ParserTest, ManyTextPiecesMergeInLinearSpace) {
  // Every "ab" is its own character token; all of them land in one text
  // node. Copying the whole text per piece would need gigabytes.
  constexpr int kPieces = 200000;
  // The </x> matches no open element and is ignored, but it splits the text into 200000 pieces.
  std::string page = Repeat("ab</x>", kPieces);
  auto doc = Parse(page);
  const Node* body = Find(*doc, "body");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->first_child, nullptr);
  EXPECT_EQ(body->first_child, body->last_child());
  EXPECT_EQ(body->first_child->data(), Repeat("ab", kPieces));
  // The page is 1.2 MB, which allows 4.8 MB. Keeping a fresh copy of the growing text for each
  // piece would add up to about 40 GB.
  EXPECT_LT(doc->arena().BytesReserved(), 4 * page.size());
}

TEST(ParserTest, LateHtmlAndBodyTagsAddAttributesInLinearSpace) {
  constexpr int kTags = 50000;
  std::string page = "<html lang=en><body class=a>";
  for (int i = 0; i < kTags; ++i) {
    page += "<body class=b data-" + std::to_string(i) + "=x><html lang=de id=" + std::to_string(i) +
            ">";
  }
  auto doc = Parse(page);
  const Node* html = Find(*doc, "html");
  const Node* body = Find(*doc, "body");
  ASSERT_NE(body, nullptr);
  // Only attributes that are still missing are added: lang stays en, and id comes from the first
  // late tag, which is why it is 0.
  EXPECT_EQ(html->num_attrs(), 2u);
  EXPECT_EQ(html->Attr("lang"), "en");
  EXPECT_EQ(html->Attr("id"), "0");
  // One for class plus one for each data- name, all of which differ.
  EXPECT_EQ(body->num_attrs(), 1u + kTags);
  EXPECT_EQ(body->Attr("class"), "a");
  EXPECT_EQ(body->Attr("data-49999"), "x");
  // Copying the attribute list anew for each late tag would take memory quadratic in kTags, far
  // above this bound.
  EXPECT_LT(doc->arena().BytesReserved(), 8 * page.size());
}

}  // namespace
}  // namespace velkan::html
