/*
 * Keeps records of a stack in step with it, so that questions about the stack become comparisons
 * of positions. Edits pass the outgoing element to Left and the incoming one to Joined, which
 * update the records by name, boundary and special kind. Records run bottom to top, so the last
 * entry is the topmost element, and its stack index is found by searching down from the hint in
 * its builder mark. A hint may therefore be too high but must not be too low.
 */
#include "html/open_elements.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace velkan::html {

void BookkeepingFault(const char* what) {
  std::fprintf(stderr, "html tree builder: %s\n", what);
  std::abort();
}

namespace {

void Expect(bool holds, const char* what) {
  if (!holds) BookkeepingFault(what);
}

}  // namespace

// Elements above the gap keep hints that are now one too high, which Find corrects when it next
// searches down for them.
Node* OpenElements::RemoveAt(Index index) {
  Node* element = (*this)[index];
  Left(element);
  stack_.erase(stack_.begin() + index);
  EditedAt(index);
  return element;
}

Node* OpenElements::ReplaceAt(Index index, Node* element) {
  Node* old = (*this)[index];
  Left(old);
  stack_[static_cast<size_t>(index)] = element;
  Joined(element, index);
  // The cache depends only on which entries are HTML, so a swap within one namespace leaves it
  // valid.
  if (element->ns != old->ns) EditedAt(index);
  return old;
}

Node* OpenElements::RemoveAtAndInsertAbove(Index removed, Index below, Node* element) {
  Node* old = (*this)[removed];
  Left(old);
  EditedAt(removed);
  // With A B C D E, `removed` 1 and `below` 3, C and D shift down to 1 and 2 and the new element X
  // takes 3, giving A C D X E.
  std::move(stack_.begin() + removed + 1, stack_.begin() + below + 1, stack_.begin() + removed);
  stack_[static_cast<size_t>(below)] = element;
  Joined(element, below);
  return old;
}

size_t OpenElements::NoCaseHash::operator()(std::string_view s) const {
  size_t h = 14695981039346656037ull;
  for (char c : s) {
    // Folding case before mixing makes "DIV" and "div" hash alike, as the map needs for keys that
    // NoCaseEqual treats as equal.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

OpenElements::Positions* OpenElements::OpenUnknown(std::string_view name) const {
  auto it = open_unknown_.find(name);
  return it == open_unknown_.end() ? nullptr : &it->second;
}

OpenElements::Positions* OpenElements::OpenForeign(std::string_view name) const {
  auto it = open_foreign_.find(name);
  return it == open_foreign_.end() ? nullptr : &it->second;
}

Index OpenElements::TopIndexOfForeign(std::string_view name) const {
  return TopIndex(OpenForeign(name));
}

// Each stale entry is filled from the one beneath it: HTML, foreign, foreign gives 0, 0, 0, and an
// HTML element pushed on top adds 3. Entry 0 stands for itself whatever its namespace, so the
// lookup never goes below the bottom. The stack must not be empty.
Index OpenElements::TopHtmlIndex() const {
  html_below_.resize(stack_.size());
  for (Index i = html_below_valid_; i < size(); ++i) {
    html_below_[static_cast<size_t>(i)] =
        (*this)[i]->ns == Namespace::kHtml || i == 0 ? i : html_below_[static_cast<size_t>(i) - 1];
  }
  html_below_valid_ = size();
  return html_below_.back();
}

void OpenElements::InsertPosition(Positions* positions, const Node* element, Index index) const {
  // Steps down past entries that stand higher: with a record at stack indices 1, 4 and 6, and
  // `index` 5, `at` goes from 3 to 2 and the element lands before the last.
  size_t at = positions->size();
  while (at > 0 && Find((*positions)[at - 1]) > index) --at;
  if (at == positions->size()) {
    positions->push_back(element);
  } else {
    positions->insert(positions->begin() + static_cast<std::ptrdiff_t>(at), element);
  }
}

void OpenElements::ErasePosition(Positions* positions, const Node* element) {
  // RemovePosition has already ruled out the last entry, so the search starts at the one before
  // it.
  for (size_t i = positions->size() - 1; i-- > 0;) {
    if ((*positions)[i] == element) {
      positions->erase(positions->begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void OpenElements::Joined(const Node* element, Index index) {
  BuilderMark::SetStackHint(element, static_cast<uint32_t>(index + 1));
  if (element->ns == Namespace::kHtml) {
    // A new record's key is a view of this element's name and stays while others of that name are
    // open, so those bytes must outlive the record, not just the element's time on the stack.
    Positions* positions =
        element->tag == Tag::kUnknown ? &open_unknown_[element->data()] : OpenOf(element->tag);
    AddPosition(positions, element, index);
  } else {
    AddPosition(&open_foreign_[element->data()], element, index);
  }
  if (IsScopeBoundary(element)) AddPosition(&boundaries_, element, index);
  if (Positions* specials = SpecialsOf(element)) AddPosition(specials, element, index);
}

// Must be given an open element whose namespace, tag and name are unchanged since Joined, as they
// pick the records to remove it from.
void OpenElements::Left(const Node* element) {
  if (element->ns == Namespace::kHtml) {
    Positions* positions = OpenOf(element);
    RemovePosition(positions, element);
    if (positions->empty() && element->tag == Tag::kUnknown) open_unknown_.erase(element->data());
  } else {
    auto it = open_foreign_.find(element->data());
    RemovePosition(&it->second, element);
    if (it->second.empty()) open_foreign_.erase(it);
  }
  if (IsScopeBoundary(element)) RemovePosition(&boundaries_, element);
  if (Positions* specials = SpecialsOf(element)) RemovePosition(specials, element);
  BuilderMark::SetStackHint(element, 0);
}

// Needs an open `tag`, which HasInScope checks first: with target and limit both absent, -1 >= -1
// would answer true. Equality covers an element that is itself a limit: for a topmost table at 4
// and no template above it, table scope compares 4 with 4.
bool OpenElements::TopInScope(Tag tag, Scope scope) const {
  // It is when no element that ends the search lies above it.
  Index target = TopIndex(OpenOf(tag));
  Index limit = 0;
  switch (scope) {
    case Scope::kDefault:
      limit = TopIndex(&boundaries_);
      break;
    case Scope::kListItem:
      limit = std::max(
          {TopIndex(&boundaries_), TopIndex(OpenOf(Tag::kOl)), TopIndex(OpenOf(Tag::kUl))});
      break;
    case Scope::kButton:
      limit = std::max(TopIndex(&boundaries_), TopIndex(OpenOf(Tag::kButton)));
      break;
    case Scope::kTable:
      // The html element, the other boundary, only ever sits at the bottom.
      limit = std::max(TopIndex(OpenOf(Tag::kTable)), TopIndex(OpenOf(Tag::kTemplate)));
      break;
  }
  return target >= limit;
}

bool OpenElements::HasHeadingInScope() const {
  if (Top()->ns == Namespace::kHtml && IsHeadingTag(Top()->tag)) return true;
  // The highest heading is enough: if a boundary lies above it, the lower ones are cut off too.
  // The kNotFound test matters when no boundary is open, as both sides would then be -1.
  Index target = kNotFound;
  for (Tag t : {Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6}) {
    target = std::max(target, TopIndex(OpenOf(t)));
  }
  return target != kNotFound && target >= TopIndex(&boundaries_);
}

void OpenElements::CheckBookkeeping() const {
  // Walked along with the stack, the element at `i` must be the next one
  // of every record it belongs in by its kind; those of unknown and
  // foreign names are gathered and compared record by record after.
  std::array<size_t, internal::kTagTableSize> by_tag{};
  size_t address_div_p = 0;
  size_t specials = 0;
  size_t boundaries = 0;
  check_by_name_.clear();
  auto expect_next = [](const Positions& record, size_t& next, const Node* element) {
    Expect(next < record.size() && record[next] == element, "a record of open elements is wrong");
    ++next;
  };
  Index html_below = 0;
  Expect(html_below_valid_ <= size(), "the html-below cache claims entries above the top");
  for (Index i = 0; i < size(); ++i) {
    const Node* element = (*this)[i];
    // The search from the hint must stop here, not at a copy above.
    Index hint = static_cast<Index>(BuilderMark::StackHint(element)) - 1;
    Expect(hint >= i, "an element's stack index hint is missing or below it");
    // Removals can leave a hint past the top, hence the cap. Find is not used because it would
    // overwrite the hint being checked.
    Index found = std::min(hint, size() - 1);
    while ((*this)[found] != element) --found;
    Expect(found == i, "an element is on the stack twice");
    if (element->ns == Namespace::kHtml && element->tag != Tag::kUnknown) {
      expect_next(open_html_[static_cast<size_t>(element->tag)],
                  by_tag[static_cast<size_t>(element->tag)], element);
    } else {
      const Positions* record = element->ns == Namespace::kHtml ? OpenUnknown(element->data())
                                                                : OpenForeign(element->data());
      Expect(record != nullptr, "an open element's name has no record");
      check_by_name_.push_back({record, i, element});
    }
    if (IsScopeBoundary(element)) expect_next(boundaries_, boundaries, element);
    if (Positions* record = SpecialsOf(element)) {
      expect_next(*record, record == &specials_ ? specials : address_div_p, element);
    }
    if (element->ns == Namespace::kHtml) html_below = i;
    Expect(i >= html_below_valid_ || html_below_[static_cast<size_t>(i)] == html_below,
           "the html-below cache is stale");
  }
  // No record of a tag or kind holds more than the walk found.
  for (size_t tag = 0; tag < by_tag.size(); ++tag) {
    Expect(open_html_[tag].size() == by_tag[tag], "a record of an HTML tag holds too much");
  }
  Expect(address_div_p_.size() == address_div_p && specials_.size() == specials &&
             boundaries_.size() == boundaries,
         "a record of special elements or scope boundaries holds too much");
  // Grouped by record in stack order, the named elements must be exactly
  // their records; then no record can hold a name that is not open.
  std::sort(check_by_name_.begin(), check_by_name_.end(),
            [](const NamedOpen& a, const NamedOpen& b) {
              // std::less gives a consistent order for pointers to unrelated records, which plain
              // < does not guarantee.
              return a.record != b.record ? std::less<>()(a.record, b.record) : a.index < b.index;
            });
  for (size_t first = 0, last = 0; first < check_by_name_.size(); first = last) {
    const Positions& record = *check_by_name_[first].record;
    while (last < check_by_name_.size() && check_by_name_[last].record == &record) ++last;
    Expect(record.size() == last - first, "a record of a name holds too much");
    for (size_t k = first; k < last; ++k) {
      Expect(record[k - first] == check_by_name_[k].element, "a record of open elements is wrong");
    }
  }
  // If the walk gathered two named elements but the maps hold three entries, the extra one belongs
  // to a name the walk never met.
  size_t named = 0;
  auto add_named = [&named](const auto& records) {
    for (const auto& [name, record] : records) {
      Expect(!record.empty(), "a name has an empty record");
      named += record.size();
    }
  };
  add_named(open_unknown_);
  add_named(open_foreign_);
  Expect(named == check_by_name_.size(), "a record holds a name that is not open");
}

}  // namespace velkan::html
