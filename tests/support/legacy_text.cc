/*
 * Makes test bytes in two ways: by converting UTF-8 with iconv, and by a fixed generator that
 * repeats the same sequence on every run.
 */
#include "support/legacy_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

namespace velkan::testing {

std::string EncodeAs(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no " << to;
    return "";
  }
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* tail = out.data();
  size_t room = out.size();
  if (iconv(cd, &in, &in_left, &tail, &room) == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "not all of the text is in " << to;
  }
  // Null input flushes the closing shift sequence that stateful encodings such as ISO-2022-JP
  // need.
  iconv(cd, nullptr, nullptr, &tail, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

std::string RandomBytes(size_t n) {
  std::string out;
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Takes the top byte, because the low bits of such a generator repeat after short periods.
    out.push_back(static_cast<char>(state >> 56));
  }
  return out;
}

}  // namespace velkan::testing
