#include "html/entities.h"

#include <algorithm>

namespace velkan::html {
namespace {

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

const NamedReference* Find(std::string_view name) {
  const NamedReference* end = kNamedReferences + kNumNamedReferences;
  const NamedReference* it =
      std::lower_bound(kNamedReferences, end, name,
                       [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return it != end && it->name == name ? it : nullptr;
}

}  // namespace

const NamedReference* MatchNamedReference(std::string_view text) {
  // Every name is a run of letters and digits, with or without a final ';'.
  // Only the legacy names lack the ';', and they are short.
  size_t n = 0;
  while (n < text.size() && n < kLongestReferenceName && IsAlnum(text[n])) ++n;
  if (n < text.size() && text[n] == ';') {
    if (const NamedReference* r = Find(text.substr(0, n + 1))) return r;
  }
  for (size_t len = std::min(n, kLongestLegacyReferenceName); len > 0; --len) {
    if (const NamedReference* r = Find(text.substr(0, len))) return r;
  }
  return nullptr;
}

}  // namespace velkan::html
