// Element categories that the tree construction rules refer to by name:
// special, formatting, the scope boundaries and the integration points.
#ifndef VELKAN_HTML_ELEMENTS_H_
#define VELKAN_HTML_ELEMENTS_H_

#include <string_view>

#include "html/node.h"

namespace velkan::html {

// The standard's "special" category, in any namespace.
bool IsSpecial(const Node* element);

// a, b, big, code, em, font, i, nobr, s, small, strike, strong, tt, u.
bool IsFormattingTag(Tag tag);

// Elements that end a "has an element in scope" search, and so also the
// list item and button scope searches (table scope has its own list).
bool IsScopeBoundary(const Node* element);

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
