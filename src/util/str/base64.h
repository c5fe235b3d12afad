// Base64 encoding (RFC 4648) in the two alphabets the program needs: the
// standard one for HTTP Basic credentials and the URL-safe one for JSON Web
// Tokens.
#ifndef VELKAN_UTIL_STR_BASE64_H_
#define VELKAN_UTIL_STR_BASE64_H_

#include <string>
#include <string_view>

namespace velkan::util {

// The standard alphabet (section 4), padded with "=".
std::string Base64(std::string_view bytes);

// The URL- and filename-safe alphabet (section 5), without padding.
std::string Base64Url(std::string_view bytes);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_STR_BASE64_H_
