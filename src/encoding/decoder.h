// Decode turns bytes in one encoding into UTF-8, the way the Encoding
// Standard's decoders do: each malformed sequence becomes one U+FFFD and
// decoding goes on after it. The tables are glibc's iconv tables (see
// encoding.cc for where they differ from the standard's); error recovery is
// ours, since iconv stops at the first malformed sequence. Safe from any
// thread.
#ifndef VELKAN_ENCODING_DECODER_H_
#define VELKAN_ENCODING_DECODER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "encoding/encoding.h"

namespace velkan::encoding {

struct Decoded {
  std::string text;   // valid UTF-8
  size_t errors = 0;  // the U+FFFD that stand for malformed sequences
};

// `bytes` (without any BOM) decoded as `encoding`.
Decoded Decode(std::string_view bytes, const Encoding& encoding);

// Whether `bytes` is valid UTF-8 as a whole.
bool IsUtf8(std::string_view bytes);

}  // namespace velkan::encoding

#endif  // VELKAN_ENCODING_DECODER_H_
