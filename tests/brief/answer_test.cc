#include "brief/answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velkan::brief {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An answer as the service sends it, with `choice` as the only choice.
std::string Answer(const std::string& choice) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,)"
         R"("model":"gpt-3.5-turbo-0125","choices":[)" +
         choice +
         R"(],"usage":{"prompt_tokens":9,"completion_tokens":2,"total_tokens":11},)"
         R"("system_fingerprint":"fp_1"})";
}

std::string Choice(const std::string& message) {
  return R"({"index":0,"message":)" + message + R"(,"logprobs":null,"finish_reason":"stop"})";
}

TEST(ReadAnswerTest, TakesTheFirstChoicesContent) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {Answer(Choice(R"({"role":"assistant","content":"概要"})")), "概要"},
      {Answer(Choice(R"({"role":"assistant","content":" two\nlines \r\n"})")), " two\nlines \r\n"},
      {Answer(Choice(R"({"content":"first"})") + "," + Choice(R"({"content":"second"})")), "first"},
      // Only the first JSON value counts.
      {Answer(Choice(R"({"content":"x"})")) + "\n{not json", "x"},
      // Members the shape does not know, and nulls, are fine.
      {R"({"choices":[{"message":{"content":"x","refusal":null,"annotations":[]},)"
       R"("finish_reason":null,"logprobs":{"content":null}}],"service_tier":"default",)"
       R"("system_fingerprint":null,"usage":{"prompt_tokens":1,"prompt_tokens_details":{}}})",
       "x"},
      {R"({"choices":[{"message":{"content":"x","tool_calls":[{"index":0,"id":"c","type":)"
       R"("function","function":{"name":"f","arguments":"{}"}}],"function_call":{"name":"f"}}}]})",
       "x"},
      // No text to take: the brief is empty, and that is no failure.
      {Answer(Choice(R"({"role":"assistant","content":""})")), ""},
      {Answer(Choice(R"({"role":"assistant","content":null})")), ""},
      {Answer(Choice(R"({"role":"assistant"})")), ""},
      {Answer(R"({"index":0,"finish_reason":"stop"})"), ""},
      {Answer("null"), ""},
      {Answer(Choice(R"({"content":[{"type":"text","text":"hi"},)"
                     R"({"type":"image_url","image_url":{"url":"u","detail":"low"}}]})")),
       ""},
  };
  for (const auto& c : cases) {
    auto [brief, err] = ReadAnswer(c.body);
    EXPECT_FALSE(err) << c.body << "\n" << err.message();
    EXPECT_EQ(brief, c.want) << c.body;
  }
}

TEST(ReadAnswerTest, AnyWrongMemberTypeMakesTheAnswerFaulty) {
  struct Case {
    std::string body, want_error;
  } cases[] = {
      {R"({"created":"1700000000","choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for created: want integer, got string"},
      {R"({"created":1.5,"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for created: want integer, got number 1.5"},
      {R"({"created":18446744073709551615,"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for created: want integer, got number 18446744073709551615"},
      {R"({"id":5,"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for id: want string, got number 5"},
      {R"({"object":[],"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for object: want string, got array"},
      {R"({"model":{},"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for model: want string, got object"},
      {R"({"usage":{"total_tokens":"11"},"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for usage.total_tokens: want integer, got string"},
      {R"({"usage":[],"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for usage: want object, got array"},
      {R"({"system_fingerprint":true,"choices":[{"message":{"content":"x"}}]})",
       "wrong JSON type for system_fingerprint: want string, got boolean"},
      {R"({"choices":{"message":{"content":"x"}}})",
       "wrong JSON type for choices: want array, got object"},
      {R"({"choices":["x"]})", "wrong JSON type for choices[0]: want object, got string"},
      {R"({"choices":[{"message":{"content":"x"}},{"index":"1"}]})",
       "wrong JSON type for choices[1].index: want integer, got string"},
      {R"({"choices":[{"message":{"content":"x"},"finish_reason":1}]})",
       "wrong JSON type for choices[0].finish_reason: want string, got number 1"},
      {R"({"choices":[{"message":{"content":"x"},"logprobs":"none"}]})",
       "wrong JSON type for choices[0].logprobs: want object, got string"},
      {R"({"choices":[{"message":"x"}]})",
       "wrong JSON type for choices[0].message: want object, got string"},
      {R"({"choices":[{"message":{"content":"x","role":1}}]})",
       "wrong JSON type for choices[0].message.role: want string, got number 1"},
      {R"({"choices":[{"message":{"content":"x","name":false}}]})",
       "wrong JSON type for choices[0].message.name: want string, got boolean"},
      {R"({"choices":[{"message":{"content":"x","tool_call_id":2}}]})",
       "wrong JSON type for choices[0].message.tool_call_id: want string, got number 2"},
      {R"({"choices":[{"message":{"content":"x","function_call":"f"}}]})",
       "wrong JSON type for choices[0].message.function_call: want object, got string"},
      {R"({"choices":[{"message":{"content":"x","tool_calls":[{"function":{"arguments":{}}}]}}]})",
       "wrong JSON type for choices[0].message.tool_calls[0].function.arguments: want string, got "
       "object"},
      // Neither a text nor a list of content parts.
      {R"({"choices":[{"message":{"content":5}}]})",
       "wrong JSON type for choices[0].message.content: want string or array, got number 5"},
      {R"({"choices":[{"message":{"content":{"text":"x"}}}]})",
       "wrong JSON type for choices[0].message.content: want string or array, got object"},
      {R"({"choices":[{"message":{"content":["x"]}}]})",
       "wrong JSON type for choices[0].message.content[0]: want object, got string"},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":7}]}}]})",
       "wrong JSON type for choices[0].message.content[0].text: want string, got number 7"},
      {R"({"choices":[{"message":{"content":[{"image_url":"u"}]}}]})",
       "wrong JSON type for choices[0].message.content[0].image_url: want object, got string"},
      {R"(["not","an","object"])", "wrong JSON type for the answer: want object, got array"},
      // No choice to take a brief from.
      {Answer(""), "the answer holds no choices"},
      {R"({"id":"x","choices":null})", "the answer holds no choices"},
      {R"({"id":"x"})", "the answer holds no choices"},
      {"null", "the answer holds no choices"},
  };
  for (const auto& c : cases) {
    auto [brief, err] = ReadAnswer(c.body);
    EXPECT_EQ(err.message(), c.want_error) << c.body;
    EXPECT_EQ(brief, "") << c.body;
  }
}

TEST(ReadAnswerTest, BodyThatIsNotJsonGetsTheReadersDescription) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"", "unexpected end of input"},
      {"  \r\n", "unexpected end of input"},
      {"<html>Bad Gateway</html>", "syntax error"},
      {R"({"choices":[)", "unexpected end of input"},
  };
  for (const auto& c : cases) {
    auto [brief, err] = ReadAnswer(c.body);
    ASSERT_TRUE(err) << c.body;
    EXPECT_THAT(err.message(), HasSubstr(c.want)) << c.body;
    EXPECT_THAT(err.message(), Not(HasSubstr("json.exception"))) << c.body;
    EXPECT_EQ(brief, "");
  }
}

// `depth` arrays, one inside the other.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadAnswerTest, RefusesNestingDeeperThan64Levels) {
  // The answer object and the member holding the arrays are two levels.
  const auto with_member = [](size_t depth) {
    return R"({"choices":[{"message":{"content":"x"}}],"extra":)" + Nested(depth) + "}";
  };
  EXPECT_EQ(ReadAnswer(with_member(63)).value, "x");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  for (const std::string& body : {with_member(64), Nested(65), objects}) {
    auto [brief, err] = ReadAnswer(body);
    EXPECT_EQ(err.message(), "JSON nested deeper than 64 levels") << body.substr(0, 80);
    EXPECT_EQ(brief, "");
  }
  EXPECT_EQ(FailureText(502, std::string(1 << 20, '[')),
            "error, status code: 502, message: JSON nested deeper than 64 levels");
  EXPECT_EQ(FailureText(502, R"({"error":{"message":"m","x":)" + Nested(62) + "}}"),
            "error, status code: 502, message: m");
}

TEST(FailureTextTest, CarriesTheStatusAndTheServicesMessage) {
  struct Case {
    long status;
    std::string body, want;
  } cases[] = {
      {401,
       R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error",)"
       R"("param":null,"code":"invalid_api_key"}})",
       "error, status code: 401, message: Incorrect API key provided"},
      {400, R"({"error":{"message":["a","b"]}})", "error, status code: 400, message: a, b"},
      {429, R"({"error":{"message":"slow down","code":429,"innererror":{}}} trailing)",
       "error, status code: 429, message: slow down"},
      {400, R"({"error":{"message":[]}})", "error, status code: 400, message: "},
      // An error object that cannot be read whole keeps what came before
      // the fault.
      {400, R"({"error":{"message":"kept","type":5}})", "error, status code: 400, message: kept"},
      {400, R"({"error":{"message":"kept","param":{}}})", "error, status code: 400, message: kept"},
      {400, R"({"error":{"message":["a",1]}})", "error, status code: 400, message: "},
      {400, R"({"error":{"message":5}})", "error, status code: 400, message: "},
      {400, R"({"error":{"type":"x"}})", "error, status code: 400, message: "},
      {400, R"({"error":"boom"})", "error, status code: 400, message: "},
      // No error object at all.
      {404, R"({"error":null})", "error, status code: 404, message: "},
      {404, R"({"detail":"Not Found"})", "error, status code: 404, message: "},
      {404, "null", "error, status code: 404, message: "},
      {503, R"([1])",
       "error, status code: 503, message: wrong JSON type for the error answer: want object, got "
       "array"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureText(c.status, c.body), c.want) << c.body;
}

TEST(FailureTextTest, BodyThatIsNotJsonGetsTheReadersDescription) {
  for (const char* body : {"", "Internal Server Error"}) {
    const std::string text = FailureText(500, body);
    EXPECT_THAT(text, StartsWith("error, status code: 500, message: parse error at line 1"))
        << body;
  }
}

}  // namespace
}  // namespace velkan::brief
