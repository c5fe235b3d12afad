// Matching works on the document's elements numbered in document order.
// Parents and earlier siblings come before an element, so one forward pass
// per compound selector can settle every combinator from facts already
// computed: "some ancestor matched" is the parent's match or the parent's
// own "some ancestor matched", and likewise along earlier siblings.

#include <unordered_map>

#include "html/selector.h"

namespace velkan::html {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Equal(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  if (!ignore_case) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool Contains(std::string_view haystack, std::string_view needle, bool ignore_case) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (Equal(haystack.substr(i, needle.size()), needle, ignore_case)) return true;
  }
  return false;
}

// Whether the white-space separated list `list` holds `word`.
bool HasWord(std::string_view list, std::string_view word, bool ignore_case) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsAsciiWhitespace(list[i])) ++i;
    size_t start = i;
    while (i < list.size() && !IsAsciiWhitespace(list[i])) ++i;
    if (i > start && Equal(list.substr(start, i - start), word, ignore_case)) return true;
  }
  return false;
}

bool AttrValueMatches(const SimpleSelector& s, std::string_view value, bool ignore_case) {
  std::string_view want = s.value;
  switch (s.match) {
    case AttrMatch::kExists:
      return true;
    case AttrMatch::kEquals:
      return Equal(value, want, ignore_case);
    case AttrMatch::kIncludes:
      for (char c : want) {
        if (IsAsciiWhitespace(c)) return false;
      }
      return !want.empty() && HasWord(value, want, ignore_case);
    case AttrMatch::kDashMatch:
      return Equal(value, want, ignore_case) ||
             (value.size() > want.size() && value[want.size()] == '-' &&
              Equal(value.substr(0, want.size()), want, ignore_case));
    case AttrMatch::kPrefix:
      return !want.empty() && value.size() >= want.size() &&
             Equal(value.substr(0, want.size()), want, ignore_case);
    case AttrMatch::kSuffix:
      return !want.empty() && value.size() >= want.size() &&
             Equal(value.substr(value.size() - want.size()), want, ignore_case);
    case AttrMatch::kSubstring:
      return !want.empty() && Contains(value, want, ignore_case);
  }
  return false;
}

bool NthMatches(int64_t a, int64_t b, int64_t position) {
  if (a == 0) return position == b;
  int64_t steps = position - b;
  return steps % a == 0 && steps / a >= 0;
}

bool HasCombinators(const Selector& selector) {
  for (const SelectorList& list : selector.lists()) {
    for (const ComplexSelector& complex : list) {
      if (complex.size() > 1) return true;
    }
  }
  return false;
}

bool TypeMatches(const CompoundSelector& compound, const Node* e) {
  if (compound.type.empty()) return true;
  const bool html = e->ns == Namespace::kHtml;
  // A known tag stands for its lower-case name.
  return html && compound.tag != Tag::kUnknown && e->tag != Tag::kUnknown
             ? e->tag == compound.tag
             : e->data() == (html ? compound.lower_type : compound.type);
}

// The simple selectors that look at nothing but the element itself, its
// children and whether its parent is the document.
bool MatchesOnItsOwn(const SimpleSelector& s, const Node* e, bool quirks) {
  const bool html = e->ns == Namespace::kHtml;
  switch (s.kind) {
    case SimpleSelector::Kind::kId: {
      auto id = e->Attr("id");
      return id && Equal(*id, s.name, quirks);
    }
    case SimpleSelector::Kind::kClass: {
      auto classes = e->Attr("class");
      return classes && HasWord(*classes, s.name, quirks);
    }
    case SimpleSelector::Kind::kAttribute: {
      auto value = e->Attr(html ? s.lower_name : s.name);
      return value && AttrValueMatches(s, *value, s.ignore_case || (html && s.html_ignore_case));
    }
    case SimpleSelector::Kind::kEmpty:
      for (const Node* c = e->first_child; c != nullptr; c = c->next_sibling) {
        if (c->type == NodeType::kElement || (c->type == NodeType::kText && !c->data().empty())) {
          return false;
        }
      }
      return true;
    case SimpleSelector::Kind::kRoot:
      return e->parent != nullptr && e->parent->type == NodeType::kDocument;
    case SimpleSelector::Kind::kNot:
    case SimpleSelector::Kind::kNth:
      break;
  }
  return false;
}

// Sibling positions, 1 being the first, counted four ways.
struct Positions {
  uint32_t child = 0, last_child = 0, type = 0, last_type = 0;
};

class Matcher {
 public:
  Matcher(const Selector& selector, Document& doc) : selector_(selector), doc_(doc) {}

  std::vector<Node*> Run() {
    const auto& lists = selector_.lists();
    std::vector<Node*> out;
    if (!NeedsNumbering()) {
      ElementMatcher matcher(selector_, doc_);
      Node* root = doc_.root();
      for (Node* n = root->first_child; n != nullptr; n = NextInTree(root, n)) {
        if (n->type == NodeType::kElement && matcher.Matches(*n)) out.push_back(n);
      }
      return out;
    }
    Number();
    if (selector_.uses_positions()) CountPositions();
    matches_.resize(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) matches_[i] = MatchList(lists[i]);
    const std::vector<uint8_t>& top = matches_.back();
    for (uint32_t i = 0; i < elements_.size(); ++i) {
      if (top[i]) out.push_back(elements_[i]);
    }
    return out;
  }

 private:
  // Whether matching needs the numbered elements: a combinator or a sibling
  // position somewhere. Without them each element is matched on its own.
  bool NeedsNumbering() const { return selector_.uses_positions() || HasCombinators(selector_); }

  // Numbers the elements in document order and records each one's parent
  // element and previous element sibling, walking the tree without recursion.
  void Number() {
    std::vector<uint32_t> open;            // the element ancestors of `node`
    std::vector<uint32_t> last = {kNone};  // per level: the last element seen there
    Node* root = doc_.root();
    Node* node = root->first_child;
    while (node != nullptr) {
      if (node->type == NodeType::kElement) {
        uint32_t i = static_cast<uint32_t>(elements_.size());
        elements_.push_back(node);
        parent_.push_back(open.empty() ? kNone : open.back());
        prev_.push_back(last.back());
        last.back() = i;
        if (node->first_child != nullptr) {
          open.push_back(i);
          last.push_back(kNone);
          node = node->first_child;
          continue;
        }
      }
      while (node != root && node->next_sibling == nullptr) {
        node = node->parent;
        if (node != root) {
          open.pop_back();
          last.pop_back();
        }
      }
      node = node == root ? nullptr : node->next_sibling;
    }
  }

  void CountPositions() {
    positions_.resize(elements_.size());
    // Per parent (kNone's slot is the last): how many element children.
    std::vector<uint32_t> children(elements_.size() + 1, 0);
    struct TypeKey {
      uint32_t parent;
      Namespace ns;
      std::string_view name;
      bool operator==(const TypeKey&) const = default;
    };
    struct TypeHash {
      size_t operator()(const TypeKey& k) const {
        return std::hash<std::string_view>()(k.name) * 31 + k.parent * 3 +
               static_cast<size_t>(k.ns);
      }
    };
    std::unordered_map<TypeKey, uint32_t, TypeHash> of_type;
    std::vector<uint32_t*> type_count(elements_.size());
    for (uint32_t i = 0; i < elements_.size(); ++i) {
      uint32_t slot = parent_[i] == kNone ? elements_.size() : parent_[i];
      positions_[i].child = ++children[slot];
      uint32_t& count = of_type[{slot, elements_[i]->ns, elements_[i]->data()}];
      positions_[i].type = ++count;
      type_count[i] = &count;
    }
    for (uint32_t i = 0; i < elements_.size(); ++i) {
      uint32_t slot = parent_[i] == kNone ? elements_.size() : parent_[i];
      positions_[i].last_child = children[slot] - positions_[i].child + 1;
      positions_[i].last_type = *type_count[i] - positions_[i].type + 1;
    }
  }

  std::vector<uint8_t> MatchList(const SelectorList& list) {
    std::vector<uint8_t> any(elements_.size(), 0);
    for (const ComplexSelector& complex : list) {
      std::vector<uint8_t> m = MatchComplex(complex);
      for (size_t i = 0; i < m.size(); ++i) any[i] |= m[i];
    }
    return any;
  }

  // m[i]: whether the compounds so far match with the last one at element i.
  std::vector<uint8_t> MatchComplex(const ComplexSelector& complex) {
    const size_t n = elements_.size();
    std::vector<uint8_t> m(n), reach(n);
    for (uint32_t i = 0; i < n; ++i) m[i] = MatchCompound(complex[0], elements_[i], i);
    for (size_t c = 1; c < complex.size(); ++c) {
      const Combinator comb = complex[c].combinator;
      const std::vector<uint32_t>& link =
          comb == Combinator::kDescendant || comb == Combinator::kChild ? parent_ : prev_;
      // For the transitive combinators, reach[i]: m holds at i or at an
      // ancestor (descendant) or earlier sibling (subsequent sibling) of i.
      const bool transitive =
          comb == Combinator::kDescendant || comb == Combinator::kSubsequentSibling;
      for (uint32_t i = 0; i < n; ++i) {
        reach[i] = m[i] || (transitive && link[i] != kNone && reach[link[i]]);
      }
      const std::vector<uint8_t>& before = transitive ? reach : m;
      std::vector<uint8_t> next(n);
      for (uint32_t i = 0; i < n; ++i) {
        next[i] = link[i] != kNone && before[link[i]] && MatchCompound(complex[c], elements_[i], i);
      }
      m.swap(next);
    }
    return m;
  }

  // `i` is the number of `e`.
  bool MatchCompound(const CompoundSelector& compound, const Node* e, uint32_t i) const {
    if (!TypeMatches(compound, e)) return false;
    for (const SimpleSelector& s : compound.simples) {
      if (!MatchSimple(s, e, i)) return false;
    }
    return true;
  }

  bool MatchSimple(const SimpleSelector& s, const Node* e, uint32_t i) const {
    switch (s.kind) {
      case SimpleSelector::Kind::kNot:
        return !matches_[s.list][i];
      case SimpleSelector::Kind::kNth: {
        const Positions& p = positions_[i];
        uint32_t position = s.nth_of == NthOf::kChild       ? p.child
                            : s.nth_of == NthOf::kLastChild ? p.last_child
                            : s.nth_of == NthOf::kType      ? p.type
                                                            : p.last_type;
        return NthMatches(s.a, s.b, position);
      }
      default:
        return MatchesOnItsOwn(s, e, doc_.quirks_mode == QuirksMode::kQuirks);
    }
  }

  const Selector& selector_;
  Document& doc_;
  std::vector<Node*> elements_;
  std::vector<uint32_t> parent_;  // parent element, kNone at the top
  std::vector<uint32_t> prev_;    // previous element sibling, kNone for the first
  std::vector<Positions> positions_;
  std::vector<std::vector<uint8_t>> matches_;  // per list of the selector, per element
};

}  // namespace

bool Selector::MatchesAlone() const {
  return !uses_positions_ && !looks_at_children_ && !HasCombinators(*this);
}

bool ElementMatcher::Matches(const Node& element) const {
  return MatchesList(selector_.lists().size() - 1, element);
}

// Without combinators every complex selector is one compound.
bool ElementMatcher::MatchesList(size_t list, const Node& e) const {
  for (const ComplexSelector& complex : selector_.lists()[list]) {
    const CompoundSelector& compound = complex[0];
    if (!TypeMatches(compound, &e)) continue;
    bool all = true;
    for (const SimpleSelector& s : compound.simples) {
      all = s.kind == SimpleSelector::Kind::kNot ? !MatchesList(s.list, e)
                                                 : MatchesOnItsOwn(s, &e, quirks_);
      if (!all) break;
    }
    if (all) return true;
  }
  return false;
}

std::vector<Node*> Selector::Select(Document& doc) const {
  if (lists_.empty()) return {};
  return Matcher(*this, doc).Run();
}

std::vector<Node*> Select(Document& doc, std::string_view selector) {
  auto [parsed, err] = Selector::Parse(selector);
  if (err) return {};
  return parsed.Select(doc);
}

}  // namespace velkan::html
