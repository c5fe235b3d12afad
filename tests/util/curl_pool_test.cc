#include "util/http/curl_pool.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velkan::util
