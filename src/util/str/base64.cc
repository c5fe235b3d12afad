/*
 * Turns bytes into Base64 text in one shared loop, to which each public function hands its own
 * digits and its choice of padding.
 */
#include "util/str/base64.h"

namespace velkan::util {
namespace {

std::string Encode(std::string_view in, const char* digits, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four 6-bit digits, with zero bits for absent bytes.
    // "Ma" gives the digits 19, 22 and 4, hence "TWE", plus "=" when padded.
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out.push_back(digits[(v >> 18) & 63]);
    out.push_back(digits[(v >> 12) & 63]);
    if (i + 1 < in.size()) {
      out.push_back(digits[(v >> 6) & 63]);
    } else if (pad) {
      out.push_back('=');
    }
    if (i + 2 < in.size()) {
      out.push_back(digits[v & 63]);
    } else if (pad) {
      out.push_back('=');
    }
  }
  return out;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  return Encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string Base64Url(std::string_view bytes) {
  return Encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

}  // namespace velkan::util
