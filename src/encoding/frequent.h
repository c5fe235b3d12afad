// IsFrequent tells the characters that make up most of real Chinese,
// Japanese and Korean text: the most used Han characters in simplified and
// in traditional writing, the kana, the most used Hangul syllables and the
// CJK punctuation. Text decoded in the wrong encoding is made of rare
// characters; the detector counts these. The set is built once, on first
// use, and read-only after: safe from any thread.
#ifndef VELKAN_ENCODING_FREQUENT_H_
#define VELKAN_ENCODING_FREQUENT_H_

#include <cstdint>

namespace velkan::encoding {

bool IsFrequent(uint32_t cp);

}  // namespace velkan::encoding

#endif  // VELKAN_ENCODING_FREQUENT_H_
