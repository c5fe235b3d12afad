// AttributeNames finds duplicate attribute names on a tag with many
// attributes in constant time per attribute.
#ifndef VELKAN_HTML_ATTRIBUTE_NAMES_H_
#define VELKAN_HTML_ATTRIBUTE_NAMES_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "html/node.h"

namespace velkan::html {

inline uint32_t HashName(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The names of the attributes a tag has so far, hashed for a tag with many,
// so that thousands of attributes cost no quadratic time. Open addressing
// over indexes into the tag's attributes; no allocation once grown.
class AttributeNames {
 public:
  bool active() const { return active_; }
  void Reset() { active_ = false; }

  void Build(const std::vector<Attribute>& attrs) {
    slots_.assign(std::max<size_t>(64, std::bit_ceil(attrs.size() * 4)), 0);
    active_ = true;
    for (size_t i = 0; i < attrs.size(); ++i) Insert(attrs, i);
  }

  bool Contains(const std::vector<Attribute>& attrs, std::string_view name) const {
    size_t mask = slots_.size() - 1;
    for (size_t s = HashName(name) & mask; slots_[s] != 0; s = (s + 1) & mask) {
      if (attrs[slots_[s] - 1].name() == name) return true;
    }
    return false;
  }

  // Adds attrs.back(), which has just been appended.
  void Add(const std::vector<Attribute>& attrs) {
    if (attrs.size() * 2 > slots_.size()) return Build(attrs);
    Insert(attrs, attrs.size() - 1);
  }

 private:
  void Insert(const std::vector<Attribute>& attrs, size_t i) {
    size_t mask = slots_.size() - 1;
    size_t s = HashName(attrs[i].name()) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }

  std::vector<uint32_t> slots_;
  bool active_ = false;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_ATTRIBUTE_NAMES_H_
