#include "html/entities.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velkan::html {
namespace {

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// FNV-1a, a byte at a time, so that the matcher hashes while it scans.
constexpr uint32_t kHashStart = 2166136261u;
uint32_t HashStep(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }

uint32_t Hash(std::string_view s) {
  uint32_t h = kHashStart;
  for (char c : s) h = HashStep(h, c);
  return h;
}

// Open addressing over the table: references turn up in most pages, often
// many times ("&amp;" in every link), so a lookup is one hash and a compare.
class Index {
 public:
  Index() : slots_(kSlots, kEmpty) {
    for (size_t i = 0; i < kNumNamedReferences; ++i) {
      size_t s = Hash(kNamedReferences[i].name) & (kSlots - 1);
      while (slots_[s] != kEmpty) s = (s + 1) & (kSlots - 1);
      slots_[s] = static_cast<uint16_t>(i);
    }
  }

  // `hash` is Hash(name).
  const NamedReference* Find(std::string_view name, uint32_t hash) const {
    for (size_t s = hash & (kSlots - 1); slots_[s] != kEmpty; s = (s + 1) & (kSlots - 1)) {
      if (kNamedReferences[slots_[s]].name == name) return &kNamedReferences[slots_[s]];
    }
    return nullptr;
  }

 private:
  static constexpr size_t kSlots = 8192;  // a power of two, over thrice the table
  static constexpr uint16_t kEmpty = 0xFFFF;
  std::vector<uint16_t> slots_;
};

}  // namespace

const NamedReference* MatchNamedReference(std::string_view text) {
  static const Index index;
  // Every name is a run of letters and digits, with or without a final ';'.
  // Only the legacy names lack the ';', and they are short.
  size_t n = 0;
  uint32_t hash = kHashStart;
  while (n < text.size() && n < kLongestReferenceName && IsAlnum(text[n]))
    hash = HashStep(hash, text[n++]);
  if (n < text.size() && text[n] == ';') {
    if (const NamedReference* r = index.Find(text.substr(0, n + 1), HashStep(hash, ';'))) return r;
  }
  for (size_t len = std::min(n, kLongestLegacyReferenceName); len > 0; --len) {
    std::string_view name = text.substr(0, len);
    if (const NamedReference* r = index.Find(name, Hash(name))) return r;
  }
  return nullptr;
}

}  // namespace velkan::html
