// Fixtures in legacy encodings: real text turned into GBK, Big5 and the
// rest by glibc's encoder, and bytes that are no text at all.
#ifndef VELKAN_TESTS_SUPPORT_LEGACY_TEXT_H_
#define VELKAN_TESTS_SUPPORT_LEGACY_TEXT_H_

#include <cstddef>
#include <string>

namespace velkan::testing {

// `utf8` in the iconv encoding `to` ("GBK", "BIG5", "CP932", ...); a
// character that `to` lacks fails the test.
std::string EncodeAs(const std::string& utf8, const char* to);

// `n` bytes of a fixed pseudo-random sequence.
std::string RandomBytes(size_t n);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_SUPPORT_LEGACY_TEXT_H_
