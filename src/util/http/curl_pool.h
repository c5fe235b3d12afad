// The process-wide pool of open HTTP connections. Every request (page
// fetches, chat-completion requests, Google API calls: transfer.h) attaches
// its libcurl handle to it, so connections (and DNS answers and TLS
// sessions) are reused across calls and across the kinds of request. Safe to
// use from several threads.
#ifndef VELKAN_UTIL_HTTP_CURL_POOL_H_
#define VELKAN_UTIL_HTTP_CURL_POOL_H_

#include <curl/curl.h>

namespace velkan::util {

// Makes `easy` take its connections from, and give them back to, the shared
// pool, with the pool's limits: at most 100 connections kept, none reused
// after 90 seconds idle. Call before curl_easy_perform.
void AttachSharedPool(CURL* easy);

// A multi handle of the calling thread for code that drives its transfers
// itself, with the pool's limit on kept connections (libcurl takes that limit
// from the multi handle, not from the easy one). Lives as long as the thread.
CURLM* ThreadMulti();

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_CURL_POOL_H_
