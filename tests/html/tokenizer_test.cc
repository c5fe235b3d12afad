// What the html5lib vectors do not show: preprocessing, byte transparency,
// where the views point, and the tokenizer driven the way the tree builder
// drives it.
#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velkan::html {
namespace {

// Each pair gives raw bytes and the expected stream. In "\r\r\n\n\r" the breaks are \r, \r\n, \n
// and \r, hence four newlines, while "\n\r" is two breaks because only \r followed by \n is
// joined.
TEST(PreprocessTest, DropsLeadingBomAndNormalizesNewlines) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF"
       "a\xEF\xBB\xBF",
       "a\xEF\xBB\xBF"},  // only a leading mark goes
      {"\xEF\xBB", "\xEF\xBB"},
      {"a\r\nb", "a\nb"},
      {"a\rb", "a\nb"},
      {"\r\r\n\n\r", "\n\n\n\n"},
      {"\n\r", "\n\n"},
      {"\xFF\xC3(\x80\r\xE4\xB8", "\xFF\xC3(\x80\n\xE4\xB8"},  // invalid UTF-8 stays
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The reference matters: a copy of the case would have its own buffer, though the pointer check
  // below would still need raw to be the string passed in.
  for (const auto& c : cases) {
    // Old contents must not show up in the result.
    std::string storage = "stale";
    std::string_view out = Preprocess(c.raw, &storage);
    EXPECT_EQ(out, c.want) << testing::PrintToString(c.raw);
    // Without a CR the bytes are used as they are, not copied.
    if (c.raw.find('\r') == std::string::npos) {
      // The end pointer is allowed, since input consisting only of a byte order mark leaves an
      // empty view that may sit there.
      EXPECT_TRUE(out.data() >= c.raw.data() && out.data() <= c.raw.data() + c.raw.size());
    }
  }
}

// True if the whole view lies within the buffer of input. The string is taken by reference because
// a copy would have other addresses.
bool PointsInto(std::string_view view, const std::string& input) {
  return view.data() >= input.data() && view.data() + view.size() <= input.data() + input.size();
}

// Text that can be used as typed must be a view into the input, and text that had to be changed
// must not be. The checks on each token come before the next call of Next, so they do not depend
// on the returned reference surviving it.
TEST(TokenizerTest, ViewsPointIntoInputUnlessDecoded) {
  std::string input = "ab c<DIV Class=x id='y&amp;' data-Q=\"v\">&lt;p&gt;<!-- note -->";
  Arena arena;
  Tokenizer t(input, &arena);

  const Token& text = t.Next();
  ASSERT_EQ(text.type, TokenType::kCharacter);
  EXPECT_EQ(text.data, "ab c");
  EXPECT_TRUE(PointsInto(text.data, input));

  const Token& tag = t.Next();
  ASSERT_EQ(tag.type, TokenType::kStartTag);
  EXPECT_EQ(tag.data, "div");
  EXPECT_EQ(tag.tag, Tag::kDiv);
  ASSERT_EQ(tag.attrs.size(), 3u);
  EXPECT_EQ(tag.attrs[0].name(), "class");
  // Lowercasing "Class" needs bytes of its own, while "id" below is already lower case and can
  // stay a view.
  EXPECT_FALSE(PointsInto(tag.attrs[0].name(), input));
  EXPECT_EQ(tag.attrs[0].value(), "x");
  EXPECT_TRUE(PointsInto(tag.attrs[0].value(), input));
  EXPECT_EQ(tag.attrs[1].name(), "id");
  EXPECT_TRUE(PointsInto(tag.attrs[1].name(), input));
  EXPECT_EQ(tag.attrs[1].value(), "y&");
  // "y&" is also how the typed "y&amp;" begins, so comparing text alone could not tell where the
  // value lives.
  EXPECT_FALSE(PointsInto(tag.attrs[1].value(), input));
  EXPECT_EQ(tag.attrs[2].name(), "data-q");
  EXPECT_EQ(tag.attrs[2].value(), "v");

  const Token& decoded = t.Next();
  ASSERT_EQ(decoded.type, TokenType::kCharacter);
  // Decoded angle brackets are text and do not open a tag.
  EXPECT_EQ(decoded.data, "<p>");
  EXPECT_FALSE(PointsInto(decoded.data, input));

  const Token& comment = t.Next();
  ASSERT_EQ(comment.type, TokenType::kComment);
  EXPECT_EQ(comment.data, " note ");
  EXPECT_TRUE(PointsInto(comment.data, input));

  EXPECT_EQ(t.Next().type, TokenType::kEof);
  // Asking again after the end gives kEof again.
  EXPECT_EQ(t.Next().type, TokenType::kEof);
}

// Tokens as text, for comparing whole sequences.
std::string Describe(const Token& t) {
  std::string s;
  switch (t.type) {
    case TokenType::kCharacter:
      return s.append("T:").append(t.data);
    case TokenType::kStartTag:
      s.append("<").append(t.data);
      for (const Attribute& a : t.attrs)
        s.append(" ").append(a.name()).append("=").append(a.value());
      return s.append(t.self_closing ? "/>" : ">");
    case TokenType::kEndTag:
      return s.append("</").append(t.data).append(">");
    case TokenType::kComment:
      return s.append("C:").append(t.data);
    case TokenType::kDoctype:
      return s.append("D:").append(t.data);
    case TokenType::kEof:
      return "EOF";
  }
  // Reached only if the type matches no case above.
  return "?";
}

// Tokenizes `input`, switching to `state` after a start tag named `switch_on`,
// as the tree builder does for title, textarea, style, script and the like.
std::vector<std::string> Tokenize(std::string_view input, std::string_view switch_on = "",
                                  Tokenizer::State state = Tokenizer::State::kData,
                                  bool allow_cdata = false) {
  Arena arena;
  Tokenizer t(input, &arena);
  t.SetAllowCdata(allow_cdata);
  std::vector<std::string> out;
  for (;;) {
    const Token& tok = t.Next();
    // Copied to a string at once, so the result does not depend on the arena, which ends with this
    // function.
    out.push_back(Describe(tok));
    if (tok.type == TokenType::kEof) return out;
    // The switch falls between the start tag and the next call of Next, so the new state applies
    // from the first byte after the tag.
    if (tok.type == TokenType::kStartTag && tok.data == switch_on) t.SetState(state);
  }
}

using Tokens = std::vector<std::string>;

TEST(TokenizerTest, DrivenLikeTheTreeBuilder) {
  using S = Tokenizer::State;
  // The end tag is appropriate because the tokenizer remembers the start tag
  // it emitted itself; nobody calls SetLastStartTag here.
  EXPECT_EQ(Tokenize("<script>a</b>&amp;</script>c", "script", S::kScriptData),
            (Tokens{"<script>", "T:a</b>&amp;", "</script>", "T:c", "EOF"}));
  // RCDATA decodes &amp; but leaves <i> as text; in the script case above the reference stays as
  // typed.
  EXPECT_EQ(Tokenize("<TITLE>x<i>&amp;</Title >y", "title", S::kRcdata),
            (Tokens{"<title>", "T:x<i>&", "</title>", "T:y", "EOF"}));
  // "</styles>" only begins like the appropriate end tag, so it belongs to the text.
  EXPECT_EQ(Tokenize("<style>p{}</styles></style>", "style", S::kRawtext),
            (Tokens{"<style>", "T:p{}</styles>", "</style>", "EOF"}));
  // An end tag that is not the appropriate one goes out as it was typed.
  EXPECT_EQ(Tokenize("<title>x</TITLEs>y</TiTle>", "title", S::kRcdata),
            (Tokens{"<title>", "T:x</TITLEs>y", "</title>", "EOF"}));
  // The input stops before the closing '>', so the bytes come out as text in their original case.
  EXPECT_EQ(Tokenize("<script>a</SCRIPT", "script", S::kScriptData),
            (Tokens{"<script>", "T:a</SCRIPT", "EOF"}));
  // No end tag leaves the plaintext state.
  EXPECT_EQ(Tokenize("<plaintext>a</plaintext><b>", "plaintext", S::kPlaintext),
            (Tokens{"<plaintext>", "T:a</plaintext><b>", "EOF"}));
  // Without a switch the same markup is ordinary tags.
  EXPECT_EQ(Tokenize("<title>x<i></title>"), (Tokens{"<title>", "T:x", "<i>", "</title>", "EOF"}));
}

TEST(TokenizerTest, CdataOnlyWhereAllowed) {
  // The section's content is not decoded, and it joins the text on both sides into one token.
  EXPECT_EQ(Tokenize("a<![CDATA[<b>&amp;]]>c", "", Tokenizer::State::kData, true),
            (Tokens{"T:a<b>&amp;c", "EOF"}));
  // Where CDATA is not allowed the same opening starts a bogus comment, which ends at the first
  // '>', the one of <b>.
  EXPECT_EQ(Tokenize("a<![CDATA[<b>]]>c"), (Tokens{"T:a", "C:[CDATA[<b", "T:]]>c", "EOF"}));
}

TEST(TokenizerTest, CharacterRunsAreMaximal) {
  // &#x41; is 4 * 16 + 1 = 65, 'A'. A '<' before a space is text. &notin; is U+2209, but &noti;
  // matches only the shorter &not, U+00AC, and leaves "i;" behind.
  EXPECT_EQ(Tokenize("a&lt;b&#x41;c< d&notin;e&noti;f"), (Tokens{"T:a<bAc< d\xE2\x88\x89"
                                                                 "e\xC2\xACi;f",
                                                                 "EOF"}));
}

TEST(TokenizerTest, InvalidUtf8PassesThroughUnchanged) {
  // All of these bytes are 0x80 or above, so none can be mistaken for markup.
  std::string bad = "\xB9\xFA\xC4\xDA\xFF\xC3";  // GBK text and stray bytes
  EXPECT_EQ(Tokenize(bad + "<p title='" + bad + "'>" + bad + "<!--" + bad + "-->"),
            (Tokens{std::string("T:") + bad, std::string("<p title=") + bad + ">",
                    std::string("T:") + bad, std::string("C:") + bad, "EOF"}));
}

TEST(TokenizerTest, FirstOfManyDuplicateAttributesWins) {
  std::string input = "<x";
  // The numbers 70 to 99 repeat the names a0 to a29 with other values, so a3=73 comes after a3=3.
  // The A3 added below is lowercased to a third a3, and 3 must still win.
  for (int i = 0; i < 100; ++i)
    input.append(" a").append(std::to_string(i % 70)).append("=").append(std::to_string(i));
  input += " A3=late>";
  Tokens got = Tokenize(input);
  std::string want = "<x";
  for (int i = 0; i < 70; ++i)
    want.append(" a").append(std::to_string(i)).append("=").append(std::to_string(i));
  EXPECT_EQ(got, (Tokens{want + ">", "EOF"}));
}

// Random markup in every initial state: the tokenizer always gets to the
// end, each token takes input (so there are at most as many tokens as
// bytes), and character runs are maximal and never empty.
TEST(TokenizerTest, RandomMarkupEndsWithMaximalRuns) {
  const std::string pieces[] = {"<",
                                ">",
                                "/",
                                "!",
                                "-",
                                "--",
                                "=",
                                "&",
                                "#x",
                                ";",
                                "'",
                                "\"",
                                "a",
                                "B",
                                " ",
                                "\n",
                                std::string(1, '\0'),
                                "]]>",
                                "?",
                                "<![CDATA[",
                                "<script>",
                                "</script>",
                                "<!--",
                                "-->",
                                "&amp",
                                "&#1234567",
                                "&notin",
                                "<!DOCTYPE",
                                "PUBLIC",
                                "\xFF",
                                "<title>"};
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 20000; ++iter) {
    std::string input;
    // Takes 0 to 29 pieces. With none the input is empty, and the first token has to be kEof.
    for (int n = rng() % 30; n > 0; --n) input += pieces[rng() % std::size(pieces)];
    Arena arena;
    Tokenizer t(input, &arena);
    // The cast yields State values 0 to 5, so the numbering of the enumerators decides which
    // states are reached.
    t.SetState(static_cast<Tokenizer::State>(rng() % 6));
    t.SetAllowCdata(rng() % 2);
    // Makes the piece "</script>" an appropriate end tag even where no "<script>" was emitted
    // before it.
    if (rng() % 2) t.SetLastStartTag("script");
    size_t tokens = 0;
    bool last_was_text = false;
    for (;;) {
      const Token& tok = t.Next();
      if (tok.type == TokenType::kEof) break;
      // kEof has left the loop already and is not counted. The bound also stops a tokenizer that
      // keeps returning tokens without taking input.
      ASSERT_LE(++tokens, input.size()) << testing::PrintToString(input);
      bool text = tok.type == TokenType::kCharacter;
      ASSERT_FALSE(text && tok.data.empty()) << testing::PrintToString(input);
      // Two text tokens in a row would mean that one run had been split.
      ASSERT_FALSE(text && last_was_text) << testing::PrintToString(input);
      last_was_text = text;
    }
    EXPECT_EQ(t.Next().type, TokenType::kEof);
  }
}

}  // namespace
}  // namespace velkan::html
