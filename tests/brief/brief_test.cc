#include "brief/brief.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "fake_chat_service.h"
#include "support/free_port.h"
#include "support/gzip.h"
#include "support/run.h"

namespace velkan::brief {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::Gzip;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// The instructions as bytes: CR LF, "通过以上内容" FULLWIDTH COMMA "生成中文概要"
// FULLWIDTH COMMA "文字控制" <limit> "字以内" IDEOGRAPHIC FULL STOP.
std::string Suffix(const std::string& limit) {
  return "\r\n\xE9\x80\x9A\xE8\xBF\x87\xE4\xBB\xA5\xE4\xB8\x8A\xE5\x86\x85\xE5\xAE\xB9\xEF\xBC\x8C"
         "\xE7\x94\x9F\xE6\x88\x90\xE4\xB8\xAD\xE6\x96\x87\xE6\xA6\x82\xE8\xA6\x81\xEF\xBC\x8C"
         "\xE6\x96\x87\xE5\xAD\x97\xE6\x8E\xA7\xE5\x88\xB6" +
         limit + "\xE5\xAD\x97\xE4\xBB\xA5\xE5\x86\x85\xE3\x80\x82";
}

std::string SuccessAnswer(const std::string& json_content) {
  return HttpAnswerBytes(
      200,
      R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,)"
      R"("model":"gpt-3.5-turbo-0125","choices":[{"index":0,"message":{"role":"assistant",)"
      R"("content":)" +
          json_content +
          R"(},"logprobs":null,"finish_reason":"stop"}],"usage":{"prompt_tokens":9,)"
          R"("completion_tokens":2,"total_tokens":11},"system_fingerprint":"fp_1"})",
      "Content-Type: application/json\r\n");
}

// The header lines of a request head, without the request line.
std::vector<std::string> HeaderLines(const std::string& head) {
  std::vector<std::string> lines;
  for (size_t at = head.find("\r\n"); at != std::string::npos;) {
    const size_t next = head.find("\r\n", at + 2);
    lines.push_back(head.substr(at + 2, next == std::string::npos ? next : next - at - 2));
    at = next;
  }
  return lines;
}

class MakeBriefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "NO_PROXY", "no_proxy", "REQUEST_METHOD",
                             "OPENAI_API_KEY", "OPENAI_BASE_URL", "VELKAN_CHAT_MAX_BYTES",
                             "VELKAN_CHAT_MODEL", "VELKAN_CHAT_RETRIES", "VELKAN_CHAT_MAX_INPUT"}) {
      unsetenv(name);
    }
    // A stuck exchange fails the test instead of hanging it.
    setenv("VELKAN_CHAT_TIMEOUT", "20", 1);
    waits().clear();
  }

  // The waits before retries, which tests record instead of sleeping.
  static std::vector<std::chrono::milliseconds>& waits() {
    static std::vector<std::chrono::milliseconds> recorded;
    return recorded;
  }
  static void RecordWait(std::chrono::milliseconds wait) { waits().push_back(wait); }

  struct Run {
    std::string brief;
    std::string printed;
  };

  // makeBrief against the service at `base_url`, with what it printed.
  static Run Brief(const std::string& base_url, std::string_view text = "abc",
                   std::string_view suffix = kSqlSuffix, RetryWaiter wait = &RecordWait) {
    setenv("OPENAI_BASE_URL", base_url.c_str(), 1);
    std::FILE* out = std::tmpfile();
    Run run;
    run.brief = makeBrief(text, suffix, out, wait);
    std::rewind(out);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) run.printed.append(buf, n);
    std::fclose(out);
    return run;
  }
};

TEST_F(MakeBriefTest, SendsTheTextAndEachProgramsInstruction) {
  struct Case {
    std::string_view suffix;
    std::string limit;
  } cases[] = {{kSqlSuffix, "500"}, {kOrmSuffix, "300"}};
  for (const auto& c : cases) {
    FakeChatService service({SuccessAnswer(R"("brief")")});
    const Run run = Brief(service.base_url(), "abc", c.suffix);
    EXPECT_EQ(run.brief, "brief");
    EXPECT_EQ(run.printed, "");
    ASSERT_EQ(service.requests().size(), 1u);
    const std::string raw = service.requests()[0];
    const std::string body = RequestBody(raw);
    EXPECT_EQ(body, R"({"model":"gpt-3.5-turbo","messages":[{"role":"user","content":"abc\r\n)" +
                        Suffix(c.limit).substr(2) + R"("}]})");
    EXPECT_THAT(HeaderLines(RequestHead(raw)),
                ::testing::Contains("Content-Length: " + std::to_string(body.size())));
  }
}

TEST_F(MakeBriefTest, SendsTheTextUnchangedButEscaped) {
  FakeChatService service({SuccessAnswer(R"("ok")")});
  Brief(service.base_url(), "  <p>Tom & \"Jerry\"</p>\n新闻\xE2\x80\xA8\xff ", kOrmSuffix);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_THAT(RequestBody(service.requests()[0]),
              HasSubstr(R"("content":"  \u003cp\u003eTom \u0026 \"Jerry\"\u003c/p\u003e\n新闻)"
                        R"(\u2028\ufffd \r\n)"));
}

TEST_F(MakeBriefTest, SendsALongTextWholeAndAtOnce) {
  const std::string text(3 << 20, 'y');
  FakeChatService service({SuccessAnswer(R"("ok")")});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Brief(service.base_url(), text).brief, "ok");
  // Waiting for a "100 Continue" that never comes would take a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  ASSERT_EQ(service.requests().size(), 1u);
  const std::string raw = service.requests()[0];
  EXPECT_THAT(RequestHead(raw), Not(HasSubstr("Expect:")));
  EXPECT_THAT(RequestBody(raw), HasSubstr("\"content\":\"" + text + "\\r\\n"));
}

TEST_F(MakeBriefTest, SendsTheKeyOnlyWhenThereIsOne) {
  struct Case {
    const char* key;  // nullptr: unset
    std::vector<std::string> want_headers;
  } cases[] = {
      {"sk-test-123",
       {"Authorization: Bearer sk-test-123", "Accept: application/json",
        "Content-Type: application/json"}},
      {"", {"Accept: application/json", "Content-Type: application/json"}},
      {nullptr, {"Accept: application/json", "Content-Type: application/json"}},
  };
  for (const auto& c : cases) {
    if (c.key == nullptr) {
      unsetenv("OPENAI_API_KEY");
    } else {
      setenv("OPENAI_API_KEY", c.key, 1);
    }
    FakeChatService service({SuccessAnswer(R"("ok")")});
    EXPECT_EQ(Brief(service.base_url()).brief, "ok");
    ASSERT_EQ(service.requests().size(), 1u);
    const std::string head = RequestHead(service.requests()[0]);
    EXPECT_THAT(head, StartsWith("POST /v1/chat/completions HTTP/1.1\r\n"));
    std::vector<std::string> ours;
    for (const std::string& line : HeaderLines(head)) {
      EXPECT_THAT(line, Not(StartsWith("Expect:")));
      EXPECT_THAT(line, Not(StartsWith("OpenAI-")));
      if (line.starts_with("Host:") || line.starts_with("Content-Length:") ||
          line.starts_with("Accept-Encoding:")) {
        continue;
      }
      ours.push_back(line);
    }
    EXPECT_EQ(ours, c.want_headers) << (c.key ? c.key : "unset");
    EXPECT_THAT(HeaderLines(head), ::testing::Contains("Accept-Encoding: gzip"));
  }
}

TEST_F(MakeBriefTest, AppendsThePathToTheBaseUrlAsItIs) {
  FakeChatService service({SuccessAnswer(R"("ok")")});
  Brief(service.base_url() + "/");
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_THAT(service.requests()[0], StartsWith("POST /v1//chat/completions HTTP/1.1\r\n"));
}

TEST_F(MakeBriefTest, ReturnsTheFirstChoiceAsItCame) {
  const std::string long_text(5000, 'x');
  struct Case {
    std::string answer, want;
  } cases[] = {
      {SuccessAnswer(R"("  第一行\n第二行 \r\n")"), "  第一行\n第二行 \r\n"},
      {SuccessAnswer('"' + long_text + '"'), long_text},
      {SuccessAnswer(R"("")"), ""},
      {SuccessAnswer("null"), ""},
      {SuccessAnswer(R"([{"type":"text","text":"parts"}])"), ""},
      {HttpAnswerBytes(200, R"({"choices":[{"message":{"role":"assistant"}}]})"), ""},
      // Trailing data after the answer is ignored.
      {HttpAnswerBytes(200, R"({"choices":[{"message":{"content":"x"}}]} {"more)"), "x"},
      // Any status up to 399 is a success.
      {HttpAnswerBytes(399, R"({"choices":[{"message":{"content":"x"}}]})"), "x"},
      {HttpAnswerBytes(302, R"({"choices":[{"message":{"content":"x"}}]})"), "x"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-T\r\n\r\n"
       "2e\r\n{\"choices\":[{\"message\":{\"content\":\"chunks\"}}]}\r\n0\r\nX-T: 1\r\n\r\n",
       "chunks"},
      {HttpAnswerBytes(200, Gzip(R"({"choices":[{"message":{"content":"unzipped"}}]})"),
                       "Content-Encoding: gzip\r\n"),
       "unzipped"},
  };
  for (const auto& c : cases) {
    FakeChatService service({c.answer});
    const Run run = Brief(service.base_url());
    EXPECT_EQ(run.brief, c.want) << c.answer;
    EXPECT_EQ(run.printed, "") << c.answer;
  }
}

TEST_F(MakeBriefTest, FollowsRedirects) {
  FakeChatService service({HttpAnswerBytes(307, "", "Location: /v2/chat/completions\r\n"),
                           SuccessAnswer(R"("moved")")});
  EXPECT_EQ(Brief(service.base_url()).brief, "moved");
  const std::vector<std::string> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1], StartsWith("POST /v2/chat/completions HTTP/1.1\r\n"));
  EXPECT_EQ(RequestBody(requests[1]), RequestBody(requests[0]));
}

TEST_F(MakeBriefTest, RedirectsKeepThePostOnlyFor307And308) {
  for (const int status : {301, 302, 303, 307, 308}) {
    FakeChatService service(
        {HttpAnswerBytes(status, "", "Location: /v2\r\n"), SuccessAnswer(R"("moved")")});
    EXPECT_EQ(Brief(service.base_url()).brief, "moved") << status;
    const std::vector<std::string> requests = service.requests();
    ASSERT_EQ(requests.size(), 2u) << status;
    if (status >= 307) {
      EXPECT_THAT(requests[1], StartsWith("POST /v2 HTTP/1.1\r\n")) << status;
      EXPECT_EQ(RequestBody(requests[1]), RequestBody(requests[0])) << status;
    } else {
      EXPECT_THAT(requests[1], StartsWith("GET /v2 HTTP/1.1\r\n")) << status;
      EXPECT_THAT(RequestHead(requests[1]), Not(HasSubstr("Content-Length:"))) << status;
      EXPECT_EQ(RequestBody(requests[1]), "") << status;
    }
  }
}

TEST_F(MakeBriefTest, TheKeyFollowsARedirectOnlyToTheSamePeer) {
  setenv("OPENAI_API_KEY", "sk-test-123", 1);
  struct Case {
    bool elsewhere;  // the Location names another port
    bool want_key;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    FakeChatService other({SuccessAnswer(R"("there")")});
    const std::string location = c.elsewhere ? other.base_url() + "/moved" : "/v1/moved";
    FakeChatService service(
        {HttpAnswerBytes(307, "", "Location: " + location + "\r\n"), SuccessAnswer(R"("there")")});
    EXPECT_EQ(Brief(service.base_url()).brief, "there");
    const std::vector<std::string> followed = c.elsewhere ? other.requests() : service.requests();
    ASSERT_FALSE(followed.empty());
    EXPECT_THAT(RequestHead(service.requests()[0]), HasSubstr("\r\nAuthorization: Bearer "));
    EXPECT_EQ(RequestHead(followed.back()).find("Authorization:") != std::string::npos, c.want_key)
        << location;
  }
}

TEST_F(MakeBriefTest, StopsAfterTenRedirects) {
  FakeChatService service({HttpAnswerBytes(307, "", "Location: /v1/chat/completions\r\n")});
  const Run run = Brief(service.base_url());
  EXPECT_EQ(run.brief, "");
  EXPECT_EQ(run.printed, "ChatCompletion error: Post \"" + service.base_url() +
                             "/chat/completions\": Maximum (10) redirects followed\n");
  EXPECT_EQ(service.requests().size(), 11u);
}

TEST_F(MakeBriefTest, TakesTheProxyFromTheEnvironment) {
  FakeChatService proxy({SuccessAnswer(R"("via proxy")")});
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  EXPECT_EQ(Brief("http://chat.example.invalid/v1").brief, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0],
              StartsWith("POST http://chat.example.invalid/v1/chat/completions HTTP/1.1\r\n"));

  // Loopback addresses are always reached directly.
  FakeChatService service({SuccessAnswer(R"("direct")")});
  EXPECT_EQ(Brief(service.base_url()).brief, "direct");
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// Each failure prints exactly one line and gives the empty brief.
TEST_F(MakeBriefTest, PrintsOneLinePerFailure) {
  struct Case {
    std::string answer, want_line;  // want_line is a regular expression
  } cases[] = {
      {HttpAnswerBytes(401, R"({"error":{"message":"Incorrect API key provided: sk-te***","type":)"
                            R"("invalid_request_error","param":null,"code":"invalid_api_key"}})"),
       R"(ChatCompletion error: error, status code: 401, message: Incorrect API key provided: sk-te\*\*\*)"},
      {HttpAnswerBytes(400, R"({"error":{"message":["a","b"]}})"),
       "ChatCompletion error: error, status code: 400, message: a, b"},
      {HttpAnswerBytes(400, R"({"error":{}})"),
       "ChatCompletion error: error, status code: 400, message: "},
      {HttpAnswerBytes(500, "Internal Server Error", "Content-Type: text/plain\r\n"),
       "ChatCompletion error: error, status code: 500, message: parse error .*"},
      {HttpAnswerBytes(200, ""), "ChatCompletion error: parse error .*unexpected end of input.*"},
      {HttpAnswerBytes(200,
                       R"({"choices":[{"message":{"content":"x"}}],"usage":{"total_tokens":"1"}})"),
       "ChatCompletion error: wrong JSON type for usage.total_tokens: want integer, got string"},
      {HttpAnswerBytes(200, R"({"choices":[]})"),
       "ChatCompletion error: the answer holds no choices"},
      // The connection ends before the whole answer is in.
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"choices\"",
       R"(ChatCompletion error: Post "http://127\.0\.0\.1:[0-9]+/v1/chat/completions": .+)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"choices\"",
       R"(ChatCompletion error: Post "http://.*/v1/chat/completions": .+)"},
      {"HTTP/1.1 200 OK\r\nContent-",
       R"(ChatCompletion error: Post "http://.*/v1/chat/completions": .+)"},
  };
  for (const auto& c : cases) {
    FakeChatService service({c.answer});
    const Run run = Brief(service.base_url());
    EXPECT_EQ(run.brief, "") << c.answer;
    EXPECT_THAT(run.printed, MatchesRegex(c.want_line + "\n")) << c.answer;
    EXPECT_EQ(std::count(run.printed.begin(), run.printed.end(), '\n'), 1) << run.printed;
  }
}

TEST_F(MakeBriefTest, UnreachableServiceIsATransportFailure) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/v1";
  const Run run = Brief(url);
  EXPECT_EQ(run.brief, "");
  EXPECT_THAT(run.printed,
              StartsWith("ChatCompletion error: Post \"" + url + "/chat/completions\": "));
  EXPECT_THAT(run.printed, MatchesRegex("[^\n]*: [^\n]+\n"));
}

TEST_F(MakeBriefTest, UnusableBaseUrlIsReportedWithoutSending) {
  const std::string port = std::to_string(testing::UnusedPort());
  struct Case {
    std::string base_url, want_line;  // want_line is a regular expression
  } cases[] = {
      {"http://[::1/v1",
       R"(ChatCompletion error: parse "http://\[::1/v1/chat/completions": missing ']' in host)"},
      {"http://bad host/v1",
       R"(ChatCompletion error: parse "http://bad host/v1/chat/completions": invalid character " " in host name)"},
      {"http://127.0.0.1/\x01",
       R"(ChatCompletion error: parse "http://127\.0\.0\.1/\\x01/chat/completions": net/url: invalid control character in URL)"},
      // Without a scheme libcurl would guess one.
      {"api.openai.com/v1",
       R"(ChatCompletion error: Post "api\.openai\.com/v1/chat/completions": unsupported protocol scheme "")"},
      {"ftp://127.0.0.1:" + port + "/v1",
       R"(ChatCompletion error: Post "ftp://127\.0\.0\.1:[0-9]+/v1/chat/completions": unsupported protocol scheme "ftp")"},
      {"http:///v1",
       R"(ChatCompletion error: Post "http:///v1/chat/completions": http: no Host in request URL)"},
      // A password in the address is never shown.
      {"http://user:pw-secret@bad host/v1",
       R"(ChatCompletion error: parse "http://user:\*\*\*@bad host/v1/chat/completions": invalid character " " in host name)"},
      {"http://user:pw-secret@127.0.0.1:" + port + "/v1",
       R"(ChatCompletion error: Post "http://user:\*\*\*@127\.0\.0\.1:[0-9]+/v1/chat/completions": .+)"},
  };
  for (const auto& c : cases) {
    const Run run = Brief(c.base_url);
    EXPECT_EQ(run.brief, "");
    EXPECT_THAT(run.printed, MatchesRegex(c.want_line + "\n")) << c.base_url;
  }
}

TEST_F(MakeBriefTest, ServiceThatNeverAnswersIsCutOffByTheTimeout) {
  setenv("VELKAN_CHAT_TIMEOUT", "1", 1);
  FakeChatService service({std::nullopt});
  const auto start = std::chrono::steady_clock::now();
  const Run run = Brief(service.base_url());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.brief, "");
  EXPECT_EQ(run.printed, "ChatCompletion error: Post \"" + service.base_url() +
                             "/chat/completions\": exchange took longer than VELKAN_CHAT_TIMEOUT "
                             "(1 s)\n");
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_EQ(service.requests().size(), 1u);
}

// libcurl sends a request again on a fresh connection when a reused one
// closes before the answer; the service may have read it already.
TEST_F(MakeBriefTest, NeverSendsARequestTwice) {
  FakeChatService service(
      {KeptAliveAnswerBytes(200, R"({"choices":[{"message":{"content":"one"}}]})"),
       "" /* reads the second request and closes */});
  EXPECT_EQ(Brief(service.base_url()).brief, "one");
  const Run second = Brief(service.base_url());
  EXPECT_EQ(second.brief, "");
  EXPECT_EQ(second.printed, "ChatCompletion error: Post \"" + service.base_url() +
                                "/chat/completions\": connection closed before an answer came\n");
  EXPECT_EQ(service.requests().size(), 2u);
  // Both came on one connection: the service accepts no other while one is
  // kept alive, so a fresh connection would have waited for the timeout.
  EXPECT_EQ(RequestBody(service.requests()[1]), RequestBody(service.requests()[0]));
}

TEST_F(MakeBriefTest, RefusesAnAnswerLargerThanVelkanChatMaxBytes) {
  const std::string body = R"({"choices":[{"message":{"content":"fits"}}]})";
  const std::string at_bound = std::to_string(body.size());
  const std::string below = std::to_string(body.size() - 1);
  struct Case {
    std::string max_bytes, answer;
    bool accepted;
  } cases[] = {
      {at_bound, HttpAnswerBytes(200, body), true},
      {below, HttpAnswerBytes(200, body), false},
      // The bound holds for the decoded body.
      {at_bound, HttpAnswerBytes(200, Gzip(body), "Content-Encoding: gzip\r\n"), true},
      {below, HttpAnswerBytes(200, Gzip(body), "Content-Encoding: gzip\r\n"), false},
      {below, HttpAnswerBytes(500, body), false},
  };
  for (const auto& c : cases) {
    setenv("VELKAN_CHAT_MAX_BYTES", c.max_bytes.c_str(), 1);
    FakeChatService service({c.answer});
    const Run run = Brief(service.base_url());
    if (c.accepted) {
      EXPECT_EQ(run.brief, "fits") << c.max_bytes;
      EXPECT_EQ(run.printed, "") << c.max_bytes;
    } else {
      EXPECT_EQ(run.brief, "") << c.max_bytes;
      EXPECT_EQ(run.printed, "ChatCompletion error: Post \"" + service.base_url() +
                                 "/chat/completions\": answer body larger than "
                                 "VELKAN_CHAT_MAX_BYTES (" +
                                 c.max_bytes + " bytes)\n");
    }
  }
  unsetenv("VELKAN_CHAT_MAX_BYTES");
}

// makeBrief in a process of its own, so that its peak memory is measured
// alone.
struct ProbeRun {
  std::string printed;  // what makeBrief printed, then "brief: <bytes>"
  long peak_kib = 0;
};

ProbeRun BriefInOwnProcess(const std::string& base_url) {
  const testing::RunResult result = testing::RunProgram(
      testing::Program("tests/velkan-brief-probe"), {},
      {{"OPENAI_BASE_URL", base_url}, {"VELKAN_CHAT_TIMEOUT", "20"}}, /*timeout_seconds=*/60);
  ProbeRun run;
  const size_t peak = result.out.rfind("peak: ");
  run.printed = result.out.substr(0, peak);
  if (peak != std::string::npos) run.peak_kib = std::atol(result.out.c_str() + peak + 6);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return run;
}

// AddressSanitizer keeps freed blocks in quarantine, so that an accepted
// body, which grew by doubling, counts several times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kQuarantine = true;
#else
constexpr bool kQuarantine = false;
#endif

// Answers that took hundreds of megabytes to gigabytes when the answer had
// no bound and its reader none on nesting.
TEST_F(MakeBriefTest, HugeOrDeepAnswersStayWithinMemory) {
  constexpr size_t kPiece = 64 << 10;
  const std::string brackets(kPiece, '[');
  const std::string content_head = R"({"choices":[{"message":{"content":")";
  const std::string content_tail = R"("}}]})";
  const auto head = [](size_t length, std::string_view fields = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" +
           std::string(fields) + "\r\n";
  };
  // 1 MiB of blanks, which a JSON reader would skip while waiting for more,
  // is about 1 KiB in gzip; 1024 such members are one 1 GiB body.
  const std::string member = Gzip(std::string(1 << 20, ' '));
  const size_t content_pieces = 1526;  // 100 MB
  const size_t content_length = content_head.size() + content_pieces * kPiece + content_tail.size();
  const std::string too_large = "answer body larger than VELKAN_CHAT_MAX_BYTES (8388608 bytes)";
  struct Case {
    std::string name;
    StreamedAnswer answer;
    std::string want;  // the end of the printed text
  } cases[] = {
      {"10 MiB of [", {head(160 * kPiece), brackets, 160, ""}, too_large},
      {"100 MiB of [", {head(1600 * kPiece), brackets, 1600, ""}, too_large},
      {"a 1 GiB gzip bomb",
       {head(1024 * member.size(), "Content-Encoding: gzip\r\n"), member, 1024, ""},
       too_large},
      {"100 MB of content",
       {head(content_length) + content_head, std::string(kPiece, 'x'), content_pieces,
        content_tail},
       too_large},
      {"8 MiB of [ less a piece",
       {head(127 * kPiece), brackets, 127, ""},
       "JSON nested deeper than 64 levels"},
      {"a 7 MiB brief",
       {head(content_head.size() + 112 * kPiece + content_tail.size()) + content_head,
        std::string(kPiece, 'x'), 112, content_tail},
       ""},
  };
  for (auto& c : cases) {
    FakeChatService service(std::move(c.answer));
    const ProbeRun run = BriefInOwnProcess(service.base_url());
    if (c.want.empty()) {
      EXPECT_EQ(run.printed, "brief: " + std::to_string(112 * kPiece) + "\n") << c.name;
    } else {
      EXPECT_THAT(run.printed, StartsWith("ChatCompletion error: ")) << c.name;
      EXPECT_THAT(run.printed, EndsWith(c.want + "\nbrief: 0\n")) << c.name;
    }
    if (c.want.empty() && kQuarantine) continue;
    EXPECT_GT(run.peak_kib, 0) << c.name;
    EXPECT_LT(run.peak_kib, 64 << 10) << c.name;
    std::printf("%s: peak RSS %ld KiB\n", c.name.c_str(), run.peak_kib);
  }
}

TEST_F(MakeBriefTest, SendsTheModelThatIsSet) {
  struct Case {
    const char* model;  // nullptr: unset
    std::string want_json;
  } cases[] = {
      {nullptr, R"("gpt-3.5-turbo")"},
      {"", R"("gpt-3.5-turbo")"},
      {"qwen2.5:7b-instruct", R"("qwen2.5:7b-instruct")"},
      {"org/模型 \"x\" <y>", R"("org/模型 \"x\" \u003cy\u003e")"},
  };
  for (const auto& c : cases) {
    if (c.model == nullptr) {
      unsetenv("VELKAN_CHAT_MODEL");
    } else {
      setenv("VELKAN_CHAT_MODEL", c.model, 1);
    }
    FakeChatService service({SuccessAnswer(R"("ok")")});
    EXPECT_EQ(Brief(service.base_url()).brief, "ok");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(RequestBody(service.requests()[0]),
              R"({"model":)" + c.want_json + R"(,"messages":[{"role":"user","content":"abc\r\n)" +
                  Suffix("500").substr(2) + R"("}]})");
  }
}

// With the new settings unset, empty or at their defaults, the request is
// the same to the byte, and a failure is sent once.
TEST_F(MakeBriefTest, DefaultSettingsKeepTheRequestAsItWas) {
  const std::string text = "第一行\n" + std::string(500, 'x') + "\n末行";
  std::vector<std::string> requests;
  for (const char* value : {static_cast<const char*>(nullptr), "", "default"}) {
    for (const char* name : {"VELKAN_CHAT_MODEL", "VELKAN_CHAT_RETRIES", "VELKAN_CHAT_MAX_INPUT"}) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    }
    if (value != nullptr && std::string_view(value) == "default") {
      setenv("VELKAN_CHAT_MODEL", "gpt-3.5-turbo", 1);
      setenv("VELKAN_CHAT_RETRIES", "0", 1);
      setenv("VELKAN_CHAT_MAX_INPUT", "0", 1);
    }
    FakeChatService service({HttpAnswerBytes(503, R"({"error":{"message":"busy"}})")});
    const Run run = Brief(service.base_url(), text);
    EXPECT_EQ(run.printed, "ChatCompletion error: error, status code: 503, message: busy\n");
    ASSERT_EQ(service.requests().size(), 1u);
    const std::string raw = service.requests()[0];
    // All but the Host field, whose port differs from service to service.
    requests.push_back(raw.substr(raw.find("\r\n", raw.find("\r\nHost: ") + 2)));
  }
  EXPECT_EQ(requests[1], requests[0]);
  EXPECT_EQ(requests[2], requests[0]);
  EXPECT_THAT(
      requests[0],
      EndsWith("\r\n\r\n" +
               std::string(R"({"model":"gpt-3.5-turbo","messages":[{"role":"user","content":")") +
               "第一行\\n" + std::string(500, 'x') + "\\n末行\\r\\n" + Suffix("500").substr(2) +
               R"("}]})"));
  EXPECT_THAT(waits(), IsEmpty());
}

// Each case runs with VELKAN_CHAT_RETRIES set and with it unset: by default
// every request goes out once and its own failure is printed.
TEST_F(MakeBriefTest, RetriesOnlyWhatMayPassLater) {
  const std::string ok = SuccessAnswer(R"("second time")");
  const auto busy = [](int n) {
    return HttpAnswerBytes(503, R"({"error":{"message":"busy )" + std::to_string(n) + R"("}})");
  };
  struct Case {
    std::string name;
    const char* retries;  // VELKAN_CHAT_RETRIES
    std::vector<std::optional<std::string>> answers;
    size_t want_requests;
    std::string want_brief, want_printed;
    std::string want_printed_by_default;  // after the one request
  } cases[] = {
      {"429 then 200",
       "2",
       {HttpAnswerBytes(429, R"({"error":{"message":"slow down"}})", "Retry-After: 3\r\n"), ok},
       2,
       "second time",
       "",
       "ChatCompletion error: error, status code: 429, message: slow down\n"},
      {"three 503",
       "2",
       {busy(1), busy(2), busy(3), ok},
       3,
       "",
       "ChatCompletion error: error, status code: 503, message: busy 3\n",
       "ChatCompletion error: error, status code: 503, message: busy 1\n"},
      {"400",
       "2",
       {HttpAnswerBytes(400, R"({"error":{"message":"bad"}})"), ok},
       1,
       "",
       "ChatCompletion error: error, status code: 400, message: bad\n",
       "ChatCompletion error: error, status code: 400, message: bad\n"},
      {"closed unanswered, then 200",
       "1",
       {"", ok},
       2,
       "second time",
       "",
       "ChatCompletion error: Post \"URL\": Empty reply from server\n"},
      // After the status line the request is not sent again.
      {"cut in the header",
       "3",
       {"HTTP/1.1 503 Busy\r\nContent-", ok},
       1,
       "",
       "ChatCompletion error: Post \"URL\": connection closed in the answer's header\n",
       "ChatCompletion error: Post \"URL\": connection closed in the answer's header\n"},
  };
  for (auto& c : cases) {
    for (const bool by_default : {false, true}) {
      const std::string name = c.name + (by_default ? " by default" : "");
      if (by_default) {
        unsetenv("VELKAN_CHAT_RETRIES");
      } else {
        setenv("VELKAN_CHAT_RETRIES", c.retries, 1);
      }
      waits().clear();
      FakeChatService service(c.answers);
      const Run run = Brief(service.base_url());
      std::string want_printed = by_default ? c.want_printed_by_default : c.want_printed;
      if (const size_t at = want_printed.find("URL"); at != std::string::npos) {
        want_printed.replace(at, 3, service.base_url() + "/chat/completions");
      }
      const size_t want_requests = by_default ? 1 : c.want_requests;
      EXPECT_EQ(run.brief, by_default ? "" : c.want_brief) << name;
      EXPECT_EQ(run.printed, want_printed) << name;
      EXPECT_EQ(service.requests().size(), want_requests) << name;
      EXPECT_EQ(waits().size(), want_requests - 1) << name;
    }
  }
}

TEST_F(MakeBriefTest, WaitsAsTheServiceAsksOrBacksOff) {
  using std::chrono::milliseconds;
  setenv("VELKAN_CHAT_RETRIES", "3", 1);
  FakeChatService service(
      {HttpAnswerBytes(429, "{}", "Retry-After: 7\r\n"), HttpAnswerBytes(502, "{}"),
       HttpAnswerBytes(504, "{}", "Retry-After: 3600\r\n"), SuccessAnswer(R"("ok")")});
  EXPECT_EQ(Brief(service.base_url()).brief, "ok");
  ASSERT_EQ(waits().size(), 3u);
  EXPECT_EQ(waits()[0], milliseconds(7000));
  // Backoff for retries 2 and 3: 1 s and 2 s, less up to a quarter.
  EXPECT_GE(waits()[1], milliseconds(750));
  EXPECT_LE(waits()[1], milliseconds(1000));
  EXPECT_GE(waits()[2], milliseconds(1500));
  EXPECT_LE(waits()[2], milliseconds(2000));
}

TEST_F(MakeBriefTest, RetriesAfterTheRealWaitTheServiceAsksFor) {
  setenv("VELKAN_CHAT_RETRIES", "1", 1);
  FakeChatService service(
      {HttpAnswerBytes(429, R"({"error":{"message":"slow down"}})", "Retry-After: 1\r\n"),
       SuccessAnswer(R"("after a second")")});
  const auto start = std::chrono::steady_clock::now();
  const Run run = Brief(service.base_url(), "abc", kSqlSuffix, /*wait=*/nullptr);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.brief, "after a second");
  EXPECT_EQ(run.printed, "");
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(MakeBriefTest, RetriesAnExchangeThatTimedOut) {
  setenv("VELKAN_CHAT_TIMEOUT", "1", 1);
  for (const bool retried : {true, false}) {
    if (retried) {
      setenv("VELKAN_CHAT_RETRIES", "1", 1);
    } else {
      unsetenv("VELKAN_CHAT_RETRIES");
    }
    FakeChatService service({std::nullopt, SuccessAnswer(R"("in time")")});
    const Run run = Brief(service.base_url());
    EXPECT_EQ(run.brief, retried ? "in time" : "") << retried;
    EXPECT_EQ(run.printed, retried ? ""
                                   : "ChatCompletion error: Post \"" + service.base_url() +
                                         "/chat/completions\": exchange took longer than "
                                         "VELKAN_CHAT_TIMEOUT (1 s)\n")
        << retried;
    EXPECT_EQ(service.requests().size(), retried ? 2u : 1u) << retried;
  }
}

TEST_F(MakeBriefTest, RetriesAConnectionThatCouldNotBeSetUp) {
  setenv("VELKAN_CHAT_RETRIES", "2", 1);
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/v1";
  const Run run = Brief(url);
  EXPECT_THAT(run.printed,
              StartsWith("ChatCompletion error: Post \"" + url + "/chat/completions\": "));
  EXPECT_EQ(std::count(run.printed.begin(), run.printed.end(), '\n'), 1) << run.printed;
  EXPECT_EQ(waits().size(), 2u);
}

TEST_F(MakeBriefTest, SendsNoMoreArticleThanTheInputBudget) {
  const std::string text = "第一段很长很长。\n第二段。";  // 24 + 1 + 12 bytes
  struct Case {
    const char* budget;
    std::string want_content;
  } cases[] = {
      {"0", text},
      {"37", text},
      {"36", "第一段很长很长。"},  // ends at the line break
      {"20", "第一段很长很"},      // 20 bytes would split the next character
  };
  for (const auto& c : cases) {
    setenv("VELKAN_CHAT_MAX_INPUT", c.budget, 1);
    FakeChatService service({SuccessAnswer(R"("ok")")});
    Brief(service.base_url(), text);
    ASSERT_EQ(service.requests().size(), 1u);
    std::string escaped = c.want_content;
    for (size_t at = escaped.find('\n'); at != std::string::npos; at = escaped.find('\n', at)) {
      escaped.replace(at, 1, "\\n");
    }
    EXPECT_THAT(RequestBody(service.requests()[0]),
                HasSubstr(R"("content":")" + escaped + "\\r\\n" + Suffix("500").substr(2, 9)))
        << c.budget;
  }
}

TEST_F(MakeBriefTest, KeyNeverShowsInTheFailureLine) {
  setenv("OPENAI_API_KEY", "sk-very-secret-0123456789", 1);
  // A service (or proxy) that echoes the Authorization header back.
  FakeChatService service({HttpAnswerBytes(
      401, R"({"error":{"message":"bad token Bearer sk-very-secret-0123456789"}})")});
  const Run run = Brief(service.base_url());
  EXPECT_EQ(run.printed,
            "ChatCompletion error: error, status code: 401, message: bad token Bearer ***\n");
}

TEST(ChatSettingsTest, ChecksTheTimeoutAndTheKey) {
  struct Case {
    const char* timeout;  // nullptr: unset
    const char* key;
    std::string want_error;
  } cases[] = {
      {nullptr, "sk-1", ""},
      {"", "", ""},
      {"1", "sk-1\twith tab", ""},
      {"3600", "sk-1", ""},
      {"0", "sk-1", R"(VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got "0")"},
      {"-5", "sk-1", R"(VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got "-5")"},
      {"1.5", "sk-1",
       R"(VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got "1.5")"},
      {"ten", "sk-1",
       R"(VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got "ten")"},
      {" 30", "sk-1",
       R"(VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got " 30")"},
      {"99999999999999999999", "sk-1",
       R"(VELKAN_CHAT_TIMEOUT: want a whole number from 1 to 1000000000, got "99999999999999999999")"},
      {"30", "sk-secret\r\nX-Injected: 1",
       "OPENAI_API_KEY holds a control character, which a header field cannot carry"},
  };
  for (const auto& c : cases) {
    if (c.timeout == nullptr) {
      unsetenv("VELKAN_CHAT_TIMEOUT");
    } else {
      setenv("VELKAN_CHAT_TIMEOUT", c.timeout, 1);
    }
    setenv("OPENAI_API_KEY", c.key, 1);
    EXPECT_EQ(CheckChatSettings().message(), c.want_error) << (c.timeout ? c.timeout : "unset");
  }
  unsetenv("OPENAI_API_KEY");
  unsetenv("VELKAN_CHAT_TIMEOUT");
}

TEST(ChatSettingsTest, ChecksTheLargestAnswer) {
  struct Case {
    const char* value;
    std::string want_error;
  } cases[] = {
      {"", ""},
      {"1", ""},
      {"1099511627776", ""},
      {"0", R"(VELKAN_CHAT_MAX_BYTES: want a whole number from 1 to 1099511627776, got "0")"},
      {"8M", R"(VELKAN_CHAT_MAX_BYTES: want a whole number from 1 to 1099511627776, got "8M")"},
      {"1099511627777",
       R"(VELKAN_CHAT_MAX_BYTES: want a whole number from 1 to 1099511627776, got "1099511627777")"},
  };
  for (const auto& c : cases) {
    setenv("VELKAN_CHAT_MAX_BYTES", c.value, 1);
    EXPECT_EQ(CheckChatSettings().message(), c.want_error) << c.value;
  }
  unsetenv("VELKAN_CHAT_MAX_BYTES");
}

TEST(ChatSettingsTest, ChecksTheModelRetriesAndInputBudget) {
  struct Case {
    const char* name;
    const char* value;
    std::string want_error;
  } cases[] = {
      {"VELKAN_CHAT_MODEL", "deepseek-chat", ""},
      {"VELKAN_CHAT_MODEL", "a\tb",
       R"(VELKAN_CHAT_MODEL: want a model name without control characters, got "a\tb")"},
      {"VELKAN_CHAT_MODEL", "m\x7f",
       R"(VELKAN_CHAT_MODEL: want a model name without control characters, got "m\x7f")"},
      {"VELKAN_CHAT_RETRIES", "0", ""},
      {"VELKAN_CHAT_RETRIES", "100", ""},
      {"VELKAN_CHAT_RETRIES", "101",
       R"(VELKAN_CHAT_RETRIES: want a whole number from 0 to 100, got "101")"},
      {"VELKAN_CHAT_RETRIES", "-1",
       R"(VELKAN_CHAT_RETRIES: want a whole number from 0 to 100, got "-1")"},
      {"VELKAN_CHAT_RETRIES", "-0",
       R"(VELKAN_CHAT_RETRIES: want a whole number from 0 to 100, got "-0")"},
      {"VELKAN_CHAT_RETRIES", "two",
       R"(VELKAN_CHAT_RETRIES: want a whole number from 0 to 100, got "two")"},
      {"VELKAN_CHAT_MAX_INPUT", "0", ""},
      {"VELKAN_CHAT_MAX_INPUT", "48000", ""},
      {"VELKAN_CHAT_MAX_INPUT", "48k",
       R"(VELKAN_CHAT_MAX_INPUT: want a whole number from 0 to 1099511627776, got "48k")"},
  };
  for (const auto& c : cases) {
    setenv(c.name, c.value, 1);
    EXPECT_EQ(CheckChatSettings().message(), c.want_error) << c.name << "=" << c.value;
    unsetenv(c.name);
  }
}

TEST_F(MakeBriefTest, BadSettingsSendNothing) {
  struct Case {
    const char* timeout;
    const char* key;
    std::string want_line;
  } cases[] = {
      {"abc", "",
       "ChatCompletion error: VELKAN_CHAT_TIMEOUT: want a whole number from 1 to "
       "1000000000, got \"abc\"\n"},
      {"5", "sk-secret\nX: 1",
       "ChatCompletion error: OPENAI_API_KEY holds a control character, which a header field "
       "cannot carry\n"},
  };
  for (const auto& c : cases) {
    setenv("VELKAN_CHAT_TIMEOUT", c.timeout, 1);
    setenv("OPENAI_API_KEY", c.key, 1);
    FakeChatService service({SuccessAnswer(R"("ok")")});
    const Run run = Brief(service.base_url());
    EXPECT_EQ(run.brief, "");
    EXPECT_EQ(run.printed, c.want_line);
    EXPECT_THAT(service.requests(), IsEmpty());
  }
}

}  // namespace
}  // namespace velkan::brief
