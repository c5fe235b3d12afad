/*
 * Compresses a whole buffer in one deflate call into a string sized beforehand, and throws if zlib
 * cannot start or finish.
 */
#include "support/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace velkan::testing {

std::string Gzip(std::string_view data) {
  z_stream z{};
  // Adding 16 to the window bits selects a gzip header and trailer instead of the zlib ones.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("gzip: deflateInit2 failed");
  }
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // Cuts the string from its upper bound to the bytes really written.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
  return out;
}

}  // namespace velkan::testing
