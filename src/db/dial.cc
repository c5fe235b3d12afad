#include "db/dial.h"

#include <map>
#include <mutex>

namespace velkan::db {
namespace {

// Dialers are registered at start-up and never removed, so the pointers
// that FindDialer hands out stay valid (map nodes do not move). The
// registry is never destroyed: a dialer (and what it holds, such as the
// Cloud SQL connector) serves until the process ends, even while static
// objects are being torn down.
struct Registry {
  std::mutex mu;
  std::map<std::string, Dialer> dialers;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

void RegisterDialer(const std::string& network, Dialer dialer) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.dialers.insert_or_assign(network, std::move(dialer));
}

const Dialer* FindDialer(const std::string& network) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.dialers.find(network);
  return it == r.dialers.end() ? nullptr : &it->second;
}

}  // namespace velkan::db
