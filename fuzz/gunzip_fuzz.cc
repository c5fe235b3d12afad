// libFuzzer target over the gzip decoding of response bodies. Any bytes,
// fed in pieces as they arrive from the network, end in a result or an
// error; the input gzip-coded, split at the input's first byte, decodes
// back to itself; and decoding with a bound stops within one buffer of it,
// having decoded a start of the input.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "util/http/gunzip.h"

namespace {

using velkan::util::Gunzip;

// `data` decoded in two pieces split at `split`.
bool Decode(std::string_view data, size_t split, std::string* out) {
  Gunzip gunzip;
  split = std::min(split, data.size());
  if (gunzip.Write(data.substr(0, split), out)) return false;
  if (gunzip.Write(data.substr(split), out)) return false;
  return !gunzip.Finish();
}

std::string Compress(std::string_view data) {
  z_stream z{};
  FUZZ_CHECK(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = size > 0 ? data[0] : 0;

  std::string out;
  Decode(input, split, &out);

  std::string again;
  FUZZ_CHECK(Decode(Compress(input), split, &again));
  FUZZ_CHECK(again == input);

  std::string bounded;
  Gunzip gunzip;
  if (!gunzip.Write(Compress(input), &bounded, split)) {
    FUZZ_CHECK(bounded.size() <= split + 16384);
    FUZZ_CHECK(input.starts_with(bounded));
  }
  return 0;
}
