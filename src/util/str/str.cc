/*
 * Rebuilds a text from its kept lines in a single pass.
 */
#include "util/str/str.h"

namespace velkan::util {

std::string TrimHtml(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  size_t start = 0;
  // When no LF is left, `start` moves one past the size, which ends the loop.
  while (start <= data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (line == "\r") continue;
    // Writing the LF before every kept line but the first leaves none at the end.
    if (!out.empty()) out.push_back('\n');
    out.append(line);
  }
  return out;
}

}  // namespace velkan::util
