// Settings from the environment: the text of a variable, and whole-number
// settings such as the bounds of page fetches and chat requests, with one
// form of error for all of them. Like getenv itself, safe to call from any
// thread while nothing changes the environment.
#ifndef VELKAN_COMMON_ENV_H_
#define VELKAN_COMMON_ENV_H_

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/error.h"
#include "util/str/quote.h"

namespace velkan {

// The value of variable `name`; empty when it is unset.
inline std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Reads variable `name` as a whole number from `min` to `max` into *out,
// which stays as it is when the variable is unset or empty. Anything else (a
// sign, white space, a fraction, a number out of range) is the error
// `NAME: want a whole number from MIN to MAX, got "VALUE"`.
template <typename T>
Error ReadWholeSetting(const char* name, T min, T max, T* out) {
  const std::string value = Getenv(name);
  if (value.empty()) return {};
  const std::string_view text(value);
  T parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || parsed < min ||
      parsed > max) {
    return Error(std::string(name) + ": want a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", got " + util::Quote(text));
  }
  *out = parsed;
  return {};
}

// ReadWholeSetting from 1.
template <typename T>
Error ReadPositiveSetting(const char* name, T max, T* out) {
  return ReadWholeSetting<T>(name, 1, max, out);
}

}  // namespace velkan

#endif  // VELKAN_COMMON_ENV_H_
