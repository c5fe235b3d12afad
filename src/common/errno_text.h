// The text of an errno value, safe to take from any thread: strerror may
// hand every thread the same buffer, strerror_r fills the caller's.
#ifndef VELKAN_COMMON_ERRNO_TEXT_H_
#define VELKAN_COMMON_ERRNO_TEXT_H_

#include <cstring>
#include <string>

namespace velkan {

inline std::string ErrnoText(int e) {
  char buf[256];
  // The GNU strerror_r: returns the text, in `buf` or a static one.
  return strerror_r(e, buf, sizeof buf);
}

}  // namespace velkan

#endif  // VELKAN_COMMON_ERRNO_TEXT_H_
