// The tag lookup: every known name finds its tag, by either entry, and a
// name that only looks like one (same first bytes, a prefix, other case)
// finds none; the tokenizer's own way of reading a name's head agrees.
#include "html/tag.h"

#include <gtest/gtest.h>

#include <string>

#include "html/tokenizer.h"

namespace velkan::html {
namespace {

constexpr int kLastTag = static_cast<int>(Tag::kXmp);

// The tag by a plain search of all names.
Tag Search(std::string_view name) {
  for (int t = 1; t <= kLastTag; ++t) {
    if (TagName(static_cast<Tag>(t)) == name) return static_cast<Tag>(t);
  }
  return Tag::kUnknown;
}

TEST(TagTest, KnownNamesAndNearMisses) {
  for (int t = 1; t <= kLastTag; ++t) {
    std::string name(TagName(static_cast<Tag>(t)));
    ASSERT_FALSE(name.empty()) << t;
    EXPECT_EQ(static_cast<int>(LookupTag(name)), t) << name;
    // Longer and shorter by a byte, the last byte changed, one byte upper case.
    std::string changed = name;
    changed.back() = changed.back() == 'q' ? 'r' : 'q';
    std::string upper = name;
    upper[upper.size() / 2] &= ~0x20;
    for (const std::string& miss : {name + "x", name.substr(0, name.size() - 1), changed, upper,
                                    name + std::string(1, '\0')}) {
      EXPECT_EQ(LookupTag(miss), Search(miss)) << miss;
    }
  }
  for (std::string_view unknown : {"", "annotation-xmx", "foreignobjecx", "blockquotf", "plaintexu",
                                   "templatex", "divdivdivdiv", "custom-element"}) {
    EXPECT_EQ(LookupTag(unknown), Tag::kUnknown) << unknown;
  }
}

// Names at the very end of the input, where fewer than eight bytes follow
// their start, and names of every length around eight.
TEST(TagTest, TokenizerFindsTagsAnywhereInTheInput) {
  for (std::string_view name : {"a", "h2", "figcaption", "template", "noscript", "plaintex",
                                "blockquote", "annotation-xml", "foreignobject"}) {
    std::string n(name);
    for (const std::string& input :
         {"<" + n + ">", "</" + n + ">", "<" + n + " x=1>", "<" + n + ">" + std::string(20, '.')}) {
      Arena arena;
      Tokenizer t(input, &arena);
      const Token& tok = t.Next();
      ASSERT_TRUE(tok.type == TokenType::kStartTag || tok.type == TokenType::kEndTag) << input;
      EXPECT_EQ(tok.data, name);
      EXPECT_EQ(tok.tag, LookupTag(name)) << input;
    }
  }
  Arena arena;
  Tokenizer t("<TeMpLaTe>", &arena);
  EXPECT_EQ(t.Next().tag, Tag::kTemplate);
}

}  // namespace
}  // namespace velkan::html
