#include "util/http/curl_pool.h"

#include <array>
#include <mutex>

namespace velkan::util {
namespace {

class SharedPool {
 public:
  SharedPool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedPool::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedPool::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Lives until the process ends: connections may be in use by handles that
  // other static objects still hold at exit.
  ~SharedPool() = delete;

  CURLSH* share() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedPool*>(self)->locks_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedPool*>(self)->locks_[Index(data)].unlock();
  }
  static size_t Index(curl_lock_data data) {
    return static_cast<size_t>(data) < kLocks ? static_cast<size_t>(data) : 0;
  }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* share_;
  std::array<std::mutex, kLocks> locks_;
};

constexpr long kMaxConnections = 100;
constexpr long kMaxIdleSeconds = 90;

SharedPool& Pool() {
  static SharedPool* pool = new SharedPool();
  return *pool;
}

// A thread's multi handle, cleaned up when the thread ends: a batch's
// worker threads end with their batch, and their handles with them.
class ThreadMultiHandle {
 public:
  ThreadMultiHandle() : multi_(curl_multi_init()) {
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxConnections);
  }
  ~ThreadMultiHandle() { curl_multi_cleanup(multi_); }
  ThreadMultiHandle(const ThreadMultiHandle&) = delete;
  ThreadMultiHandle& operator=(const ThreadMultiHandle&) = delete;

  CURLM* get() const { return multi_; }

 private:
  CURLM* const multi_;
};

}  // namespace

void AttachSharedPool(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SHARE, Pool().share());
  // The pool's limits. libcurl counts every connection of the shared cache
  // against MAXCONNECTS and closes the oldest beyond it; it keeps no count
  // per host, but one thread never holds more than one connection to a host
  // open, since a free one is always reused first.
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMaxConnections);
  // A connection idle this long is not reused; it is closed at the next
  // transfer's clean-up of the cache.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
}

CURLM* ThreadMulti() {
  Pool();  // libcurl's global set-up comes first
  thread_local ThreadMultiHandle multi;
  return multi.get();
}

}  // namespace velkan::util
