// Gunzip decodes a gzip-coded response body as it arrives, piece by piece,
// with the leniencies of common HTTP clients: several gzip members in a row
// are one body, and an empty body is an empty result.
#ifndef VELKAN_UTIL_HTTP_GUNZIP_H_
#define VELKAN_UTIL_HTTP_GUNZIP_H_

#include <zlib.h>

#include <limits>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::util {

class Gunzip {
 public:
  Gunzip();
  ~Gunzip();
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;

  // Appends the bytes that `in` decodes to to *out. Decoding stops once *out
  // holds more than `limit` bytes, so that a small input that decodes to a
  // huge output (a "gzip bomb") never has to fit in memory; the caller sees
  // the size and gives up, the rest of `in` is dropped.
  Error Write(std::string_view in, std::string* out,
              size_t limit = std::numeric_limits<size_t>::max());
  // Call at the end of the body: a member cut short is an error.
  Error Finish() const;

 private:
  z_stream z_{};
  bool in_member_ = false;  // inside a member that has not ended yet
};

}  // namespace velkan::util

#endif  // VELKAN_UTIL_HTTP_GUNZIP_H_
