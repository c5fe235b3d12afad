#include "util/http/http.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "support/free_port.h"
#include "support/gzip.h"
#include "util/test_server.h"

namespace velkan::util {
namespace {

using testing::FieldOf;
using testing::Gzip;
using testing::Reply;
using testing::Response;
using testing::TestCa;
using testing::TestServer;

constexpr const char* kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8";
constexpr const char* kLanguage = "zh-CN,zh;q=0.8,en-US;q=0.5,en;q=0.3";
constexpr const char* kAgent =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/68.0.3440.106 Safari/537.36";

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? setenv(name, value, 1) : unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The request target of a request head.
std::string TargetOf(const std::string& head) {
  const size_t start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

class GetHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
          "REQUEST_METHOD", "VELKAN_FETCH_TIMEOUT", "VELKAN_FETCH_MAX_BYTES"}) {
      unsetenv(name);
    }
    ASSERT_FALSE(LoadFetchSettings());
  }
  void TearDown() override {
    unsetenv("VELKAN_FETCH_TIMEOUT");
    unsetenv("VELKAN_FETCH_MAX_BYTES");
    ASSERT_FALSE(LoadFetchSettings());
  }
};

TEST_F(GetHtmlTest, SendsTheFieldsInOrder) {
  TestServer server([](const std::string&) { return Reply{Response(200, "ok")}; });
  auto [body, err] = GetHtml(server.Url("/a/b%20c?x=1&y=%E4"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(body, "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /a/b%20c?x=1&y=%E4 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\n" + "User-Agent: " + kAgent + "\r\n" +
                "Accept: " + kAccept + "\r\n" + "Accept-Language: " + kLanguage + "\r\n" +
                "Connection: keep-alive\r\n"
                "Accept-Encoding: gzip\r\n\r\n");
}

TEST_F(GetHtmlTest, EncodesWhatWouldBreakTheRequestLine) {
  TestServer server([](const std::string&) { return Reply{Response(200, "")}; });
  ASSERT_FALSE(GetHtml(server.Url("/新 闻/x?q=a b&z=新&k=%41\"")).err);
  EXPECT_EQ(TargetOf(server.Requests().at(0)),
            "/%E6%96%B0%20%E9%97%BB/x?q=a%20b&z=%E6%96%B0&k=%41\"");
}

TEST_F(GetHtmlTest, FailsOnAHugeHeader) {
  // At most 10 MiB of response header are accepted; libcurl itself already
  // stops at 300 KiB.
  const std::string field = "X-Big: " + std::string(11 << 20, 'b') + "\r\n";
  TestServer server([&](const std::string&) { return Reply{Response(200, "x", field), true}; });
  auto [body, err] = GetHtml(server.Url("/"));
  EXPECT_TRUE(err.message().starts_with("Get \"" + server.Url("/") + "\": ")) << err.message();
}

TEST_F(GetHtmlTest, SendsUserInfoAsBasicAuthorization) {
  TestServer server([](const std::string&) { return Reply{Response(200, "")}; });
  const std::string url = "http://us%40er:p%3Ass@127.0.0.1:" + std::to_string(server.port());
  ASSERT_FALSE(GetHtml(url).err);
  const std::string head = server.Requests().at(0);
  EXPECT_EQ(TargetOf(head), "/");
  // base64("us@er:p:ss"), between Accept-Language and Connection.
  EXPECT_NE(head.find("\r\nAccept-Language: " + std::string(kLanguage) +
                      "\r\nAuthorization: Basic dXNAZXI6cDpzcw==\r\nConnection: keep-alive\r\n"),
            std::string::npos)
      << head;
}

TEST_F(GetHtmlTest, ReturnsBodiesWhateverTheStatus) {
  const std::string page = "<html><body>新闻</body></html>";
  const std::string gz = Gzip(page);
  struct Case {
    const char* name;
    std::string reply, want;
  } cases[] = {
      {"404", Response(404, "not here"), "not here"},
      {"500", Response(500, "broken"), "broken"},
      {"empty", Response(200, ""), ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde"},
      {"gzip", Response(200, gz, "Content-Encoding: gzip\r\n"), page},
      {"gzip in capitals", Response(200, gz, "Content-Encoding: GZip\r\n"), page},
      {"gzip padded", Response(200, gz, "Content-Encoding:  gzip \t\r\n"), page},
      {"two gzip members", Response(200, gz + Gzip("!"), "Content-Encoding: gzip\r\n"), page + "!"},
      {"empty gzip body", Response(200, "", "Content-Encoding: gzip\r\n"), ""},
      {"other coding undecoded", Response(200, gz, "Content-Encoding: deflate\r\n"), gz},
      {"302 without Location", Response(302, "moved?"), "moved?"},
      {"302 with an empty Location", Response(302, "stay", "Location: \r\n"), "stay"},
  };
  for (const auto& c : cases) {
    TestServer server([&](const std::string&) { return Reply{c.reply}; });
    auto [body, err] = GetHtml(server.Url("/"));
    EXPECT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(body, c.want) << c.name;
  }
}

TEST_F(GetHtmlTest, ReadErrorsComeWithoutPrefixAndWithTheBytesRead) {
  const std::string gz = Gzip(std::string(5000, 'x'));
  struct Case {
    const char* name;
    std::string reply;
    size_t want_bytes;
  } cases[] = {
      {"cut off", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(40, 'a'), 40},
      {"cut off chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", 5},
      {"corrupt gzip", Response(200, "not gzip at all", "Content-Encoding: gzip\r\n"), 0},
      {"truncated gzip", Response(200, gz.substr(0, gz.size() - 4), "Content-Encoding: gzip\r\n"),
       5000},
  };
  for (const auto& c : cases) {
    TestServer server([&](const std::string&) { return Reply{c.reply, /*close=*/true}; });
    auto [body, err] = GetHtml(server.Url("/"));
    ASSERT_TRUE(err) << c.name;
    EXPECT_FALSE(err.message().starts_with("Get ")) << c.name << ": " << err.message();
    EXPECT_EQ(body.size(), c.want_bytes) << c.name << ": " << err.message();
  }
}

TEST_F(GetHtmlTest, FailsInTheGetForm) {
  struct Case {
    std::string url, want;
  } cases[] = {
      {"", R"(Get "": unsupported protocol scheme "")"},
      {"ftp://example.com/x", R"(Get "ftp://example.com/x": unsupported protocol scheme "ftp")"},
      {"HTTP:example.com", R"(Get "http:example.com": http: no Host in request URL)"},
      {"http:///path", R"(Get "http:///path": http: no Host in request URL)"},
      {"http://a\x01/", R"(parse "http://a\x01/": net/url: invalid control character in URL)"},
      {"http://a:b/", R"(parse "http://a:b/": invalid port ":b" after host)"},
      {"::", R"(parse "::": missing protocol scheme)"},
      {"http://u:pw@a\n/",
       R"(parse "http://u:***@a\n/": net/url: invalid control character in URL)"},
  };
  for (const auto& c : cases) {
    auto [body, err] = GetHtml(c.url);
    EXPECT_EQ(err.message(), c.want) << c.url;
    EXPECT_TRUE(body.empty());
  }
}

TEST_F(GetHtmlTest, HidesThePasswordInErrors) {
  int port;
  {
    TestServer closed([](const std::string&) { return Reply{}; });
    port = closed.port();
  }
  const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(port) + "/x";
  auto [body, err] = GetHtml(url);
  const std::string want = "Get \"http://user:***@127.0.0.1:" + std::to_string(port) + "/x\": ";
  EXPECT_TRUE(err.message().starts_with(want)) << err.message();
  EXPECT_EQ(err.message().find("secret"), std::string::npos);
}

TEST_F(GetHtmlTest, FailsWhenTheHeaderIsCutOff) {
  TestServer server([](const std::string&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Len", /*close=*/true};
  });
  auto [body, err] = GetHtml(server.Url("/h"));
  EXPECT_TRUE(err.message().starts_with("Get \"" + server.Url("/h") + "\": "))
      << err.message() << body;
}

// Serves /r/N as a redirect to /r/N-1 (relative), and /r/0 as the page.
Reply Chain(const std::string& head) {
  const std::string target = TargetOf(head);
  const int n = std::stoi(target.substr(3));
  if (n == 0) return Reply{Response(200, "end")};
  return Reply{
      Response(n % 2 ? 302 : 301, "moving", "Location: " + std::to_string(n - 1) + "\r\n")};
}

TEST_F(GetHtmlTest, FollowsNineRedirects) {
  TestServer server(Chain);
  auto [body, err] = GetHtml(server.Url("/r/9"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(body, "end");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(FieldOf(requests[0], "Referer"), "<none>");
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(FieldOf(requests[i], "Referer"), server.Url("/r/" + std::to_string(10 - i)));
    EXPECT_EQ(FieldOf(requests[i], "Accept"), kAccept);
    EXPECT_EQ(FieldOf(requests[i], "Accept-Language"), kLanguage);
    EXPECT_EQ(FieldOf(requests[i], "User-Agent"), kAgent);
    EXPECT_EQ(FieldOf(requests[i], "Connection"), "keep-alive");
  }
  EXPECT_EQ(server.Connections(), 1);  // short redirect bodies keep the connection
}

TEST_F(GetHtmlTest, StopsAtTheTenthRedirect) {
  TestServer server(Chain);
  auto [body, err] = GetHtml(server.Url("/r/10"));
  EXPECT_EQ(err.message(), R"(Get "0": stopped after 10 redirects)");
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(server.Requests().size(), 10u);
}

TEST_F(GetHtmlTest, RedirectStatusesAndLocations) {
  for (const int status : {301, 302, 303, 307, 308}) {
    TestServer server([&](const std::string& head) {
      if (TargetOf(head) == "/next?q") return Reply{Response(200, "there")};
      return Reply{Response(status, std::string(5000, 'z'),
                            "Location: /next?q\r\nSet-Cookie: session=1; Path=/\r\n")};
    });
    auto [body, err] = GetHtml(server.Url("/first"));
    EXPECT_FALSE(err) << status << ": " << err.message();
    EXPECT_EQ(body, "there") << status;
    EXPECT_TRUE(server.Requests().at(1).starts_with("GET /next?q HTTP/1.1\r\n")) << status;
    EXPECT_EQ(FieldOf(server.Requests().at(1), "Cookie"), "<none>") << status;
  }
  TestServer bad([](const std::string&) {
    return Reply{Response(301, "", "Location: http://u:pw@a b/\r\n")};
  });
  EXPECT_EQ(GetHtml(bad.Url("/x")).err.message(),
            "Get \"" + bad.Url("/x") +
                R"(": failed to parse Location header "http://u:***@a b/": )"
                R"(parse "http://u:***@a b/": )"
                R"(invalid character " " in host name)");
}

TEST_F(GetHtmlTest, FetchPageGivesTheFinalResponsesTypeAndStatus) {
  TestServer server([](const std::string& head) {
    if (TargetOf(head) == "/there") {
      return Reply{Response(404, "gone", "Content-Type:  text/html; charset=GBK \r\n")};
    }
    return Reply{Response(302, "", "Location: /there\r\nContent-Type: text/plain\r\n")};
  });
  auto [page, err] = FetchPage(server.Url("/here"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(page.body, "gone");
  EXPECT_EQ(page.content_type, "text/html; charset=GBK");
  EXPECT_EQ(page.status, 404);

  TestServer untyped([](const std::string&) { return Reply{Response(200, "")}; });
  auto [bare, bare_err] = FetchPage(untyped.Url("/"));
  ASSERT_FALSE(bare_err) << bare_err.message();
  EXPECT_EQ(bare.content_type, "");
  EXPECT_EQ(bare.status, 200);
}

TEST_F(GetHtmlTest, RefererAndAuthorizationAcrossRedirects) {
  TestCa ca;
  ScopedEnv env({{"SSL_CERT_FILE", ca.ca_file().c_str()}});
  TestServer plain([](const std::string&) { return Reply{Response(200, "plain")}; });
  TestServer secure(
      [&](const std::string& head) {
        const std::string target = TargetOf(head);
        if (target == "/to-plain")
          return Reply{Response(302, "", "Location: " + plain.Url("/p") + "\r\n")};
        if (target == "/to-secure") return Reply{Response(307, "", "Location: /s\r\n")};
        return Reply{Response(200, "secure")};
      },
      &ca);

  auto [body, err] = GetHtml(secure.Url("/to-plain"));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(body, "plain");
  EXPECT_EQ(FieldOf(plain.Requests().at(0), "Referer"), "<none>");

  const std::string with_user = "https://u:pw@127.0.0.1:" + std::to_string(secure.port());
  auto [body2, err2] = GetHtml(with_user + "/to-secure#top");
  ASSERT_FALSE(err2) << err2.message();
  EXPECT_EQ(body2, "secure");
  const std::string followed = secure.Requests().back();
  EXPECT_EQ(FieldOf(followed, "Referer"), secure.Url("/to-secure"));
  EXPECT_EQ(FieldOf(followed, "Authorization"), "Basic dTpwdw==");
}

TEST_F(GetHtmlTest, ChecksCertificates) {
  TestCa ca;
  TestServer secure([](const std::string&) { return Reply{Response(200, "x")}; }, &ca);
  ScopedEnv env({{"SSL_CERT_FILE", nullptr}});  // the system roots do not know the test CA
  auto [body, err] = GetHtml(secure.Url("/"));
  EXPECT_TRUE(err.message().starts_with("Get \"" + secure.Url("/") + "\": ")) << err.message();
  EXPECT_TRUE(secure.Requests().empty());
}

TEST_F(GetHtmlTest, ReusesOneConnection) {
  TestServer server([](const std::string&) { return Reply{Response(200, "again")}; });
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(GetHtml(server.Url("/")).err);
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(GetHtmlTest, KeepsConnectionsToManyHosts) {
  std::vector<std::unique_ptr<TestServer>> servers;
  for (int i = 0; i < 8; ++i) {
    servers.push_back(std::make_unique<TestServer>(
        [](const std::string&) { return Reply{Response(200, "page")}; }));
  }
  for (int round = 0; round < 2; ++round) {
    for (const auto& server : servers) ASSERT_FALSE(GetHtml(server->Url("/")).err);
  }
  for (const auto& server : servers) EXPECT_EQ(server->Connections(), 1);
}

TEST_F(GetHtmlTest, BoundsTheWholeFetch) {
  ScopedEnv env({{"VELKAN_FETCH_TIMEOUT", "1"}});
  ASSERT_FALSE(LoadFetchSettings());
  TestServer silent([](const std::string&) { return Reply{"", false, true}; });
  const auto start = std::chrono::steady_clock::now();
  auto [body, err] = GetHtml(silent.Url("/"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err.message(),
            "Get \"" + silent.Url("/") + "\": fetch took longer than VELKAN_FETCH_TIMEOUT (1 s)");
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(GetHtmlTest, BoundsTheBodySize) {
  ScopedEnv env({{"VELKAN_FETCH_MAX_BYTES", "1000"}});
  ASSERT_FALSE(LoadFetchSettings());
  const std::string limit_error = ": response body larger than VELKAN_FETCH_MAX_BYTES (1000 bytes)";
  struct Case {
    const char* name;
    std::string reply;
    bool fails;
  } cases[] = {
      {"at the bound", Response(200, std::string(1000, 'a')), false},
      {"over the bound", Response(200, std::string(1001, 'a')), true},
      {"gzip that expands past it",
       Response(200, Gzip(std::string(100000, 'a')), "Content-Encoding: gzip\r\n"), true},
  };
  for (const auto& c : cases) {
    TestServer server([&](const std::string&) { return Reply{c.reply}; });
    auto [body, err] = GetHtml(server.Url("/"));
    if (c.fails) {
      EXPECT_EQ(err.message(), "Get \"" + server.Url("/") + "\"" + limit_error) << c.name;
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(body.size(), 1000u);
    }
  }
}

TEST_F(GetHtmlTest, RejectsBadSettings) {
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"VELKAN_FETCH_TIMEOUT", "0"},     {"VELKAN_FETCH_TIMEOUT", "-5"},
      {"VELKAN_FETCH_TIMEOUT", "1.5"},   {"VELKAN_FETCH_TIMEOUT", "ten"},
      {"VELKAN_FETCH_MAX_BYTES", "0"},   {"VELKAN_FETCH_MAX_BYTES", "1e6"},
      {"VELKAN_FETCH_MAX_BYTES", " 12"}, {"VELKAN_FETCH_MAX_BYTES", "99999999999999999999"},
  };
  for (const auto& c : cases) {
    ScopedEnv env({{c.name, c.value}});
    const Error err = LoadFetchSettings();
    EXPECT_TRUE(err.message().starts_with(std::string(c.name) + ": ")) << c.value;
  }
}

TEST_F(GetHtmlTest, GoesThroughTheProxyFromTheEnvironment) {
  TestServer proxy([](const std::string&) { return Reply{Response(200, "via proxy")}; });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  {
    ScopedEnv env({{"HTTP_PROXY", proxy_url.c_str()}});
    auto [body, err] = GetHtml("http://例え.テスト:8080/a?b");
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(body, "via proxy");
    const std::string head = proxy.Requests().at(0);
    EXPECT_TRUE(
        head.starts_with("GET http://xn--r8jz45g.xn--zckzah:8080/a?b HTTP/1.1\r\n"
                         "Host: xn--r8jz45g.xn--zckzah:8080\r\n"))
        << head;
  }
  {
    ScopedEnv env({{"http_proxy", proxy_url.c_str()}, {"HTTPS_PROXY", proxy_url.c_str()}});
    (void)GetHtml("https://news.example/x");  // only the CONNECT line matters
    EXPECT_TRUE(proxy.Requests().at(1).starts_with("CONNECT news.example:443 HTTP/1.1\r\n"))
        << proxy.Requests().at(1);
  }
  // Loopback is reached directly even with a proxy set.
  TestServer origin([](const std::string&) { return Reply{Response(200, "direct")}; });
  ScopedEnv env({{"HTTP_PROXY", proxy_url.c_str()}});
  EXPECT_EQ(GetHtml(origin.Url("/")).value, "direct");
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(GetHtmlTest, BoundsTheTlsHandshake) {
  // A server that takes the connection and never answers the TLS hello.
  TestServer mute([](const std::string&) { return Reply{}; });
  const std::string url = "https://127.0.0.1:" + std::to_string(mute.port()) + "/";
  const auto before = SetTlsHandshakeLimitForTesting(std::chrono::seconds(1));
  const auto start = std::chrono::steady_clock::now();
  auto [body, err] = GetHtml(url);
  const auto took = std::chrono::steady_clock::now() - start;
  SetTlsHandshakeLimitForTesting(before);
  EXPECT_EQ(err.message(), "Get \"" + url + "\": TLS handshake timed out after 1 s");
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(4));
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// nghttpd, the HTTP/2 server of nghttp2, serving `dir` over TLS and logging
// every frame it receives.
class Nghttpd {
 public:
  Nghttpd(const TestCa& ca, const std::string& dir)
      : port_(testing::UnusedPort()), log_(dir + ".log") {
    const std::string port = std::to_string(port_), htdocs = "--htdocs=" + dir;
    std::vector<std::string> args = {"nghttpd", "-v",          "--address=127.0.0.1", htdocs,
                                     port,      ca.key_file(), ca.cert_file()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    started_ = posix_spawnp(&pid_, "nghttpd", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; started_ && i < 100 && !Accepts(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Nghttpd() {
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }
  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  int port_;
  std::string log_;
  pid_t pid_ = 0;
  bool started_ = false;
};

TEST_F(GetHtmlTest, SpeaksHttp2WhenTheServerChoosesIt) {
  TestCa ca;
  ScopedEnv env({{"SSL_CERT_FILE", ca.ca_file().c_str()}});
  const std::string dir = std::filesystem::path(ca.ca_file()).parent_path() / "htdocs";
  std::filesystem::create_directory(dir);
  const std::string page = "<html><body>" + std::string(70000, 'h') + "</body></html>";
  std::ofstream(dir + "/page.html") << page;
  Nghttpd server(ca, dir);
  ASSERT_TRUE(server.started()) << "nghttpd (Debian package nghttp2-server) is needed";

  for (int i = 0; i < 2; ++i) {
    auto [body, err] = GetHtml(server.Url("/page.html"));
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(body, page);
  }
  auto [missing, err] = GetHtml(server.Url("/none"));
  EXPECT_FALSE(err) << err.message();
  EXPECT_NE(missing.find("404"), std::string::npos);

  const std::string log = server.Log();
  const std::vector<std::string> wants = {
      ":method: GET",
      ":path: /page.html",
      ":scheme: https",
      ":authority: 127.0.0.1:" + std::to_string(server.port()),
      std::string("accept: ") + kAccept,
      std::string("accept-language: ") + kLanguage,
      std::string("user-agent: ") + kAgent,
      "accept-encoding: gzip",
  };
  for (const std::string& want : wants) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log.substr(0, 3000);
  }
  EXPECT_EQ(log.find("connection:"), std::string::npos);
  // Session 1 is the start-up probe; all three requests go over session 2.
  EXPECT_NE(log.find("[id=2]"), std::string::npos);
  EXPECT_EQ(log.find("[id=3]"), std::string::npos) << "the connection was not reused";
}

}  // namespace
}  // namespace velkan::util
