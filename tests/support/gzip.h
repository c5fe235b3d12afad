// Gzip compression for tests that serve compressed bodies.
#ifndef VELKAN_TESTS_SUPPORT_GZIP_H_
#define VELKAN_TESTS_SUPPORT_GZIP_H_

#include <string>
#include <string_view>

namespace velkan::testing {

// `data` as one gzip member.
std::string Gzip(std::string_view data);

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_SUPPORT_GZIP_H_
