/*
 * Checks how URLs are parsed, rendered back, redacted and resolved against a base. Tables pair an
 * input with the exact text expected, so they also fix the wording of error causes. Many rows turn
 * on the difference between the decoded parts, such as `path`, and the escaped text that String()
 * and RequestUri() give.
 */
#include "util/http/url.h"

#include <gtest/gtest.h>

namespace velkan::util {
namespace {

// A scheme cannot start with a digit, so "1a:b" is read as a relative path whose first segment
// holds a colon. Escape errors quote at most three characters from the "%", and fewer when the
// text ends early, as with "%4".
TEST(ParseUrlTest, RejectsWithNetUrlCauses) {
  struct Case {
    std::string in, cause;
  } cases[] = {
      {"http://a/\nb", "net/url: invalid control character in URL"},
      {"http://a/\x7f", "net/url: invalid control character in URL"},
      {"://example.com", "missing protocol scheme"},
      {"1a:b", "first path segment in URL cannot contain colon"},
      {"http://host:x/", R"(invalid port ":x" after host)"},
      {"http://[::1]:8a/", R"(invalid port ":8a" after host)"},
      {"http://[::1/", "missing ']' in host"},
      {"http://a b/", R"(invalid character " " in host name)"},
      {"http://%41/", R"(invalid URL escape "%41")"},
      {"http://a/%zz", R"(invalid URL escape "%zz")"},
      {"http://a/x%4", R"(invalid URL escape "%4")"},
      {"http://a/#%g", R"(invalid URL escape "%g")"},
      {"http://us er@a/", "net/url: invalid userinfo"},
      {"http://u:%zz@a/", R"(invalid URL escape "%zz")"},
  };
  for (const auto& c : cases) {
    auto [url, err] = ParseUrl(c.in);
    EXPECT_EQ(err.message(), c.cause) << c.in;
  }
}

TEST(ParseUrlTest, SplitsIntoParts) {
  auto [u, err] = ParseUrl("HTTPS://us%40er:p%3Ass@[::1]:8443/a%2Fb?x=1&y#frag%20");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.user, "us@er");
  EXPECT_EQ(u.password, "p:ss");
  EXPECT_EQ(u.host, "[::1]:8443");
  EXPECT_EQ(u.Hostname(), "::1");
  EXPECT_EQ(u.Port(), "8443");
  // The escaped slash is decoded here, so "/a/b" no longer shows that it was one segment;
  // RequestUri() below still sends "/a%2Fb".
  EXPECT_EQ(u.path, "/a/b");
  EXPECT_EQ(u.raw_query, "x=1&y");
  EXPECT_EQ(u.fragment, "frag ");
  EXPECT_EQ(u.RequestUri(), "/a%2Fb?x=1&y");
  EXPECT_EQ(u.String(), "https://us%40er:p%3Ass@[::1]:8443/a%2Fb?x=1&y#frag%20");
  EXPECT_EQ(u.Redacted(), "https://us%40er:***@[::1]:8443/a%2Fb?x=1&y#frag%20");
}

// Text that is already legal comes back as written: dot segments stay, a bare "?" is kept and the
// space in a query is not escaped. Non-ASCII characters in host and path are percent-encoded.
TEST(ParseUrlTest, RendersBack) {
  struct Case {
    std::string in, string, request_uri;
  } cases[] = {
      {"http://example.com", "http://example.com", "/"},
      {"http://example.com/?", "http://example.com/?", "/?"},
      {"http://a/b/../c/./d", "http://a/b/../c/./d", "/b/../c/./d"},
      {"http://新闻.cn/路", "http://%E6%96%B0%E9%97%BB.cn/%E8%B7%AF", "/%E8%B7%AF"},
      {"http://a/p?q=a b", "http://a/p?q=a b", "/p?q=a b"},
      {"http://u@a/", "http://u@a/", "/"},
      {"http:opaque", "http:opaque", "opaque"},
      {"http:///x", "http:///x", "/x"},
      {"", "", "/"},
      {"/rel/x?y", "/rel/x?y", "/rel/x?y"},
      {"./a:b", "./a:b", "./a:b"},
  };
  for (const auto& c : cases) {
    auto [u, err] = ParseUrl(c.in);
    // Ends the whole test at the first URL that fails to parse, as its parts would mean nothing.
    ASSERT_FALSE(err) << c.in << ": " << err.message();
    EXPECT_EQ(u.String(), c.string) << c.in;
    EXPECT_EQ(u.RequestUri(), c.request_uri) << c.in;
  }
}

// A colon alone counts as a password, so "user:" is masked too, while "user" without one is left
// as it is.
TEST(ParseUrlTest, RedactsOnlyThePassword) {
  struct Case {
    std::string in, redacted;
  } cases[] = {
      {"http://user:secret@a/x", "http://user:***@a/x"},
      {"http://user:@a/x", "http://user:***@a/x"},
      {"http://user@a/x", "http://user@a/x"},
      {"http://a/x?password=p", "http://a/x?password=p"},
  };
  for (const auto& c : cases) {
    auto [u, err] = ParseUrl(c.in);
    ASSERT_FALSE(err) << c.in;
    EXPECT_EQ(u.Redacted(), c.redacted) << c.in;
  }
}

// Works on text ParseUrl may refuse, such as a control character or the port "x". In
// "u:se:cr@et@h:x" the password runs from the first colon to the last "@" before the path, so all
// of "se:cr@et" is hidden. An "@" in a path or query is no user part.
TEST(RedactPasswordTest, HidesThePasswordOfUnparsedText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"http://u:secret@h/\x01", "http://u:***@h/\x01"},
      {"http://u:se:cr@et@h:x/p", "http://u:***@h:x/p"},
      {"http://u@h/", "http://u@h/"},
      {"http://h/a:b@c", "http://h/a:b@c"},
      {"http://h?x=a:b@c", "http://h?x=a:b@c"},
      {"u:p@h", "u:p@h"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactPassword(c.in), c.want) << c.in;
}

// The normal and abnormal examples of RFC 3986 section 5.4.
TEST(ResolveReferenceTest, FollowsRfc3986Examples) {
  // A relative path replaces what follows the last slash of "/b/c/d;p", so "g" gives "/b/c/g".
  // Each ".." then removes one segment and stops at the root: "../../../g" gives "/g". The base
  // query survives only when the reference has neither path nor query, as in "" and "#s".
  auto [base, base_err] = ParseUrl("http://a/b/c/d;p?q");
  ASSERT_FALSE(base_err);
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"https://x/y/../z", "https://x/z"},
  };
  for (const auto& c : cases) {
    auto [ref, err] = ParseUrl(c.ref);
    ASSERT_FALSE(err) << c.ref;
    auto [url, rerr] = base.ResolveReference(ref);
    EXPECT_FALSE(rerr) << c.ref;
    EXPECT_EQ(url.String(), c.want) << c.ref;
  }
}

// The merged path is escaped text that is read back: escapes in the base and
// the reference stay as written and read, never as the reference's own path.
TEST(ResolveReferenceTest, KeepsEscapesInTheMergedPath) {
  // "b%2Fc" is one segment, so "../g%25h" climbs from "/b%2Fc/" straight to the root and gives
  // "/g%25h", which decodes once to "/g%h". An escaped "%2e%2e" does not climb and shows up as
  // ".." only in the decoded path.
  auto [base, base_err] = ParseUrl("http://a/b%2Fc/d%7e?q");
  ASSERT_FALSE(base_err);
  struct Case {
    std::string ref, want, path;
  } cases[] = {
      {"e%2Ff", "http://a/b%2Fc/e%2Ff", "/b/c/e/f"},
      {"%2e%2e/g", "http://a/b%2Fc/%2e%2e/g", "/b/c/../g"},
      {"../g%25h", "http://a/g%25h", "/g%h"},
      {"", "http://a/b%2Fc/d%7e?q", "/b/c/d~"},
      {"//x/%41", "http://x/%41", "/A"},
  };
  for (const auto& c : cases) {
    auto [ref, err] = ParseUrl(c.ref);
    ASSERT_FALSE(err) << c.ref;
    auto [url, rerr] = base.ResolveReference(ref);
    ASSERT_FALSE(rerr) << c.ref << ": " << rerr.message();
    EXPECT_EQ(url.String(), c.want) << c.ref;
    EXPECT_EQ(url.path, c.path) << c.ref;
  }
}

TEST(ResolveReferenceTest, KeepsUserOnRelativeReferences) {
  auto [base, err] = ParseUrl("http://u:p@a/b/c");
  ASSERT_FALSE(err);
  // A reference without a host keeps the base's user and password; "//x/" names its own host and
  // so gets neither.
  EXPECT_EQ(base.ResolveReference(ParseUrl("d").value).value.String(), "http://u:p@a/b/d");
  EXPECT_EQ(base.ResolveReference(ParseUrl("//x/").value).value.String(), "http://x/");
}

}  // namespace
}  // namespace velkan::util
