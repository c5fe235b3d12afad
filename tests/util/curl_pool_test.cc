#include "util/http/curl_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "util/http/http.h"
#include "util/test_server.h"

namespace velkan::util {
namespace {

using testing::Reply;
using testing::Response;
using testing::TestServer;

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// A request made the way other callers make theirs: their own easy handle,
// run by curl_easy_perform, attached to the pool.
CURLcode PlainRequest(const std::string& url) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
  AttachSharedPool(easy);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  return code;
}

TEST(SharedPoolTest, PageFetchesAndOtherRequestsShareConnections) {
  TestServer server([](const std::string&) { return Reply{Response(200, "shared")}; });
  ASSERT_FALSE(GetHtml(server.Url("/page")).err);
  ASSERT_EQ(PlainRequest(server.Url("/v1/chat/completions")), CURLE_OK);
  ASSERT_FALSE(GetHtml(server.Url("/page")).err);
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Connections(), 1);
}

// The workers of a batch fetch at once through the pool; their threads
// end with the batch, and the connections they opened stay in the pool for
// the next threads.
TEST(SharedPoolTest, ThreadsShareItAndLeaveTheirConnections) {
  TestServer server([](const std::string&) { return Reply{Response(200, "shared")}; });
  constexpr int kThreads = 8;
  auto round = [&](int threads) {
    std::atomic<int> failed{0};
    std::vector<std::jthread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&] {
        for (int i = 0; i < 10; ++i) failed += GetHtml(server.Url("/page")).err ? 1 : 0;
      });
    }
    running.clear();
    EXPECT_EQ(failed, 0);
  };
  round(kThreads);
  const int opened = server.Connections();
  EXPECT_LE(opened, kThreads);
  // A new thread takes a connection the ended ones left.
  round(1);
  EXPECT_EQ(server.Requests().size(), (kThreads + 1) * 10u);
  EXPECT_EQ(server.Connections(), opened);
}

}  // namespace
}  // namespace velkan::util
