// Text helpers shared by the programs.
#ifndef VELKAN_UTIL_STR_STR_H_
#define VELKAN_UTIL_STR_STR_H_

#include <string>
#include <string_view>

namespace velkan::util {

// Tidies text extracted from a page, line by line: splits at every LF,
// strips U+0020 (and nothing else) at both ends of each line, drops lines
// that are then empty or exactly one CR, and joins the rest with LF.
std::string TrimHtml(std::string_view data);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_STR_STR_H_
