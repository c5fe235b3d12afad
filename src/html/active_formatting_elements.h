// ActiveFormattingElements is the list of active formatting elements of the
// HTML standard's tree construction: formatting elements and markers, in
// the order they were added, with the counts that keep its "Noah's Ark"
// clause from scanning a long list. Internal to the tree builder; one per
// parse, not thread-safe.
#ifndef VELKAN_HTML_ACTIVE_FORMATTING_ELEMENTS_H_
#define VELKAN_HTML_ACTIVE_FORMATTING_ELEMENTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/node.h"
#include "html/open_elements.h"

namespace velkan::html {

class ActiveFormattingElements {
 public:
  bool empty() const { return entries_.empty(); }
  Index size() const { return static_cast<Index>(entries_.size()); }
  // An entry: a formatting element, or null for a marker.
  Node* operator[](Index index) const { return entries_[static_cast<size_t>(index)]; }
  Node* back() const { return entries_.back(); }

  bool Contains(const Node* element) const { return BuilderMark::InFormatting(element); }
  // The index of `element`, or kNotFound.
  Index IndexOf(const Node* element) const;
  // The index of the last HTML element named `tag` (`name` when the tag is
  // unknown) after the last marker, or kNotFound.
  Index LastAfterMarker(Tag tag, std::string_view name) const;

  // Appends `element`, first removing the earliest of three like entries
  // after the last marker (the "Noah's Ark" clause).
  void Push(Node* element);
  void PushMarker() { Insert(size(), nullptr); }
  // Puts `element` at `index` (the adoption agency's bookmark).
  void InsertAt(Index index, Node* element) { Insert(index, element); }
  void RemoveAt(Index index);
  void Remove(const Node* element);
  // Puts `copy` of an element in the place of the entry at `index`.
  void ReplaceAt(Index index, Node* copy) {
    BuilderMark::ClearInFormatting(entries_[static_cast<size_t>(index)]);
    BuilderMark::SetInFormatting(copy);
    entries_[static_cast<size_t>(index)] = copy;
  }
  // Removes the entries after the last marker, and that marker.
  void ClearToLastMarker();

  // Recomputes the markers, the counts and the elements' marks by a plain
  // walk of the list and of `open` and stops the program if one differs
  // (the checking build).
  void CheckBookkeeping(const OpenElements& open) const;

 private:
  // Puts `entry` at `index`; `hash` is its ElementHash if known.
  void Insert(Index index, Node* entry, uint64_t hash = 0);
  // Counts the entry at `index`, after `markers` markers, in ark_counts_.
  void Count(Index index, Index markers, uint64_t hash = 0);
  Index MarkersBefore(Index index) const;
  // The hash of an element's name, namespace and attributes (in any order);
  // never 0.
  static uint64_t ElementHash(const Node* element);
  // Key of ark_counts_: an ElementHash and how many markers precede the
  // entry. Keys that collide only cost a scan of the list.
  static uint64_t ArkKey(uint64_t hash, Index markers);

  std::vector<Node*> entries_;
  // The ElementHash of each entry counted in ark_counts_, else 0 (always
  // for markers); a copy put in place of an entry has the same.
  std::vector<uint64_t> hashes_;
  Index markers_ = 0;
  // The "Noah's Ark" clause compares an element with the entries after the
  // last marker. A short list is simply scanned. From kCountedEntries on,
  // every entry is counted in ark_counts_, by ArkKey, so that the clause
  // only scans when three look alike. The list grows by one entry at a
  // time, so all are counted exactly when it reaches that size.
  static constexpr Index kCountedEntries = 16;
  std::unordered_map<uint64_t, uint32_t> ark_counts_;
  // CheckBookkeeping's sorted entries and open elements, kept to spare it
  // allocations.
  mutable std::vector<const Node*> check_entries_;
  mutable std::vector<const Node*> check_open_;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_ACTIVE_FORMATTING_ELEMENTS_H_
