#include "encoding/detect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "encoding/decoder.h"
#include "encoding/frequent.h"
#include "util/str/utf8.h"

namespace velkan::encoding {
namespace {

// The detector reads this much from the first byte that is not ASCII:
// enough text to judge, and a bound on its cost for large pages.
constexpr size_t kSampleBytes = 16 * 1024;
// Bytes that hold this many valid UTF-8 sequences of two bytes or more for
// each malformed one are UTF-8 with stray bytes (a stray byte inside a
// character makes up to three): text in the legacy encodings forms a valid
// UTF-8 sequence for one in five characters or fewer.
constexpr size_t kUtf8SequencesPerError = 3;
// A GB18030 reading this close to the best one is taken.
constexpr double kCloseCall = 0.1;

bool IsMostlyUtf8(std::string_view s) {
  size_t sequences = 0, errors = 0;
  while (!s.empty()) {
    if (static_cast<unsigned char>(s.front()) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    uint32_t cp;
    const size_t n = util::DecodeUtf8(s, &cp);
    n == 0 ? ++errors : ++sequences;
    s.remove_prefix(n == 0 ? 1 : n);
  }
  return sequences >= kUtf8SequencesPerError * std::max<size_t>(errors, 1);
}

// How plausible the text of `s` read as `encoding` is, from -2 to 1: the
// share of its characters beyond ASCII that are frequent in CJK text, less
// twice the share of malformed sequences.
double CjkScore(std::string_view s, const Encoding& encoding) {
  const Decoded decoded = Decode(s, encoding);
  size_t wide = 0, frequent = 0;
  std::string_view text = decoded.text;
  while (!text.empty()) {
    uint32_t cp = 0;
    const size_t n = std::max<size_t>(util::DecodeUtf8(text, &cp), 1);
    text.remove_prefix(n);
    if (cp < 0x80) continue;
    ++wide;
    if (IsFrequent(cp)) ++frequent;
  }
  if (wide == 0) return 0;
  return (static_cast<double>(frequent) - 2.0 * static_cast<double>(decoded.errors)) /
         static_cast<double>(wide);
}

// How plausible `s` is as windows-1252, from 0 to 1: the share of its
// bytes beyond ASCII that stand alone between ASCII bytes, as accented
// letters and typographic marks do in Western text; CJK text comes in runs
// of such bytes.
double Windows1252Score(std::string_view s) {
  const auto high = [&](size_t i) { return static_cast<unsigned char>(s[i]) >= 0x80; };
  size_t wide = 0, alone = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!high(i)) continue;
    ++wide;
    if ((i == 0 || !high(i - 1)) && (i + 1 == s.size() || !high(i + 1))) ++alone;
  }
  return wide == 0 ? 0 : static_cast<double>(alone) / static_cast<double>(wide);
}

}  // namespace

const Encoding& DetectEncoding(std::string_view bytes) {
  const size_t first = static_cast<size_t>(
      std::find_if(bytes.begin(), bytes.end(),
                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
      bytes.begin());
  // The sample starts at a character's start in each candidate: all before
  // it is ASCII. A character that its end cuts counts against every
  // candidate alike.
  const std::string_view sample = bytes.substr(std::min(first, bytes.size()), kSampleBytes);
  if (IsMostlyUtf8(sample)) return Utf8();

  const Encoding* best = &Gb18030();
  const double gb18030 = CjkScore(sample, Gb18030());
  double best_score = gb18030;
  for (const Encoding* other : {&Big5(), &ShiftJis(), &EucKr()}) {
    const double score = CjkScore(sample, *other);
    if (score > best_score) best = other, best_score = score;
  }
  if (best_score - gb18030 <= kCloseCall) best = &Gb18030(), best_score = gb18030;
  if (Windows1252Score(sample) > best_score) return Windows1252();
  return *best;
}

}  // namespace velkan::encoding
