/*
 * Keeps entries and their hashes in two vectors that change in step, plus a total of markers and a
 * map of how many counted entries look alike. Additions go through Insert and removals through
 * RemoveAt, which also set and clear the mark that Contains reads from the element. Push limits
 * like elements after the last marker, by scanning a short list and by asking the map first for a
 * long one. CheckBookkeeping derives the same state again from scratch and compares.
 */
#include "html/active_formatting_elements.h"

#include <algorithm>
#include <cstring>

#include "html/elements.h"

namespace velkan::html {

namespace {

// Whether two elements count as the same for the "Noah's Ark" clause:
// same name, namespace and attributes (in any order).
bool SameElement(const Node* a, const Node* b) {
  if (a->tag != b->tag || a->ns != b->ns || a->data() != b->data() ||
      a->num_attrs() != b->num_attrs()) {
    return false;
  }
  // With equal attribute counts, finding each attribute of a in b is enough. This relies on an
  // element never holding the same attribute name twice.
  const Attribute* a_attrs = a->attrs();
  const Attribute* b_attrs = b->attrs();
  for (uint32_t i = 0; i < a->num_attrs(); ++i) {
    bool found = false;
    for (uint32_t j = 0; j < b->num_attrs() && !found; ++j) {
      found = a_attrs[i].name() == b_attrs[j].name() && a_attrs[i].ns() == b_attrs[j].ns() &&
              a_attrs[i].value() == b_attrs[j].value();
    }
    if (!found) return false;
  }
  return true;
}

// The multiplication carries low bits upwards and the shifts bring high bits back down, so every
// input bit can affect the low bits.
uint64_t Mix(uint64_t h) {
  h = (h ^ (h >> 32)) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

// Eight bytes at a step: links in real pages carry long attribute values.
uint64_t HashBytes(std::string_view s, uint64_t h) {
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word);
  }
  // The last 0 to 7 bytes are padded with zeros. Mixing in the length keeps "a" apart from "a"
  // followed by a zero byte. A value of 19 bytes takes two full steps and a tail of 3.
  uint64_t tail = 0;
  if (n > 0) std::memcpy(&tail, p, n);
  return Mix(h ^ tail ^ (static_cast<uint64_t>(s.size()) << 56));
}

void Expect(bool holds, const char* what) {
  if (!holds) BookkeepingFault(what);
}

}  // namespace

// Attribute hashes are summed, so their order does not matter, while seeding each value's hash
// with its name's hash ties the two together. The final | 1 keeps the result from being 0, which
// in hashes_ means "not counted".
uint64_t ActiveFormattingElements::ElementHash(const Node* element) {
  uint64_t attrs = 0;  // order-independent
  for (uint32_t i = 0; i < element->num_attrs(); ++i) {
    const Attribute& attr = element->attrs()[i];
    attrs += HashBytes(attr.value(), HashBytes(attr.name(), static_cast<uint64_t>(attr.ns()) + 1));
  }
  return (HashBytes(element->data(), static_cast<uint64_t>(element->ns)) ^ Mix(attrs)) | 1;
}

// The marker count is part of the key, so like elements on different sides of a marker are counted
// apart.
uint64_t ActiveFormattingElements::ArkKey(uint64_t hash, Index markers) {
  return Mix(hash + static_cast<uint64_t>(markers) * 0xc2b2ae3d27d4eb4full);
}

// Counts markers from index to the end and subtracts them from the total, so markers_ must already
// agree with the list. With 3 markers in all and 1 at or after index, the result is 2.
Index ActiveFormattingElements::MarkersBefore(Index index) const {
  Index after = 0;
  for (Index i = index; i < size(); ++i) after += (*this)[i] == nullptr;
  return markers_ - after;
}

void ActiveFormattingElements::Push(Node* element) {
  uint64_t hash = 0;
  bool scan = size() < kCountedEntries;
  if (!scan) {
    hash = ElementHash(element);
    // The new entry goes to the end, so all markers_ markers precede it.
    auto it = ark_counts_.find(ArkKey(hash, markers_));
    scan = it != ark_counts_.end() && it->second >= 3;
  }
  if (scan) {
    int same = 0;
    Index earliest = 0;
    for (Index i = size(); i-- > 0 && same < 3;) {
      const Node* entry = (*this)[i];
      if (entry == nullptr) break;
      if (SameElement(entry, element)) {
        ++same;
        earliest = i;
      }
    }
    // The scan runs backwards, so earliest is the third match from the end. Removing it may take a
    // list of 16 down to 15, and the Insert below then brings it back to 16.
    if (same >= 3) RemoveAt(earliest);
  }
  Insert(size(), element, hash);
}

// Counted entries behind a marker have keys that include it, so a marker may go only when none of
// them follow, as in ClearToLastMarker.
void ActiveFormattingElements::RemoveAt(Index index) {
  Node* entry = (*this)[index];
  uint64_t hash = hashes_[static_cast<size_t>(index)];
  if (entry == nullptr) {
    --markers_;
  } else {
    BuilderMark::ClearInFormatting(entry);
    // Entries added while the list was short may never have been counted. For the others, the key
    // must be rebuilt before the erase below shifts the indexes.
    if (hash != 0) {
      auto it = ark_counts_.find(ArkKey(hash, MarkersBefore(index)));
      if (--it->second == 0) ark_counts_.erase(it);
    }
  }
  entries_.erase(entries_.begin() + index);
  hashes_.erase(hashes_.begin() + index);
}

void ActiveFormattingElements::Insert(Index index, Node* entry, uint64_t hash) {
  if (index == size()) {
    entries_.push_back(entry);
    hashes_.push_back(0);
  } else {
    entries_.insert(entries_.begin() + index, entry);
    hashes_.insert(hashes_.begin() + index, 0);
  }
  if (entry == nullptr) {
    ++markers_;
  } else {
    BuilderMark::SetInFormatting(entry);
  }
  // The list can reach this size again after shrinking. Entries counted earlier kept their hashes
  // and Count skips them, so none is counted twice. The known hash belongs only to the new entry;
  // the others pass 0 and get theirs computed.
  if (size() == kCountedEntries) {
    Index markers = 0;
    for (Index i = 0; i < size(); ++i) {
      if ((*this)[i] == nullptr) {
        ++markers;
      } else {
        Count(i, markers, i == index ? hash : 0);
      }
    }
  } else if (size() > kCountedEntries && entry != nullptr) {
    Count(index, MarkersBefore(index), hash);
  }
}

void ActiveFormattingElements::Count(Index index, Index markers, uint64_t hash) {
  uint64_t& counted = hashes_[static_cast<size_t>(index)];
  if (counted != 0) return;
  if (hash == 0) hash = ElementHash((*this)[index]);
  counted = hash;
  ++ark_counts_[ArkKey(hash, markers)];
}

// Without a marker this empties the whole list.
void ActiveFormattingElements::ClearToLastMarker() {
  while (!empty()) {
    bool marker = back() == nullptr;
    RemoveAt(size() - 1);
    if (marker) return;
  }
}

void ActiveFormattingElements::Remove(const Node* element) {
  Index index = IndexOf(element);
  if (index != kNotFound) RemoveAt(index);
}

Index ActiveFormattingElements::IndexOf(const Node* element) const {
  // The element's mark answers for absent elements without a walk.
  if (!Contains(element)) return kNotFound;
  for (Index i = size(); i-- > 0;) {
    if ((*this)[i] == element) return i;
  }
  return kNotFound;
}

Index ActiveFormattingElements::LastAfterMarker(Tag tag, std::string_view name) const {
  for (size_t i = entries_.size(); i-- > 0;) {
    const Node* entry = entries_[i];
    if (entry == nullptr) return kNotFound;
    if (IsHtmlNamed(entry, tag, name)) return static_cast<Index>(i);
  }
  return kNotFound;
}

void ActiveFormattingElements::CheckBookkeeping(const OpenElements& open) const {
  Expect(hashes_.size() == entries_.size(), "the formatting list's hashes are out of step");
  Index markers = 0;
  bool counted = false;
  check_entries_.clear();
  for (Index i = 0; i < size(); ++i) {
    const Node* entry = (*this)[i];
    uint64_t hash = hashes_[static_cast<size_t>(i)];
    if (entry == nullptr) {
      Expect(hash == 0, "a marker is counted");
      ++markers;
      continue;
    }
    check_entries_.push_back(entry);
    Expect(Contains(entry), "a formatting element lacks its mark");
    // A list that shrank from 20 entries to 10 may hold both counted and uncounted ones, so 0 is
    // an error only from kCountedEntries on.
    Expect(hash != 0 || size() < kCountedEntries, "an entry of a long list is not counted");
    Expect(hash == 0 || hash == ElementHash(entry), "a formatting entry's hash is stale");
    counted |= hash != 0;
  }
  Expect(markers == markers_, "the count of markers is wrong");
  if (counted) {
    std::unordered_map<uint64_t, uint32_t> counts;
    markers = 0;
    for (Index i = 0; i < size(); ++i) {
      uint64_t hash = hashes_[static_cast<size_t>(i)];
      markers += (*this)[i] == nullptr;
      if (hash != 0) ++counts[ArkKey(hash, markers)];
    }
    Expect(counts == ark_counts_, "the counts of like entries are wrong");
  } else {
    Expect(ark_counts_.empty(), "the counts of like entries are wrong");
  }
  // The marks of both kinds agree with where the elements are.
  std::sort(check_entries_.begin(), check_entries_.end());
  Expect(std::adjacent_find(check_entries_.begin(), check_entries_.end()) == check_entries_.end(),
         "an element is in the formatting list twice");
  check_open_.clear();
  for (Index i = 0; i < open.size(); ++i) {
    const Node* element = open[i];
    check_open_.push_back(element);
    bool listed = std::binary_search(check_entries_.begin(), check_entries_.end(), element);
    Expect(Contains(element) == listed, "an open element's formatting mark is wrong");
  }
  std::sort(check_open_.begin(), check_open_.end());
  // The loop above checks the formatting marks of open elements; this one checks the stack marks
  // of listed elements.
  for (const Node* entry : check_entries_) {
    bool on_stack = std::binary_search(check_open_.begin(), check_open_.end(), entry);
    Expect(open.Contains(entry) == on_stack, "a formatting element's stack mark is wrong");
  }
}

}  // namespace velkan::html
