// Element categories that the tree construction rules refer to by name:
// special, formatting, the scope boundaries and the integration points.
#ifndef VELKAN_HTML_ELEMENTS_H_
#define VELKAN_HTML_ELEMENTS_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "html/node.h"

namespace velkan::html {

namespace internal {

// The categories of HTML elements as bits by tag, since the tree builder
// asks for every element it pushes and pops.
enum : uint8_t { kSpecialTag = 1, kScopeBoundaryTag = 2, kFormattingTag = 4 };
// The generated tags are sorted by name, so kXmp is the last.
inline constexpr size_t kTagTableSize = static_cast<size_t>(Tag::kXmp) + 1;
extern const std::array<uint8_t, kTagTableSize> kHtmlTagCategories;

inline bool HtmlTagIs(Tag tag, uint8_t category) {
  auto i = static_cast<size_t>(tag);
  return i < kTagTableSize && (kHtmlTagCategories[i] & category) != 0;
}

// SVG and MathML elements are special exactly when they end scopes.
bool IsForeignScopeBoundary(const Node* element);

}  // namespace internal

// The standard's "special" category, in any namespace.
inline bool IsSpecial(const Node* element) {
  return element->ns == Namespace::kHtml ? internal::HtmlTagIs(element->tag, internal::kSpecialTag)
                                         : internal::IsForeignScopeBoundary(element);
}

// Whether `element` is the HTML element named `tag`, or `name` when the
// tag is unknown (a known tag has one name, so only unknown ones compare).
inline bool IsHtmlNamed(const Node* element, Tag tag, std::string_view name) {
  return element->ns == Namespace::kHtml && element->tag == tag &&
         (tag != Tag::kUnknown || element->data() == name);
}

// a, b, big, code, em, font, i, nobr, s, small, strike, strong, tt, u.
inline bool IsFormattingTag(Tag tag) { return internal::HtmlTagIs(tag, internal::kFormattingTag); }

// Elements that end a "has an element in scope" search, and so also the
// list item and button scope searches (table scope has its own list).
inline bool IsScopeBoundary(const Node* element) {
  return element->ns == Namespace::kHtml
             ? internal::HtmlTagIs(element->tag, internal::kScopeBoundaryTag)
             : internal::IsForeignScopeBoundary(element);
}

// h1 to h6.
bool IsHeadingTag(Tag tag);

// MathML mi, mo, mn, ms and mtext.
bool IsMathMlTextIntegrationPoint(const Node* element);

// MathML annotation-xml with an HTML encoding, SVG foreignObject, desc, title.
bool IsHtmlIntegrationPoint(const Node* element);

// The standard's ASCII white space as the tree builder sees it: tab, LF,
// FF, CR (only from a character reference) and space.
inline bool IsWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Whether the ASCII case-insensitive comparison of `a` and `b` matches.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace velkan::html

#endif  // VELKAN_HTML_ELEMENTS_H_
