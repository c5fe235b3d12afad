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

SharedPool& Pool() {
  static SharedPool* pool = new SharedPool();
  return *pool;
}

}  // namespace

void AttachSharedPool(CURL* easy) { curl_easy_setopt(easy, CURLOPT_SHARE, Pool().share()); }

}  // namespace velkan::util
