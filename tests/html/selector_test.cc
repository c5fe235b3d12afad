/*
 * Checks which elements a CSS selector picks, and that a malformed selector is refused and picks
 * none. A small builder turns markup straight into nodes in a document's arena, so the HTML parser
 * has no part in the results. Most tests share one fixed page: a selector is run on it, the ids of
 * the selected elements are joined in the order returned, and that string is compared with the
 * expected one. The expected strings thus depend on the ids and the order of elements in the page.
 * The last test builds its tree node by node to reach sizes at which a quadratic search would
 * show.
 */
#include "html/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkan::html {
namespace {

// Builds a tree straight from well-formed markup, without the HTML parser:
// <name a="v">, </name>, <name/>, <!--comment-->, text. A "svg:" prefix on a
// name makes an SVG element.
class HandTree {
 public:
  // `parent` is the innermost open element. Comments and end tags are tested before the plain '<',
  // which would match them as well. The markup is not checked: every tag and comment must be
  // closed, and an attribute value must not contain '>'.
  explicit HandTree(std::string_view markup) {
    Node* parent = doc_.root();
    size_t i = 0;
    while (i < markup.size()) {
      if (markup.substr(i, 4) == "<!--") {
        size_t end = markup.find("-->", i);
        // The 4 skips "<!--". For "<!--c-->" at 0, `end` is 5 and the length 5 - 0 - 4 = 1,
        // leaving "c".
        Add(parent, NodeType::kComment, markup.substr(i + 4, end - i - 4));
        i = end + 3;
      } else if (markup.substr(i, 2) == "</") {
        // The name in the end tag is not looked at; it closes whatever is open.
        parent = parent->parent;
        i = markup.find('>', i) + 1;
      } else if (markup[i] == '<') {
        size_t end = markup.find('>', i);
        // The slash of "<li/>" is cut from the tag text below, and the element does not become the
        // parent of what follows.
        bool empty = markup[end - 1] == '/';
        Node* e = Element(parent, markup.substr(i + 1, end - i - 1 - (empty ? 1 : 0)));
        if (!empty) parent = e;
        i = end + 1;
      } else {
        // Without another '<', find() gives npos, and the minimum turns that into the end of the
        // markup.
        size_t end = std::min(markup.find('<', i), markup.size());
        Add(parent, NodeType::kText, markup.substr(i, end - i));
        i = end;
      }
    }
  }

  Document& doc() { return doc_; }

  // Nodes are appended as the last child, so calls made in reading order give document order. The
  // node returned belongs to the document and lives as long as the tree.
  Node* Add(Node* parent, NodeType type, std::string_view data) {
    Node* n = doc_.arena().New<Node>();
    n->type = type;
    // The node keeps a view of its text, so the bytes are first copied into the arena; a caller's
    // temporary string would otherwise leave it dangling.
    n->set_data(doc_.arena().CopyString(data), doc_.arena());
    AppendChild(parent, n);
    return n;
  }

 private:
  // `tag` is: name, then name="value" pairs separated by spaces.
  Node* Element(Node* parent, std::string_view tag) {
    size_t name_end = std::min(tag.find(' '), tag.size());
    std::string_view name = tag.substr(0, name_end);
    Node* e = Add(parent, NodeType::kElement, name);
    if (name.starts_with("svg:")) {
      e->ns = Namespace::kSvg;
      // The shortened name is a view into the copy that Add() made, so no second copy is needed.
      e->set_data(e->data().substr(4), doc_.arena());
    }
    std::vector<Attribute> attrs;
    // `i` stands on the space before a name. For p id="p1" it starts at 1, with `eq` 4 and `close`
    // 8: the name is the 2 characters from 2, the value the 2 characters from 6, and `i` moves to
    // 9, the end. Searching from `eq` + 2 steps over the opening quote and also finds the closing
    // one of an empty value.
    for (size_t i = name_end; i < tag.size();) {
      size_t eq = tag.find('=', i);
      size_t close = tag.find('"', eq + 2);
      attrs.emplace_back(doc_.arena().CopyString(tag.substr(i + 1, eq - i - 1)),
                         doc_.arena().CopyString(tag.substr(eq + 2, close - eq - 2)), doc_.arena());
      i = close + 1;
    }
    // The attributes are collected first so that room for the exact number is reserved once; the
    // count is set after they are in place.
    std::copy(attrs.begin(), attrs.end(), e->ReserveAttributes(0, attrs.size(), doc_.arena()));
    e->set_num_attrs(static_cast<uint32_t>(attrs.size()));
    return e;
  }

  Document doc_;
};

// Details that tests rely on: two spaces between the classes of d1, an empty data-x, a text node
// between p2 and s1 that sibling combinators must skip, a p holding only a comment, and SVG names
// in mixed case. Changing an id or the order of elements changes expectations throughout.
constexpr std::string_view kPage =
    R"(<html id="html"><head id="head"></head><body id="body">)"
    R"(<div id="d1" class="a  b" lang="en-US" title="hello world">)"
    R"(<p id="p1" class="A">one</p><p id="p2" data-x="">two</p> <span id="s1"></span>)"
    R"(<p id="p3"><!--c--></p></div>)"
    R"(<div id="d2" class="b"><div id="d3"><em id="e1">x</em></div></div>)"
    R"(<ul id="u"><li id="l1"/><li id="l2"/><li id="l3"/><li id="l4"/><li id="l5"/></ul>)"
    R"(<svg:svg id="g" viewBox="0 0 1 1"><svg:foreignObject id="fo"/></svg:svg>)"
    R"(</body></html>)";

// The ids of what `selector` selects, space separated.
std::string Ids(Document& doc, std::string_view selector) {
  std::string out;
  for (Node* e : Select(doc, selector)) {
    if (!out.empty()) out += ' ';
    // An element without an id shows up as "?" instead of vanishing from the result.
    out += e->Attr("id").value_or("?");
  }
  return out;
}

struct Case {
  std::string selector, want;
};

void ExpectSelects(Document& doc, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(Ids(doc, c.selector), c.want) << c.selector;
}

TEST(SelectorTest, TypeIdClassAndUniversal) {
  HandTree tree(kPage);
  // Type names of HTML elements match in either case, ids and classes only exactly. In the
  // escapes, \64 is the letter d and the space after it merely ends the escape, so that selector
  // means #d1; \41 is A.
  ExpectSelects(tree.doc(),
                {
                    {"p", "p1 p2 p3"},
                    {"P", "p1 p2 p3"},
                    {"*", "html head body d1 p1 p2 s1 p3 d2 d3 e1 u l1 l2 l3 l4 l5 g fo"},
                    {"*#d1", "d1"},
                    {"#d1", "d1"},
                    {"#D1", ""},
                    {".a", "d1"},
                    {".A", "p1"},
                    {".b", "d1 d2"},
                    {"div.a.b", "d1"},
                    {"div.b#d2", "d2"},
                    {"span.a", ""},
                    {"#\\64 1", "d1"},
                    {".\\41", "p1"},
                    {"div/* note */.a", "d1"},
                    {"  \t#s1\n ", "s1"},
                    // SVG names keep their case.
                    {"foreignObject", "fo"},
                    {"foreignobject", ""},
                    {"svg", "g"},
                    {"[viewBox]", "g"},
                    {"[viewbox]", ""},
                });
}

TEST(SelectorTest, Attributes) {
  HandTree tree(kPage);
  // ~= compares whole words, so a value containing a space can never match. An empty value matches
  // nothing with ^=, $= and *=, although every string starts with the empty string. |= takes the
  // value itself or the value followed by a hyphen: en matches en-US, e does not.
  ExpectSelects(tree.doc(), {
                                {"[data-x]", "p2"},
                                {"[DATA-X]", "p2"},
                                {"[data-x=\"\"]", "p2"},
                                {"[title='hello world']", "d1"},
                                {"[title=\"hello\\20world\"]", "d1"},
                                {"[ title = 'hello world' ]", "d1"},
                                {"[title=hello]", ""},
                                {"[title~=world]", "d1"},
                                {"[title~=\"hello world\"]", ""},
                                {"[title~=\"\"]", ""},
                                {"[class~=b]", "d1 d2"},
                                {"[lang|=en]", "d1"},
                                {"[lang|=en-US]", "d1"},
                                {"[lang|=e]", ""},
                                {"[title^=hel]", "d1"},
                                {"[title$=rld]", "d1"},
                                {"[title*=\"o w\"]", "d1"},
                                {"[title^=\"\"]", ""},
                                {"[title$='']", ""},
                                {"[title*='']", ""},
                                {"[title=\"HELLO WORLD\" i]", "d1"},
                                {"[title=\"HELLO WORLD\"I]", "d1"},
                                {"[title=\"HELLO WORLD\"]", ""},
                                // lang is one of the attributes HTML compares without case.
                                {"[lang=\"EN-us\"]", "d1"},
                                {"[lang=\"EN-us\" s]", ""},
                                {"[id=p1][class=A]", "p1"},
                            });
}

TEST(SelectorTest, CombinatorsAndGroups) {
  HandTree tree(kPage);
  // "#p2 ~ p + p" is empty because p3, the only p after p2, directly follows the span. In "head +
  // body li + li + li" an item needs two items before it, so the result starts at l3.
  ExpectSelects(tree.doc(), {
                                {"div p", "p1 p2 p3"},
                                {"body > p", ""},
                                {"div>p", "p1 p2 p3"},
                                {"div em", "e1"},
                                {"#d2 > em", ""},
                                {"#d2 em", "e1"},
                                {"div div em", "e1"},
                                {"body div div", "d3"},
                                {"html > body > div", "d1 d2"},
                                {"p + p", "p2"},
                                {"p+span", "s1"},
                                {"span + p", "p3"},
                                {"p ~ p", "p2 p3"},
                                {"span ~ *", "p3"},
                                {"#p1 ~ p", "p2 p3"},
                                {"#p2 ~ p + p", ""},
                                {"#p1 ~ span + p", "p3"},
                                {"head + body li + li + li", "l3 l4 l5"},
                                {"span, #p1, em", "p1 s1 e1"},
                                {"p, p.A, #p1", "p1 p2 p3"},
                            });
}

TEST(SelectorTest, PseudoClasses) {
  HandTree tree(kPage);
  // Positions count from 1, with n running from 0: -2n+5 gives 5, 3, 1, and 3n-1 gives 2 and 5
  // within five items. The of-type forms count each name separately, so p1 and s1 are both first
  // in d1. A comment does not stop p3 from being :empty.
  ExpectSelects(tree.doc(), {
                                {"li:first-child", "l1"},
                                {"li:last-child", "l5"},
                                {"p:first-child", "p1"},
                                {"p:last-child", "p3"},
                                {"em:only-child", "e1"},
                                {"p:only-child", ""},
                                {"li:nth-child(2n+1)", "l1 l3 l5"},
                                {"li:nth-child(odd)", "l1 l3 l5"},
                                {"li:nth-child(EVEN)", "l2 l4"},
                                {"li:nth-child( 2n - 1 )", "l1 l3 l5"},
                                {"li:nth-child(-n+2)", "l1 l2"},
                                {"li:nth-child(3)", "l3"},
                                {"li:nth-child(+3)", "l3"},
                                {"li:nth-child(n+4)", "l4 l5"},
                                {"li:nth-child(n)", "l1 l2 l3 l4 l5"},
                                {"li:nth-child(0)", ""},
                                {"li:nth-child(-2n+5)", "l1 l3 l5"},
                                {"li:nth-child(3n-1)", "l2 l5"},
                                {"li:nth-last-child(2)", "l4"},
                                {"li:nth-last-child(-n+2)", "l4 l5"},
                                {"p:nth-of-type(2)", "p2"},
                                {"div > :nth-of-type(1)", "p1 s1 d3 e1"},
                                {"p:nth-last-of-type(1)", "p3"},
                                {"span:only-of-type", "s1"},
                                {"p:first-of-type", "p1"},
                                {"p:empty", "p3"},
                                {"span:EMPTY", "s1"},
                                {"div:empty", ""},
                                {":root", "html"},
                                {"body:root", ""},
                                {":not(div, p, li, head, html, body, ul, svg, span)", "e1 fo"},
                                {"div:not(#d1 , #d3)", "d2"},
                                {"p:not(:first-child)", "p2 p3"},
                                {"div:not(div div)", "d1 d2"},
                                {"em:not(div > em)", ""},
                                {":not(:not(em))", "e1"},
                                {"div :not(p)", "s1 d3 e1"},
                            });
}

TEST(SelectorTest, ClassAndIdIgnoreCaseInQuirksMode) {
  HandTree tree(kPage);
  // The mode is changed after the tree is built, so it has to take effect when the selector is
  // matched.
  tree.doc().quirks_mode = QuirksMode::kQuirks;
  ExpectSelects(tree.doc(), {{"#D1", "d1"}, {".B", "d1 d2"}, {"[title=HELLO]", ""}});
}

TEST(SelectorTest, WhatDoesNotParseSelectsNothing) {
  // One bad part spoils a whole list, as in "p,". Some entries are valid CSS that is refused here
  // all the same, such as :is(p), p:hover, p::before and div|p.
  const char* invalid[] = {
      "",
      " ",
      "p,",
      ",p",
      "p,,a",
      "p >",
      "> p",
      "p > > a",
      "p::before",
      "::after",
      "p:hover",
      ":is(p)",
      "#1a",
      "#",
      ".",
      ".5",
      "[a=1]",
      "[a",
      "[a='b]",
      "[a=b x]",
      "[a=b i s]",
      "[=b]",
      "[a!=b]",
      "[a~b]",
      "p:not()",
      "p:not(",
      "p:not(a,)",
      "p)",
      ":nth-child(2 n)",
      ":nth-child(n+)",
      ":nth-child(+ 2)",
      ":nth-child(1.5)",
      ":nth-child(2n1)",
      ":nth-child()",
      ":nth-child(n 1)",
      ":first-child(1)",
      "div|p",
      "ns|p",
      "*|*",
      "p !",
      "a b{",
      "p\"x\"",
      "[a=\"x\ny\"]",
  };
  HandTree tree(kPage);
  for (const char* s : invalid) {
    EXPECT_TRUE(Selector::Parse(s).err) << s;
    // Selecting with such a text must give an empty result, just as a selector without matches
    // does.
    EXPECT_EQ(Ids(tree.doc(), s), "") << s;
  }
}

TEST(SelectorTest, DeepAndWideTreesStayLinear) {
  constexpr int kDepth = 100000;
  HandTree tree("");
  Node* parent = tree.doc().root();
  // Each div goes inside the one before, so the first is the root element and the last has 99999
  // div ancestors.
  for (int i = 0; i < kDepth; ++i) parent = tree.Add(parent, NodeType::kElement, "div");
  Node* wide = tree.Add(parent, NodeType::kElement, "ul");
  for (int i = 0; i < kDepth; ++i) tree.Add(wide, NodeType::kElement, "li");

  // Every div but the outermost has a div above it.
  EXPECT_EQ(Select(tree.doc(), "div div").size(), size_t{kDepth - 1});
  // Nothing matches, so walking up from each div to the root would take about 5 * 10^9 steps in
  // all.
  EXPECT_EQ(Select(tree.doc(), "span div").size(), 0u);
  EXPECT_EQ(Select(tree.doc(), "div > div > ul > li:nth-last-child(2)").size(), 1u);
  // Of the 50000 items at odd positions, the first has no li before it, which leaves 49999.
  EXPECT_EQ(Select(tree.doc(), "li ~ li:nth-of-type(odd)").size(), size_t{kDepth / 2 - 1});
  // The outermost div is the root element here, and it has no ul above it.
  EXPECT_EQ(Select(tree.doc(), ":root:not(ul div)").size(), 1u);
}

}  // namespace
}  // namespace velkan::html
