/*
 * Checks that detection picks an article's prose out of a page and leaves the navigation,
 * comments, cards and notices around it. The pages are mostly built from shared paragraphs wrapped
 * by Article, and run through Extract, which calls ArticleText with no site table. Detect asks
 * FindMainContent directly, so a test can tell a missing article from the fallback to the body's
 * text. Expected results are joined from the same strings, with one newline between blocks.
 */
#include "article/main_content.h"

#include <gtest/gtest.h>

#include <string>

#include "article/content.h"
#include "article/extract.h"
#include "html/parser.h"

namespace velkan::article {
namespace {

// Paragraphs of prose, each with its own words so a test can find it.
const std::string kP1 =
    "The council voted on Tuesday to rebuild the old harbour bridge, which has been closed "
    "since the spring floods.";
const std::string kP2 =
    "Work starts in March, and the mayor said the crossing should reopen before the end of "
    "next year.";
const std::string kP3 =
    "Residents who spoke at the meeting asked for a footpath on both sides, a request the "
    "engineers accepted.";

// The head carries a title and a style rule, so a result shows if either leaks in. Callers leave
// many p and li elements open; the parser closes them as the following markup requires.
std::string Article(const std::string& inner) {
  return "<!doctype html><html><head><title>Bridge</title><style>p{color:red}</style></head>"
         "<body>" +
         inner + "</body></html>";
}

std::string Nav() {
  return "<nav><ul><li><a href=/>Home</a><li><a href=/news>News, politics and more</a>"
         "<li><a href=/sport>Sport</a></ul></nav>";
}

std::optional<std::string> Detect(const std::string& page) {
  auto doc = html::Parse(page);
  return FindMainContent(*doc);
}

// An empty URL and table rule out a site selector, which leaves detection and then the body text.
std::string Extract(const std::string& page) { return ArticleText(page, "", {}); }

// Every case must yield the same three paragraphs, whatever surrounds them. Some of the clutter is
// prose with commas and full stops, so punctuation alone cannot mark a paragraph as the article's.
// Template text is dropped here, though getContent keeps it.
TEST(MainContentTest, KeepsTheArticleAndDropsThePageAroundIt) {
  struct Case {
    const char* name;
    std::string page;
  } cases[] = {
      {"navigation, header and footer",
       Article("<header><div class=logo>Daily Harbour, the town's paper.</div></header>" + Nav() +
               "<div id=main><h1>Bridge to be rebuilt</h1><p>" + kP1 + "<p>" + kP2 + "<p>" + kP3 +
               "</div><footer><p>Copyright 2024 Daily Harbour. All rights reserved, and then "
               "some more words so that it reads like a sentence.</p></footer>")},
      {"side column, share block, form and hidden parts",
       Article("<div class=post-body><p>" + kP1 +
               "<div class=share-buttons><a>Share on a site "
               "that wants your attention, please.</a></div><p>" +
               kP2 +
               "<div style='display: none'>Subscribe today, and save a third of the price!</div>"
               "<template><p>A template paragraph, never shown to a reader at all.</p></template>"
               "<p>" +
               kP3 +
               "</div><aside><p>Most read: a story from last week about a cat, "
               "which was very popular.</p></aside><form><p>Sign up for our newsletter, it "
               "comes every morning.</p><input name=mail></form>")},
      {"an article split by an ad block",
       Article(Nav() + "<section><div class=text><p>" + kP1 + "<p>" + kP2 +
               "</div><div class=ad-slot><a href=/ad>Buy a new boat today</a></div>"
               "<div class=text><p>" +
               kP3 + "</div></section>")},
      {"a \"Read also:\" over a link list inside the article",
       Article("<article><p>" + kP1 +
               "<p>Read also:<ul><li><a href=/a>Ferry timetable changes for the winter</a>"
               "<li><a href=/b>The town's budget for next year</a></ul><p>" +
               kP2 + "<p>" + kP3 + "</article>")},
      {"summaries on cards under linked headings, and credit lines",
       Article("<div class=text><p>" + kP1 + "<p>" + kP2 + "<p>" + kP3 +
               "<p>Source: Harbour Council</p><p>\xC2\xA9 2024 Daily Harbour. All rights "
               "reserved; no part may be printed again without leave.</p>" +
               [] {
                 std::string cards;
                 for (int i = 0; i < 3; ++i) {
                   // The heading links to another page, while the summary reads like the article's
                   // own prose and sits inside the same outer div, so the summary has to go with
                   // its heading.
                   cards += "<div class=card><h3><a href=/s" + std::to_string(i) +
                            ">Another story from the harbour</a></h3><p>A summary of another "
                            "story, with a comma, a clause; and a full stop.</p></div>";
                 }
                 return cards;
               }() +
               "</div>")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Extract(c.page), kP1 + "\n" + kP2 + "\n" + kP3) << c.name;
  }
}

// The lead beside the title opens the article, in the page's header above
// the article's body or in the article's own header; the title does not.
TEST(MainContentTest, TheLeadJoinsTheArticle) {
  const std::string lead =
      "The town will spend four million on a new crossing, the council decided on Tuesday.";
  const std::string body = "<p>" + kP1 + "<p>" + kP2 + "<p>" + kP3;
  const std::string pages[] = {
      Article(Nav() + "<div class=story><header><h1>Bridge to be rebuilt</h1><p class=lead>" +
              lead + "</header><div class=article-body>" + body + "</div></div>"),
      Article(Nav() + "<article><header><h1>Bridge to be rebuilt</h1><p>" + lead +
              "</header><div>" + body + "</div></article>"),
  };
  // In both pages the lead is a paragraph outside the div that holds the other three, so detection
  // has to reach beyond that div without also taking the h1 next to the lead.
  for (const std::string& page : pages) {
    EXPECT_EQ(Extract(page), lead + "\n" + kP1 + "\n" + kP2 + "\n" + kP3) << page;
  }
}

// Headings and paragraphs each take a line of their own, as a reader sees
// them; a subheading between paragraphs stays.
TEST(MainContentTest, LinesAsAReaderSeesThem) {
  // The source has no white space between these blocks, so the newlines in the result come from
  // the elements themselves. getContent, by contrast, runs adjacent paragraphs together.
  std::string page = Article("<article><p>" + kP1 + "</p><h2>What happens next</h2><p>" + kP2 +
                             "<br>" + kP3 + "</p></article>");
  EXPECT_EQ(Extract(page), kP1 + "\nWhat happens next\n" + kP2 + "\n" + kP3);
}

// A titled box of one paragraph after the article (its author's profile, an
// offer) is not its last section; a last section under a subheading, and
// the last of a series of titled steps, are. A last line that announces
// what follows is not the article's either. Only how the text ends is
// checked here.
TEST(MainContentTest, WhereTheArticleEnds) {
  // The same heading and text serve both the author box and the last section; the div around them
  // is the difference, and it decides whether they stay.
  const std::string box =
      "Jane Miller writes about the town's roads, bridges and buses, and has done so for twelve "
      "years.";
  const std::string body = "<p>" + kP1 + "<p>" + kP2 + "<p>" + kP3;
  struct Case {
    const char* name;
    std::string page;
    std::string ending;
  } cases[] = {
      {"author box",
       Article("<article>" + body + "<div class=profile><h4>Jane Miller</h4><p>" + box +
               "</div></article>"),
       "\n" + kP3},
      {"last section", Article("<article>" + body + "<h4>Jane Miller</h4><p>" + box + "</article>"),
       kP3 + "\nJane Miller\n" + box},
      {"steps",
       Article("<article><ol><li><div><b>One</b><p>" + kP1 + "</div><li><div><b>Two</b><p>" + kP2 +
               "</div><li><div><b>Three</b><p>" + kP3 + "</div></ol></article>"),
       "\n" + kP2 + "\nThree\n" + kP3},
      {"announcement", Article("<article>" + body + "<p>Read also:</article>"), "\n" + kP3},
      {"closing lines",
       Article("<article>" + body +
               "<p>Opening hours:<p>Monday to Friday, nine to five.</article>"),
       kP3 + "\nOpening hours:\nMonday to Friday, nine to five."},
  };
  for (const Case& c : cases) {
    std::string text = Extract(c.page);
    // An ending of "\n" + kP3 also proves that nothing follows the third paragraph, so the box or
    // the "Read also:" is gone. "Opening hours:" ends in a colon too but stays, since a line of
    // text follows it.
    EXPECT_TRUE(text.ends_with(c.ending)) << c.name << ": " << text;
  }
}

TEST(MainContentTest, ChineseArticleWithALongCommentSection) {
  const std::string p1 = "市政府周二宣布，老港口大桥将在明年春天之前完成重建，工程预计三月开工。";
  const std::string p2 =
      "市长表示，新桥两侧都会设置人行道；居民代表在会上提出的建议，工程师已经采纳。";
  const std::string p3 = "据了解，这座大桥自去年洪水以来一直关闭，附近商户的生意受到了很大影响。";
  std::string comments;
  // Twelve comments of about 40 characters each come to over four times the length of the three
  // paragraphs, and they share the article's parent div, so the larger amount of text must not
  // win.
  for (int i = 0; i < 12; ++i) {
    comments +=
        "<li class=comment-item><p>网友" + std::to_string(i) +
        "：这座桥早就该修了，我每天上班都要绕很远的路，希望这次能按时完工，不要再拖了！</p>";
  }
  std::string page =
      Article("<div class=main><div class=article-content><p>" + p1 + "<p>" + p2 + "<p>" + p3 +
              "</div><div id=comments><h3>网友评论</h3><ul>" + comments + "</ul></div></div>");
  EXPECT_EQ(Extract(page), p1 + "\n" + p2 + "\n" + p3);
}

// A page of links to other pages holds no article: the body text is used.
TEST(MainContentTest, ListPageFallsBackToTheBodyText) {
  std::string items;
  for (int i = 0; i < 10; ++i) {
    items += "<li><a href=/story" + std::to_string(i) + ">Story number " + std::to_string(i) +
             " about the harbour bridge and the town</a></li>\n";
  }
  std::string page = Article(Nav() + "<ul class=stories>\n" + items + "</ul>");
  // Checked apart from the text, since the text alone could not show whether detection gave up or
  // returned the same words.
  EXPECT_EQ(Detect(page), std::nullopt);
  EXPECT_EQ(Extract(page), getContent(page, "body"));
  EXPECT_EQ(Extract(""), "");
}

}  // namespace
}  // namespace velkan::article
