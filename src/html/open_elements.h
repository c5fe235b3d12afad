// OpenElements is the stack of open elements of the HTML standard's tree
// construction, with records of where the elements of interest sit on it,
// so that scope checks, end tags and the adoption agency answer without
// walking a deep stack. Internal to the tree builder; one per parse, not
// thread-safe.
#ifndef VELKAN_HTML_OPEN_ELEMENTS_H_
#define VELKAN_HTML_OPEN_ELEMENTS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/elements.h"
#include "html/node.h"

namespace velkan::html {

// An index into the stack of open elements or into the list of active
// formatting elements. kNotFound stands for none; it is below every index,
// so "no such element" loses every comparison of heights on the stack.
using Index = std::ptrdiff_t;
inline constexpr Index kNotFound = -1;

// An element's builder mark: the top bit says that it is in the list of
// active formatting elements; the rest is zero when it is not open, else
// one more than a hint of its stack index, from which a search down finds
// it (entries only ever move down the stack). A stack of 2^31 entries
// would take hundreds of gigabytes, so the bits suffice.
class BuilderMark {
 public:
  static bool InFormatting(const Node* element) { return (Of(element) & kInFormatting) != 0; }
  static void SetInFormatting(const Node* element) { Of(element) |= kInFormatting; }
  static void ClearInFormatting(const Node* element) { Of(element) &= ~kInFormatting; }
  // Zero when the element is not open.
  static uint32_t StackHint(const Node* element) { return Of(element) & ~kInFormatting; }
  static void SetStackHint(const Node* element, uint32_t hint) {
    Of(element) = (Of(element) & kInFormatting) | hint;
  }

 private:
  static constexpr uint32_t kInFormatting = uint32_t{1} << 31;
  static uint32_t& Of(const Node* element) { return const_cast<Node*>(element)->builder_mark_; }
};

// Stops the program, naming the record that the checking build (see
// TreeBuilder::CheckBookkeeping) found out of step with its plain walk.
[[noreturn]] void BookkeepingFault(const char* what);

class OpenElements {
 public:
  enum class Scope { kDefault, kListItem, kButton, kTable };

  bool empty() const { return stack_.empty(); }
  Index size() const { return static_cast<Index>(stack_.size()); }
  // Index 0 is the bottom (the html element).
  Node* operator[](Index index) const { return stack_[static_cast<size_t>(index)]; }
  // The current node.
  Node* Top() const { return stack_.back(); }

  void Push(Node* element) {
    stack_.push_back(element);
    Joined(element, size() - 1);
  }
  // These return the element that left the stack.
  Node* Pop() {
    Node* element = stack_.back();
    Left(element);
    stack_.pop_back();
    EditedAt(size());
    return element;
  }
  Node* RemoveAt(Index index);
  // Puts `element` in the place of the entry at `index`.
  Node* ReplaceAt(Index index, Node* element);
  // The adoption agency's last move: removes the entry at `removed` and
  // puts `element` just above the one that was at `below` (which is
  // higher); only the entries between them move.
  Node* RemoveAtAndInsertAbove(Index removed, Index below, Node* element);

  bool Contains(const Node* element) const { return BuilderMark::StackHint(element) != 0; }
  // The stack index of `element`, or kNotFound.
  Index IndexOf(const Node* element) const { return Contains(element) ? Find(element) : kNotFound; }

  // Most asks find no element of that name open at all, or find it as the
  // current node, which is in every scope.
  bool HasInScope(Tag tag, Scope scope) const {
    return HasOpen(tag) && (Top()->IsHtml(tag) || TopInScope(tag, scope));
  }
  // Whether `element` is on the stack and in the default scope.
  bool HasInScope(const Node* element) const {
    Index index = IndexOf(element);
    return index != kNotFound && index >= TopIndex(&boundaries_);
  }
  bool HasHeadingInScope() const;
  // Whether an HTML element named `tag` is open.
  bool HasOpen(Tag tag) const {
    const Positions* open = OpenOf(tag);
    return open != nullptr && !open->empty();
  }

  // The index of the topmost HTML element named `tag` (`name` when the tag
  // is unknown), or kNotFound.
  Index TopIndexOf(Tag tag, std::string_view name = {}) const {
    return TopIndex(OpenOf(tag, name));
  }
  // The index of the topmost foreign element named `name` (ASCII
  // case-insensitively), or kNotFound.
  Index TopIndexOfForeign(std::string_view name) const;
  // The index of the topmost special element; the list item rules walk
  // past HTML address, div and p, the other asks do not.
  Index TopIndexOfSpecial() const {
    return std::max(TopIndex(&specials_), TopIndex(&address_div_p_));
  }
  Index TopIndexOfSpecialButAddressDivP() const { return TopIndex(&specials_); }
  // The index of the topmost HTML element (0 when there is none).
  Index TopHtmlIndex() const;

  // Recomputes every record by a plain walk of the stack and stops the
  // program if one differs (the checking build).
  void CheckBookkeeping() const;

 private:
  // Open elements, bottom to top.
  using Positions = std::vector<const Node*>;

  struct NoCaseHash {
    size_t operator()(std::string_view s) const;
  };
  struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
  };

  // Searches down from the element's hint, which becomes the answer.
  Index Find(const Node* open) const {
    Index i = std::min<Index>(static_cast<Index>(BuilderMark::StackHint(open)) - 1, size() - 1);
    while ((*this)[i] != open) --i;
    BuilderMark::SetStackHint(open, static_cast<uint32_t>(i + 1));
    return i;
  }
  // Keep the records when `element` is put at `index`, or taken off.
  void Joined(const Node* element, Index index);
  void Left(const Node* element);
  // Records that the stack changed at `index` and above.
  void EditedAt(Index index) { html_below_valid_ = std::min(html_below_valid_, index); }

  // The list of special elements that `element` belongs in, or null.
  Positions* SpecialsOf(const Node* element) const {
    if (!IsSpecial(element)) return nullptr;
    bool walked =
        element->ns == Namespace::kHtml &&
        (element->tag == Tag::kAddress || element->tag == Tag::kDiv || element->tag == Tag::kP);
    return walked ? &address_div_p_ : &specials_;
  }
  // The open HTML elements named `tag` (`name` when the tag is unknown),
  // bottom to top; for an unknown tag null if there are none.
  Positions* OpenOf(Tag tag, std::string_view name = {}) const {
    if (tag == Tag::kUnknown) return OpenUnknown(name);
    return &open_html_[static_cast<size_t>(tag)];
  }
  Positions* OpenOf(const Node* element) const {
    return element->tag == Tag::kUnknown ? OpenUnknown(element->data()) : OpenOf(element->tag);
  }
  Positions* OpenUnknown(std::string_view name) const;
  Positions* OpenForeign(std::string_view name) const;
  // The stack index of the topmost element in `positions`, or kNotFound.
  Index TopIndex(const Positions* positions) const {
    if (positions == nullptr || positions->empty()) return kNotFound;
    return Find(positions->back());
  }
  // Whether the topmost open element named `tag` is in the scope.
  bool TopInScope(Tag tag, Scope scope) const;

  // Adds `element`, just put at `index` of the stack, to `positions`, which
  // stay in stack order: the adoption agency puts copies below the top.
  void AddPosition(Positions* positions, const Node* element, Index index) const {
    if (index + 1 == size()) {  // a push: the others are all below
      positions->push_back(element);
    } else {
      InsertPosition(positions, element, index);
    }
  }
  void InsertPosition(Positions* positions, const Node* element, Index index) const;
  static void RemovePosition(Positions* positions, const Node* element) {
    if (positions->back() == element) {
      positions->pop_back();
    } else {
      ErasePosition(positions, element);
    }
  }
  static void ErasePosition(Positions* positions, const Node* element);

  std::vector<Node*> stack_;
  // Where open elements of interest are on the stack: HTML elements by tag
  // (by name when unknown), foreign elements by name, special elements
  // and scope boundaries.
  mutable std::array<Positions, internal::kTagTableSize> open_html_;
  mutable std::unordered_map<std::string_view, Positions> open_unknown_;
  mutable std::unordered_map<std::string_view, Positions, NoCaseHash, NoCaseEqual> open_foreign_;
  // Special elements in two lists: HTML address, div and p, which the list
  // item rules walk past, and all the others.
  mutable Positions address_div_p_;
  mutable Positions specials_;
  mutable Positions boundaries_;
  // For each stack index, the index of the nearest HTML element at or
  // below it; entries from html_below_valid_ up are recomputed on demand.
  mutable std::vector<Index> html_below_;
  mutable Index html_below_valid_ = 0;
  // CheckBookkeeping's open elements of unknown and foreign names, with
  // the record each belongs in and its stack index; kept to spare it
  // allocations.
  struct NamedOpen {
    const Positions* record;
    Index index;
    const Node* element;
  };
  mutable std::vector<NamedOpen> check_by_name_;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_OPEN_ELEMENTS_H_
