// Decoding of one UTF-8 sequence, for the writers that escape text by code
// point (error-text quoting, JSON strings) and must tell valid UTF-8 from
// stray bytes.
#ifndef VELKAN_UTIL_STR_UTF8_H_
#define VELKAN_UTIL_STR_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velkan::util {

// The length of the valid UTF-8 sequence at the start of `s` (1 for ASCII),
// with its code point in *cp; 0 when the bytes there do not begin one: an
// empty `s`, a bad lead byte or continuation, an overlong form, a surrogate,
// a code point above U+10FFFF, or a sequence cut short by the end of `s`.
size_t DecodeUtf8(std::string_view s, uint32_t* cp);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_STR_UTF8_H_
