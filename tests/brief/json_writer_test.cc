/*
 * Compares the JSON string escaper with a table of exact outputs, and the chat request builder
 * with one complete body. The expected strings include the surrounding quotes, since the writer
 * adds them itself.
 */
#include "brief/json_writer.h"

#include <gtest/gtest.h>

namespace velkan::brief {
namespace {

TEST(JsonWriterTest, EscapesWhatJsonAndHtmlNeed) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"say \"hi\" \\ /", R"("say \"hi\" \\ /")"},
      {"\r\n\t\b\f", R"("\r\n\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"新闻，。 é 😀", "\"新闻，。 é 😀\""},
      // Each byte outside valid UTF-8 becomes one U+FFFD.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xE6\x96", R"("\ufffd\ufffd")"},                      // cut-off sequence
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xE6\x96\xB0\x80", "\"\xE6\x96\xB0\\ufffd\""},        // stray continuation
  };
  for (const auto& c : cases) {
    // Starting from "x" shows that the function appends and keeps what the string already held.
    std::string out = "x";
    AppendJsonString(&out, c.in);
    EXPECT_EQ(out, "x" + c.want) << c.in;
  }
}

TEST(JsonWriterTest, RequestBodyIsCompactWithMembersInOrder) {
  // The content a"< needs both kinds of escape, which shows that the message text goes through the
  // same escaping.
  EXPECT_EQ(ChatRequestBody("gpt-3.5-turbo", "a\"<"),
            R"({"model":"gpt-3.5-turbo","messages":[{"role":"user","content":"a\"\u003c"}]})");
}

}  // namespace
}  // namespace velkan::brief
