// Selector is a parsed CSS selector list and the query that finds the
// elements of a document it matches. It covers type, universal, id, class
// and attribute selectors, the four combinators, comma groups, :not() and
// the structural pseudo-classes (:first-child, :last-child, :only-child,
// :nth-child(), :nth-last-child(), the -of-type forms of those, :empty and
// :root). Any other syntax does not parse.
//
// A selector without combinators or sibling positions is matched element by
// element in one walk; any other takes one pass over the elements in
// document order per compound selector. Either way the cost is linear in the
// tree's size and nothing recurses over the tree's depth.
#ifndef VELKAN_HTML_SELECTOR_H_
#define VELKAN_HTML_SELECTOR_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "html/node.h"

namespace velkan::html {

enum class AttrMatch : uint8_t {
  kExists,     // [a]
  kEquals,     // [a=v]
  kIncludes,   // [a~=v]
  kDashMatch,  // [a|=v]
  kPrefix,     // [a^=v]
  kSuffix,     // [a$=v]
  kSubstring,  // [a*=v]
};

// Which sibling position an+b counts.
enum class NthOf : uint8_t { kChild, kLastChild, kType, kLastType };

struct SimpleSelector {
  enum class Kind : uint8_t { kId, kClass, kAttribute, kNot, kNth, kEmpty, kRoot };
  Kind kind = Kind::kId;
  // kId, kClass: the name. kAttribute: the attribute name as written and its
  // ASCII lower-case form (for HTML elements); the value to compare.
  std::string name;
  std::string lower_name;
  std::string value;
  AttrMatch match = AttrMatch::kExists;
  // kAttribute: whether values compare ASCII case-insensitively.
  bool ignore_case = false;
  // kAttribute: the HTML standard compares this attribute's values
  // case-insensitively on HTML elements unless the `s` flag says otherwise.
  bool html_ignore_case = false;
  // kNth: the positions a*n+b for n >= 0, 1 being the first.
  NthOf nth_of = NthOf::kChild;
  int64_t a = 0;
  int64_t b = 0;
  // kNot: the index of its argument in Selector::lists().
  size_t list = 0;
};

enum class Combinator : uint8_t { kDescendant, kChild, kNextSibling, kSubsequentSibling };

struct CompoundSelector {
  // How this compound relates to the one before it in the complex selector;
  // unused for the first.
  Combinator combinator = Combinator::kDescendant;
  // The type selector as written and lower-cased, and the tag of the
  // lower-cased name; empty for any element.
  std::string type;
  std::string lower_type;
  Tag tag = Tag::kUnknown;
  std::vector<SimpleSelector> simples;
};

// Compounds from left to right.
using ComplexSelector = std::vector<CompoundSelector>;
using SelectorList = std::vector<ComplexSelector>;

class Selector {
 public:
  // Parses a selector list; an error when `text` is not one this engine
  // accepts.
  static Result<Selector> Parse(std::string_view text);

  // The elements below the document node that match, in document order,
  // each once.
  std::vector<Node*> Select(Document& doc) const;

  // Every selector list in the selector, arguments of :not() before the list
  // that holds them; the whole selector is the last.
  const std::vector<SelectorList>& lists() const { return lists_; }
  // Whether any compound asks for sibling positions (:nth-child() and kin).
  bool uses_positions() const { return uses_positions_; }
  // Whether each element can be matched on its own, from the element and
  // its ancestry alone: no combinators, sibling positions or :empty.
  // Such a selector can be matched during any walk over the tree, one that
  // leaves subtrees out included.
  bool MatchesAlone() const;

 private:
  friend class SelectorParser;
  std::vector<SelectorList> lists_;
  bool uses_positions_ = false;
  bool looks_at_children_ = false;  // :empty
};

// Matches a selector without combinators or sibling positions against one
// element at a time, for walks that do more than select. Its answer for an
// element with :empty depends on the element's children as they are now.
class ElementMatcher {
 public:
  ElementMatcher(const Selector& selector, const Document& doc)
      : selector_(selector), quirks_(doc.quirks_mode == QuirksMode::kQuirks) {}

  bool Matches(const Node& element) const;

 private:
  bool MatchesList(size_t list, const Node& element) const;

  const Selector& selector_;
  bool quirks_;
};

// Parses `selector` and selects with it; a selector that does not parse
// selects nothing.
std::vector<Node*> Select(Document& doc, std::string_view selector);

}  // namespace velkan::html

#endif  // VELKAN_HTML_SELECTOR_H_
