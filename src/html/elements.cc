/*
 * Sorts elements into the categories that tree construction asks about. For HTML elements, three
 * switches are folded at compile time into a table with one byte of flags per tag. Elements of
 * MathML and SVG are judged by functions that look at the namespace as well, because the same Tag
 * value can occur in several namespaces. The ASCII case-insensitive comparison at the end serves
 * attribute values here and doctype identifiers elsewhere.
 */
#include "html/elements.h"

namespace velkan::html {

namespace {

// Holds for the HTML namespace only. An SVG title also has Tag::kTitle, so the namespace must be
// known before this answer is used.
constexpr bool IsSpecialHtmlTag(Tag tag) {
  switch (tag) {
    case Tag::kAddress:
    case Tag::kApplet:
    case Tag::kArea:
    case Tag::kArticle:
    case Tag::kAside:
    case Tag::kBase:
    case Tag::kBasefont:
    case Tag::kBgsound:
    case Tag::kBlockquote:
    case Tag::kBody:
    case Tag::kBr:
    case Tag::kButton:
    case Tag::kCaption:
    case Tag::kCenter:
    case Tag::kCol:
    case Tag::kColgroup:
    case Tag::kDd:
    case Tag::kDetails:
    case Tag::kDir:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kDt:
    case Tag::kEmbed:
    case Tag::kFieldset:
    case Tag::kFigcaption:
    case Tag::kFigure:
    case Tag::kFooter:
    case Tag::kForm:
    case Tag::kFrame:
    case Tag::kFrameset:
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
    case Tag::kHead:
    case Tag::kHeader:
    case Tag::kHgroup:
    case Tag::kHr:
    case Tag::kHtml:
    case Tag::kIframe:
    case Tag::kImg:
    case Tag::kInput:
    case Tag::kKeygen:
    case Tag::kLi:
    case Tag::kLink:
    case Tag::kListing:
    case Tag::kMain:
    case Tag::kMarquee:
    case Tag::kMenu:
    case Tag::kMeta:
    case Tag::kNav:
    case Tag::kNoembed:
    case Tag::kNoframes:
    case Tag::kNoscript:
    case Tag::kObject:
    case Tag::kOl:
    case Tag::kP:
    case Tag::kParam:
    case Tag::kPlaintext:
    case Tag::kPre:
    case Tag::kScript:
    case Tag::kSearch:
    case Tag::kSection:
    case Tag::kSelect:
    case Tag::kSource:
    case Tag::kStyle:
    case Tag::kSummary:
    case Tag::kTable:
    case Tag::kTbody:
    case Tag::kTd:
    case Tag::kTemplate:
    case Tag::kTextarea:
    case Tag::kTfoot:
    case Tag::kTh:
    case Tag::kThead:
    case Tag::kTitle:
    case Tag::kTr:
    case Tag::kTrack:
    case Tag::kUl:
    case Tag::kWbr:
    case Tag::kXmp:
      return true;
    default:
      return false;
  }
}

// No tag is both here and in the special list, so an HTML element is never formatting and special
// at once.
constexpr bool IsFormattingHtmlTag(Tag tag) {
  switch (tag) {
    case Tag::kA:
    case Tag::kB:
    case Tag::kBig:
    case Tag::kCode:
    case Tag::kEm:
    case Tag::kFont:
    case Tag::kI:
    case Tag::kNobr:
    case Tag::kS:
    case Tag::kSmall:
    case Tag::kStrike:
    case Tag::kStrong:
    case Tag::kTt:
    case Tag::kU:
      return true;
    default:
      return false;
  }
}

// The search for an element in scope stops at these. Each of them is also special, so its table
// entry carries both flags.
constexpr bool IsScopeBoundaryHtmlTag(Tag tag) {
  switch (tag) {
    case Tag::kApplet:
    case Tag::kCaption:
    case Tag::kHtml:
    case Tag::kTable:
    case Tag::kTd:
    case Tag::kTh:
    case Tag::kMarquee:
    case Tag::kObject:
    case Tag::kSelect:
    case Tag::kTemplate:
      return true;
    default:
      return false;
  }
}

// The index is the tag's numeric value, and values that no switch names get 0. For example, table
// gets the special and scope boundary flags, p only the special one, and b only the formatting
// one.
constexpr std::array<uint8_t, internal::kTagTableSize> HtmlTagCategories() {
  std::array<uint8_t, internal::kTagTableSize> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    auto tag = static_cast<Tag>(i);
    table[i] =
        static_cast<uint8_t>((IsSpecialHtmlTag(tag) ? internal::kSpecialTag : 0) |
                             (IsScopeBoundaryHtmlTag(tag) ? internal::kScopeBoundaryTag : 0) |
                             (IsFormattingHtmlTag(tag) ? internal::kFormattingTag : 0));
  }
  return table;
}

}  // namespace

namespace internal {

// Because of constinit the table is ready before any dynamic initialisation runs, so static
// constructors can use it too.
constinit const std::array<uint8_t, kTagTableSize> kHtmlTagCategories = HtmlTagCategories();

// Anything outside MathML is treated as SVG, so the caller must rule out HTML elements first; an
// HTML title would otherwise count as a boundary. An annotation-xml element counts whatever its
// encoding attribute says, unlike in IsHtmlIntegrationPoint.
bool IsForeignScopeBoundary(const Node* element) {
  if (element->ns == Namespace::kMathMl) {
    return IsMathMlTextIntegrationPoint(element) || element->tag == Tag::kAnnotationXml;
  }
  return element->tag == Tag::kForeignobject || element->tag == Tag::kDesc ||
         element->tag == Tag::kTitle;
}

}  // namespace internal

bool IsHeadingTag(Tag tag) {
  return tag == Tag::kH1 || tag == Tag::kH2 || tag == Tag::kH3 || tag == Tag::kH4 ||
         tag == Tag::kH5 || tag == Tag::kH6;
}

// The namespace test matters because the tag alone does not show that an element is MathML.
bool IsMathMlTextIntegrationPoint(const Node* element) {
  if (element->type != NodeType::kElement || element->ns != Namespace::kMathMl) return false;
  switch (element->tag) {
    case Tag::kMi:
    case Tag::kMo:
    case Tag::kMn:
    case Tag::kMs:
    case Tag::kMtext:
      return true;
    default:
      return false;
  }
}

bool IsHtmlIntegrationPoint(const Node* element) {
  if (element->type != NodeType::kElement) return false;
  if (element->ns == Namespace::kSvg) {
    return element->tag == Tag::kForeignobject || element->tag == Tag::kDesc ||
           element->tag == Tag::kTitle;
  }
  // In MathML only annotation-xml can qualify, and its encoding attribute decides. A missing
  // attribute gives false. The value must match in full apart from case: "Text/HTML" passes, but
  // "text/html; charset=utf-8" does not.
  if (element->ns != Namespace::kMathMl || element->tag != Tag::kAnnotationXml) return false;
  auto encoding = element->Attr("encoding");
  return encoding && (EqualsIgnoreCase(*encoding, "text/html") ||
                      EqualsIgnoreCase(*encoding, "application/xhtml+xml"));
}

// Folds only A to Z, independent of the locale. Bytes outside ASCII must be identical, so an
// accented capital in UTF-8 does not equal its small letter. Both sides are folded, and two empty
// strings are equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace velkan::html
