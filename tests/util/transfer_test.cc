#include "util/http/transfer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "util/test_server.h"

namespace velkan::util {
namespace {

using testing::Reply;
using testing::Response;
using testing::TestServer;

TransferRequest RequestTo(const std::string& address) {
  auto [url, parse_err] = ParseUrl(address);
  EXPECT_FALSE(parse_err) << parse_err.message();
  auto [request, err] = RequestFor(url);
  EXPECT_FALSE(err) << err.message();
  return request;
}

TEST(TransferTest, ARedirectIsAnAnswerUnlessTheCallerFollows) {
  const std::string body = R"({"error":"moved"})";
  struct Case {
    bool follow;
    std::optional<std::string> want_location;
    std::string want_body;
  } cases[] = {{true, "/elsewhere", ""}, {false, std::nullopt, body}};
  for (const auto& c : cases) {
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
  TestServer silent([](const std::string&) { return Reply{"", false, true}; });
  TransferRequest request = RequestTo(silent.Url("/"));
  request.stall_limit = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  const TransferResult result = Perform(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(result.send_err);
  EXPECT_EQ(result.exceeded, TransferResult::Bound::kNone) << "no deadline was set";
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace velkan::util
