/*
 * Checks which proxy ProxyFor picks for a URL when the settings come from environment variables.
 * Each table row names some variables and a URL; ProxyWith puts them in the process environment,
 * asks for the proxy and clears them again. An empty answer stands for a direct connection. The
 * environment is shared by the whole process, so rows run one after another and each starts from a
 * cleared set.
 */
#include "util/http/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velkan::util {
namespace {

// Only these names are cleared, so a variable used by a row must be listed here or it would leak
// into the next row.
constexpr const char* kVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",   "https_proxy",
                                      "NO_PROXY",   "no_proxy",   "REQUEST_METHOD"};

struct Env {
  const char* name;
  const char* value;
};

std::string ProxyWith(std::initializer_list<Env> env, const std::string& url) {
  // Keeps proxy settings of the calling shell out of the result. They are not put back afterwards,
  // only unset.
  for (const char* name : kVariables) unsetenv(name);
  // An empty value still sets the variable; the row with an empty HTTP_PROXY relies on this to see
  // http_proxy used instead.
  for (const auto& [name, value] : env) setenv(name, value, 1);
  auto [parsed, err] = ParseUrl(url);
  EXPECT_FALSE(err) << url;
  std::string proxy = ProxyFor(parsed);
  for (const char* name : kVariables) unsetenv(name);
  return proxy;
}

TEST(ProxyForTest, PicksTheVariableOfTheScheme) {
  struct Case {
    std::initializer_list<Env> env;
    std::string url, want;
  } cases[] = {
      {{}, "http://example.com/", ""},
      {{{"HTTP_PROXY", "proxy:3128"}}, "http://example.com/", "http://proxy:3128"},
      {{{"HTTP_PROXY", "http://proxy"}}, "http://example.com/", "http://proxy:80"},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, "http://example.com/", "http://low:1"},
      {{{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://a/", "http://up:1"},
      {{{"HTTP_PROXY", "http://p:1"}}, "https://example.com/", ""},
      {{{"https_proxy", "https://sp"}}, "https://example.com/", "https://sp:443"},
      {{{"HTTPS_PROXY", "http://sp:8"}}, "http://example.com/", ""},
      {{{"HTTP_PROXY", "socks5://s"}}, "http://example.com/", "socks5h://s:1080"},
      {{{"HTTP_PROXY", "http://u:p%40ss@p:8"}}, "http://example.com/", "http://u:p%40ss@p:8"},
      {{{"HTTP_PROXY", "http://[::1]:8"}}, "http://example.com/", "http://[::1]:8"},
      {{{"HTTP_PROXY", "a b"}}, "http://example.com/", ""},  // unusable: direct
      // Under CGI the http proxy may come from a request's Proxy field.
      {{{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}}, "http://example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}},
       "https://example.com/",
       "http://p:1"},
  };
  for (const auto& c : cases) {
    // The first row has no variables, so the size is checked before the first element is read.
    EXPECT_EQ(ProxyWith(c.env, c.url), c.want)
        << c.url << " " << (c.env.size() ? c.env.begin()->value : "");
  }
}

TEST(ProxyForTest, ReachesExceptionsDirectly) {
  struct Case {
    const char* no_proxy;
    std::string url;
    bool direct;
  } cases[] = {
      {"", "http://localhost:8080/", true},
      {"", "http://127.0.0.5/", true},
      {"", "http://[::1]:9/", true},
      {"", "http://example.com/", false},
      {"example.com", "http://example.com/", true},
      {"example.com", "http://www.example.com/", true},
      {"example.com", "http://notexample.com/", false},
      {".example.com", "http://example.com/", false},
      {".example.com", "http://a.example.com/", true},
      {"*.example.com", "http://a.example.com/", true},
      {"example.com:8080", "http://example.com:8080/", true},
      {"example.com:8080", "http://example.com/", false},
      {"10.0.0.0/8", "http://10.1.2.3/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"2001:db8::/32", "http://[2001:db8::1]/", true},
      {"192.168.1.1", "http://192.168.1.1:81/", true},
      {"192.168.1.1:80", "http://192.168.1.1/", true},
      {"192.168.1.1:80", "http://192.168.1.1:81/", false},
      {"*", "http://anything.example/", true},
      {" other.org , Example.COM ", "http://EXAMPLE.com/", true},
  };
  for (const auto& c : cases) {
    const std::string proxy =
        ProxyWith({{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", c.no_proxy}}, c.url);
    EXPECT_EQ(proxy.empty(), c.direct) << c.no_proxy << " " << c.url;
  }
  EXPECT_EQ(
      ProxyWith({{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "example.com"}}, "http://example.com/"),
      "");
}

}  // namespace
}  // namespace velkan::util
