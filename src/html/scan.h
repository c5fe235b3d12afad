// FindAny finds the first of a few given bytes in a range, sixteen bytes at
// a time where SSE2 is there. The tokenizer's long runs (text, attribute
// values, comments, scripts) end only at two or three kinds of byte.
#ifndef VELKAN_HTML_SCAN_H_
#define VELKAN_HTML_SCAN_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkan::html {

// The first byte in [p, end) equal to one of `Stops`, or end.
template <char... Stops>
inline const char* FindAny(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)))), ...);
    int bits = _mm_movemask_epi8(hit);
    if (bits != 0) return p + __builtin_ctz(bits);
    p += 16;
  }
#endif
  while (p < end && ((*p != Stops) && ...)) ++p;
  return p;
}

}  // namespace velkan::html

#endif  // VELKAN_HTML_SCAN_H_
