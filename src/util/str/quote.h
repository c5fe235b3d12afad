// Quote renders a text in double quotes with backslash escapes, the form
// that error texts use for addresses ("Get \"URL\": cause").
#ifndef VELKAN_UTIL_STR_QUOTE_H_
#define VELKAN_UTIL_STR_QUOTE_H_

#include <string>
#include <string_view>

namespace velkan::util {

// Quotation marks and backslashes get a backslash; \a \b \f \n \r \t \v
// their short escapes; other control bytes, DEL and bytes that are not
// valid UTF-8 become \xNN; C1 controls and the line and paragraph
// separators become \uNNNN. Every other character, non-ASCII included,
// stands as it is.
std::string Quote(std::string_view text);

}  // namespace velkan::util

#endif  // VELKAN_UTIL_STR_QUOTE_H_
