/*
 * Builds transfer requests from URLs, performs them against a local TestServer and checks both the
 * result and the heads the server recorded. The cases cover IPv6 zones, proxies, redirects and
 * stalled answers. ScopedHttpProxy changes the process environment, so it is created before the
 * request is built and lives until its test ends.
 */
#include "util/http/transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>

#include "util/test_server.h"

namespace velkan::util {
namespace {

using testing::Reply;
using testing::Response;
using testing::TestServer;

// Uses EXPECT because ASSERT works only in functions that return void; after a failure the request
// is still returned.
TransferRequest RequestTo(const std::string& address) {
  auto [url, parse_err] = ParseUrl(address);
  EXPECT_FALSE(parse_err) << parse_err.message();
  auto [request, err] = RequestFor(url);
  EXPECT_FALSE(err) << err.message();
  return request;
}

// Routes plain http through `proxy` for one test, with no other proxy
// variable in the way, and puts the environment back afterwards.
class ScopedHttpProxy {
 public:
  explicit ScopedHttpProxy(const std::string& proxy) {
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
      const char* old = std::getenv(name);
      // An empty optional marks a variable that was not set, which differs from one set to "", so
      // the destructor can unset it again.
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(name);
    }
    setenv("HTTP_PROXY", proxy.c_str(), 1);
  }
  ~ScopedHttpProxy() {
    // HTTP_PROXY is among the saved names, so this also undoes the value the constructor set.
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RequestForTest, AnIpv6ZoneIsConnectedToButNotSentAsHost) {
  struct Case {
    std::string url, want_host, want_address;
  } cases[] = {
      {"http://[fe80::1%25eth0]:8080/x", "[fe80::1]:8080", "[fe80::1%eth0]:8080"},
      {"https://[fe80::1%25en%200]/", "[fe80::1]", "[fe80::1%en 0]"},
      // A zone may itself hold an escaped "%"; the address ends at the first.
      {"http://[fe80::1%25a%25b]/", "[fe80::1]", "[fe80::1%a%b]"},
      {"http://[::1]:8443/", "[::1]:8443", "[::1]:8443"},
      {"http://news.example:81/", "news.example:81", "news.example:81"},
      {"http://例え.テスト/", "xn--r8jz45g.xn--zckzah", "xn--r8jz45g.xn--zckzah"},
  };
  // "%25" is how a URL writes "%", so "[fe80::1%25eth0]:8080" is connected to as
  // "[fe80::1%eth0]:8080", while the host sent drops everything from "%" to the bracket.
  for (const auto& c : cases) {
    const TransferRequest request = RequestTo(c.url);
    EXPECT_EQ(request.host, c.want_host) << c.url;
    EXPECT_EQ(request.address, c.want_address) << c.url;
  }
}

TEST(TransferTest, AnIpv6ZoneStaysOutOfWhatAProxyIsSent) {
  TestServer proxy([](const std::string&) { return Reply{Response(200, "via proxy")}; });
  ScopedHttpProxy env("http://127.0.0.1:" + std::to_string(proxy.port()));
  const TransferResult result = Perform(RequestTo("http://[fe80::1%25lo]:8080/x?y"));
  EXPECT_FALSE(result.send_err) << result.send_err.message();
  EXPECT_EQ(result.body, "via proxy");
  // Must stop the test on failure, since the next line reads element 0.
  ASSERT_EQ(proxy.Requests().size(), 1u);
  const std::string head = proxy.Requests()[0];
  EXPECT_TRUE(
      head.starts_with("GET http://[fe80::1]:8080/x?y HTTP/1.1\r\n"
                       "Host: [fe80::1]:8080\r\n"))
      << head;
}

TEST(TransferTest, ARedirectIsAnAnswerUnlessTheCallerFollows) {
  const std::string body = R"({"error":"moved"})";
  struct Case {
    bool follow;
    std::optional<std::string> want_location;
    std::string want_body;
  } cases[] = {{true, "/elsewhere", ""}, {false, std::nullopt, body}};
  for (const auto& c : cases) {
    // A new server for each row starts the request count at zero, so the final check of 1 shows
    // that Perform did not fetch /elsewhere itself, even with follow_redirects set.
    TestServer server(
        [&](const std::string&) { return Reply{Response(302, body, "Location: /elsewhere\r\n")}; });
    TransferRequest request = RequestTo(server.Url("/first"));
    request.follow_redirects = c.follow;
    const TransferResult result = Perform(request);
    EXPECT_FALSE(result.send_err) << result.send_err.message();
    EXPECT_EQ(result.status, 302);
    EXPECT_EQ(result.location, c.want_location) << c.follow;
    EXPECT_EQ(result.body, c.want_body) << c.follow;
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST(TransferTest, TheStallLimitEndsATransferWithoutADeadline) {
  // The third value is `hang`: the request is read, but no byte is sent until the server is
  // destroyed.
  TestServer silent([](const std::string&) { return Reply{"", false, true}; });
  TransferRequest request = RequestTo(silent.Url("/"));
  request.stall_limit = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  const TransferResult result = Perform(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(result.send_err);
  EXPECT_EQ(result.exceeded, TransferResult::Bound::kNone) << "no deadline was set";
  // The limit is 1 s; 900 ms leaves room for coarse timers, and the 5 s ceiling shows that the
  // wait was cut short.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velkan::util
