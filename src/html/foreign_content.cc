// The rules for parsing tokens in foreign content (SVG and MathML), and the
// name adjustments that foreign elements and attributes get.
#include <string>

#include "html/elements.h"
#include "html/tree_builder.h"

namespace velkan::html {

namespace {

// Decides whether a token is parsed as SVG or MathML content and handles the tokens that are.
// UseForeignRules makes the choice from the adjusted current node and the token. ForeignContent
// then inserts the text, comment or element, closes foreign elements, or pops back to HTML ground
// and hands the token to the insertion mode in mode_. It shares tok_, open_ and frameset_ok_ with
// the insertion modes. AdjustSvgTagName and AdjustAttributes rewrite, in place, the names of an
// element that already exists, using the tables below.
struct NamePair {
  std::string_view lower;
  std::string_view adjusted;
};

// Keys must be lowercase, since Adjusted compares them exactly. A name that is not listed keeps
// its spelling, so names that are all lowercase in SVG need no entry.
constexpr NamePair kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// Kept apart from the tag names because the two sets differ: viewbox becomes viewBox as an
// attribute but stays as it is as a tag name.
constexpr NamePair kSvgAttributeNames[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// One attribute that gets a namespace: `qualified` is the whole name as written in the tag,
// `local` the name it keeps once the namespace is stored beside it.
struct ForeignAttribute {
  std::string_view qualified;
  AttrNamespace ns;
  std::string_view local;
};

// The match is on the whole name, not on the prefix, so an unlisted name such as xlink:foo keeps
// its colon and gets no namespace here.
constexpr ForeignAttribute kForeignAttributes[] = {
    {"xlink:actuate", AttrNamespace::kXlink, "actuate"},
    {"xlink:arcrole", AttrNamespace::kXlink, "arcrole"},
    {"xlink:href", AttrNamespace::kXlink, "href"},
    {"xlink:role", AttrNamespace::kXlink, "role"},
    {"xlink:show", AttrNamespace::kXlink, "show"},
    {"xlink:title", AttrNamespace::kXlink, "title"},
    {"xlink:type", AttrNamespace::kXlink, "type"},
    {"xml:lang", AttrNamespace::kXml, "lang"},
    {"xml:space", AttrNamespace::kXml, "space"},
    {"xmlns", AttrNamespace::kXmlns, "xmlns"},
    {"xmlns:xlink", AttrNamespace::kXmlns, "xlink"},
};

// The array size is a template parameter so that both name tables fit. Without a match the result
// is a view of the argument's own characters, so it lives no longer than they do.
template <size_t N>
std::string_view Adjusted(const NamePair (&table)[N], std::string_view name) {
  for (const NamePair& pair : table) {
    if (pair.lower == name) return pair.adjusted;
  }
  return name;
}

// Start tags that break out of foreign content back into HTML.
bool BreaksOut(const Token& tok) {
  switch (tok.tag) {
    case Tag::kB:
    case Tag::kBig:
    case Tag::kBlockquote:
    case Tag::kBody:
    case Tag::kBr:
    case Tag::kCenter:
    case Tag::kCode:
    case Tag::kDd:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kDt:
    case Tag::kEm:
    case Tag::kEmbed:
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
    case Tag::kHead:
    case Tag::kHr:
    case Tag::kI:
    case Tag::kImg:
    case Tag::kLi:
    case Tag::kListing:
    case Tag::kMenu:
    case Tag::kMeta:
    case Tag::kNobr:
    case Tag::kOl:
    case Tag::kP:
    case Tag::kPre:
    case Tag::kRuby:
    case Tag::kS:
    case Tag::kSmall:
    case Tag::kSpan:
    case Tag::kStrong:
    case Tag::kStrike:
    case Tag::kSub:
    case Tag::kSup:
    case Tag::kTable:
    case Tag::kTt:
    case Tag::kU:
    case Tag::kUl:
    case Tag::kVar:
      return true;
    // A font tag is judged by its attributes: <font color=red> breaks out, while <font class=x>
    // becomes a foreign element. The presence of the attribute is enough; its value is not looked
    // at.
    case Tag::kFont:
      for (const Attribute& attr : tok.attrs) {
        if (attr.name() == "color" || attr.name() == "face" || attr.name() == "size") return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

// Changes the name text and leaves element->tag alone, so code that compares the tag is not
// affected.
void TreeBuilder::AdjustSvgTagName(Node* element) const {
  element->set_data(Adjusted(kSvgTagNames, element->data()), *arena_);
}

// Each attribute first gets its spelling corrected and then, if listed, its namespace: xlink:href
// passes the first step unchanged and ends as href in kXlink.
void TreeBuilder::AdjustAttributes(Node* element, Namespace ns) const {
  for (uint32_t i = 0; i < element->num_attrs(); ++i) {
    Attribute& attr = element->attrs()[i];
    if (ns == Namespace::kSvg) {
      attr.set_name(Adjusted(kSvgAttributeNames, attr.name()), *arena_);
    } else if (attr.name() == "definitionurl") {
      attr.set_name("definitionURL", *arena_);
    }
    for (const ForeignAttribute& foreign : kForeignAttributes) {
      if (attr.name() == foreign.qualified) {
        attr.set_name(foreign.local, *arena_);
        attr.set_ns(foreign.ns);
        // The name is now the local part, so going on would compare the remaining entries with the
        // shortened name.
        break;
      }
    }
  }
}

// False sends the token to the insertion mode. The caller must know that the adjusted current node
// is foreign, as nothing here tests for the HTML namespace itself.
bool TreeBuilder::UseForeignRules() const {
  const Node* node = AdjustedCurrent();
  bool start = tok_->type == TokenType::kStartTag;
  bool chars = tok_->type == TokenType::kCharacter;
  // Inside mi, mo and the like, text and start tags are HTML, so <mi><b> makes an HTML b. The
  // exceptions mglyph and malignmark stay MathML.
  if (IsMathMlTextIntegrationPoint(node)) {
    if (start && tok_->tag != Tag::kMglyph && tok_->tag != Tag::kMalignmark) return false;
    if (chars) return false;
  }
  // An svg tag here has to reach the insertion mode, which creates it in the SVG namespace.
  // ForeignContent would give it the namespace of its parent, MathML.
  if (node->ns == Namespace::kMathMl && node->tag == Tag::kAnnotationXml && start &&
      tok_->tag == Tag::kSvg) {
    return false;
  }
  // End tags are left out of this test on purpose of closing: </desc> must still reach
  // ForeignContent to find the open SVG element.
  if (IsHtmlIntegrationPoint(node) && (start || chars)) return false;
  return tok_->type != TokenType::kEof;
}

// Returns true when the token is used up. Where a mode handles the token its result is passed on,
// since false asks for the token to be processed again.
bool TreeBuilder::ForeignContent() {
  switch (tok_->type) {
    case TokenType::kCharacter: {
      std::string_view text = tok_->data;
      for (char c : text) {
        // A NUL does not count as content here, so text made of NULs and white space leaves
        // frameset_ok_ as it was.
        if (c != '\0' && !IsWhitespace(c)) {
          frameset_ok_ = false;
          break;
        }
      }
      // Text without a NUL is used as it stands, which spares the copy. Otherwise each NUL becomes
      // U+FFFD, three bytes in UTF-8, whereas InBodyCharacters drops NULs.
      if (text.find('\0') != std::string_view::npos) {
        std::string replaced;
        for (char c : text) {
          if (c == '\0') {
            replaced += "\xEF\xBF\xBD";
          } else {
            replaced.push_back(c);
          }
        }
        // The copy in the arena is needed because `replaced` is destroyed at the end of this
        // block, before the text is inserted.
        text = arena_->CopyString(replaced);
      }
      InsertCharacters(text);
      return true;
    }
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (BreaksOut(*tok_)) {
        // Pops to the nearest place where HTML may be inserted: an integration point or an HTML
        // element, at the latest the html element at the bottom.
        while (!IsMathMlTextIntegrationPoint(Current()) && !IsHtmlIntegrationPoint(Current()) &&
               Current()->ns != Namespace::kHtml) {
          Pop();
        }
        // The mode is called directly. In a fragment with a foreign context element the adjusted
        // current node can still be foreign, and choosing the rules afresh would lead back here.
        return (this->*mode_)();
      }
      // The adjusted current node supplies the namespace, so that in a fragment the children of a
      // foreign context element get that element's namespace.
      InsertElement(AdjustedCurrent()->ns);
      if (tok_->self_closing) Pop();
      return true;
    case TokenType::kEndTag:
      break;
    case TokenType::kEof:
      return true;
  }
  // These two end tags break out like the start tags above, because the body rules create elements
  // for them: a br, or an empty p.
  if (tok_->tag == Tag::kBr || tok_->tag == Tag::kP) {
    while (!IsMathMlTextIntegrationPoint(Current()) && !IsHtmlIntegrationPoint(Current()) &&
           Current()->ns != Namespace::kHtml) {
      Pop();
    }
    return (this->*mode_)();
  }
  // The walk down from the current node closes the topmost open foreign
  // element of that name, if no HTML element lies above it; otherwise the
  // token goes to the insertion mode (unless the stack holds only html).
  Index target = open_.TopIndexOfForeign(tok_->data);
  // With html, body, svg, g open, </svg> gives target 2 and a top HTML index of 1, so g and svg
  // are popped. With html, body, svg, foreignObject, div, math the div at 4 lies above the svg at
  // 2, and the mode gets the token.
  if (target > 0 && target > open_.TopHtmlIndex()) {
    while (open_.size() > target) Pop();
    return true;
  }
  return open_.size() == 1 || (this->*mode_)();
}

}  // namespace velkan::html
