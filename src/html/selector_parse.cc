// The selector grammar of CSS Selectors over the tokens of CSS Syntax
// (identifiers with escapes, strings, comments), read straight off the text.

#include <algorithm>
#include <array>

#include "html/selector.h"

namespace velkan::html {
namespace {

// :not() inside :not() deeper than this is refused rather than risk the stack.
constexpr int kMaxNesting = 32;
// Caps the coefficients of an+b while their digits are read. A capped value times ten plus a digit
// still fits int64_t easily, so a digit run of any length cannot overflow: "99999999999" reads as
// 2147483648.
constexpr int64_t kMaxNthValue = int64_t{1} << 31;

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up are the parts of UTF-8 encoded non-ASCII characters, and they pass through
// names byte by byte without being decoded. The cast matters where char is signed, as those bytes
// would otherwise compare as negative.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }

// Changes A to Z only, so UTF-8 sequences keep their bytes and the result does not depend on the
// locale.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so a numeric escape never puts an
// invalid code point into a name. For example 0x20AC takes the three-byte branch and gives E2 82
// AC.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Attributes whose values the HTML standard has selectors compare ASCII
// case-insensitively on HTML elements.
bool HasCaseInsensitiveValues(std::string_view lower_name) {
  // The names are lower case and compared exactly, so the caller has to pass the lower-cased name.
  // The search runs once per attribute selector with a value, at parse time, and not per element.
  static constexpr std::array<std::string_view, 46> kNames = {
      "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
      "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
      "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
      "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
      "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
      "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
      "type",       "valign",         "valuetype", "vlink"};
  return std::find(kNames.begin(), kNames.end(), lower_name) != kNames.end();
}

// Parses the an+b notation ("odd", "even", "3", "-n+2", "2n - 1", ...).
bool ParseNth(std::string_view raw, int64_t* a, int64_t* b) {
  while (!raw.empty() && IsWhitespace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsWhitespace(raw.back())) raw.remove_suffix(1);
  // Lower-casing first lets "ODD" and "2N+1" parse like their lower-case forms.
  const std::string t = AsciiLower(raw);
  if (t == "odd" || t == "even") {
    *a = 2;
    *b = t == "odd" ? 1 : 0;
    return true;
  }
  size_t p = 0;
  // Gives 0 when there is no sign, which the caller needs to tell "2n+1" from "2n1".
  auto sign = [&]() -> int64_t {
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) return t[p++] == '-' ? -1 : 1;
    return 0;
  };
  // Consumes a possibly empty run of digits and returns whether there was at least one.
  auto digits = [&](int64_t* value) {
    size_t start = p;
    *value = 0;
    for (; p < t.size() && IsDigit(t[p]); ++p)
      *value = std::min(*value * 10 + (t[p] - '0'), kMaxNthValue);
    return p > start;
  };
  auto skip_space = [&] {
    while (p < t.size() && IsWhitespace(t[p])) ++p;
  };

  // "-n+2" goes through here as sign -1, no digits, then 'n', which makes a = -1; the rest gives b
  // = 2, so positions 2 and 1 match. "2n - 1" gives a = 2 and b = -1.
  int64_t lead_sign = sign();
  int64_t value = 0;
  bool has_digits = digits(&value);
  if (p == t.size() || t[p] != 'n') {
    // Only b, with its sign right before its digits.
    *a = 0;
    *b = (lead_sign < 0 ? -1 : 1) * value;
    // Without digits this refuses empty text and a lone sign; the position check refuses trailing
    // text such as "3x" and the space in "2 n".
    return has_digits && p == t.size();
  }
  ++p;
  *a = (lead_sign < 0 ? -1 : 1) * (has_digits ? value : 1);
  *b = 0;
  skip_space();
  if (p == t.size()) return true;
  int64_t b_sign = sign();
  // After the 'n' part a second number needs its own sign, so "2n 1" is refused. Unlike the
  // leading sign, this one may have white space on both sides.
  if (b_sign == 0) return false;
  skip_space();
  if (!digits(&value)) return false;
  *b = b_sign * value;
  return p == t.size();
}

}  // namespace

// A recursive descent parser over one shared position, pos_. Its parse methods return false on a
// syntax error without restoring pos_ or undoing what they stored in the selector, so a failure
// has to end the whole parse and the selector has to be dropped.
class SelectorParser {
 public:
  SelectorParser(std::string_view text, Selector* out) : s_(text), out_(out) {}

  bool Parse() {
    size_t index;
    return ParseList(0, &index) && pos_ == s_.size();
  }

 private:
  // Reading past the end gives '\0', which lets callers look ahead without bounds checks. A NUL
  // byte in the text looks the same, so the end itself is tested with AtEnd().
  char At(size_t p) const { return p < s_.size() ? s_[p] : '\0'; }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return At(pos_); }

  void SkipComments() {
    while (Peek() == '/' && At(pos_ + 1) == '*') {
      size_t end = s_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? s_.size() : end + 2;
    }
  }

  // Skips white space and comments; whether there was white space.
  bool SkipSpace() {
    bool space = false;
    for (SkipComments(); IsWhitespace(Peek()); SkipComments()) {
      space = true;
      ++pos_;
    }
    return space;
  }

  // A backslash at the very end counts as an escape too, since At() gives '\0' there;
  // ConsumeEscape() turns it into U+FFFD.
  bool ValidEscape(size_t p) const { return At(p) == '\\' && !IsNewline(At(p + 1)); }

  bool StartsIdent(size_t p) const {
    char c = At(p);
    // A leading '-' needs a name start, a second '-' or an escape after it, so "-a" and "--" are
    // identifiers but "-1" is not.
    if (c == '-') return IsNameStart(At(p + 1)) || At(p + 1) == '-' || ValidEscape(p + 1);
    return (p < s_.size() && IsNameStart(c)) || ValidEscape(p);
  }

  // After a backslash: one escaped code point.
  void ConsumeEscape(std::string* out) {
    if (AtEnd()) {
      AppendUtf8(0xFFFD, out);
      return;
    }
    if (!IsHexDigit(Peek())) {
      // Copies one byte. If it begins a multi-byte UTF-8 character, the remaining bytes are 0x80
      // or above and the caller's loop copies them as ordinary characters.
      out->push_back(s_[pos_++]);
      return;
    }
    uint32_t cp = 0;
    // At most six digits are taken, so cp stays within 0xFFFFFF and cannot overflow.
    for (int i = 0; i < 6 && IsHexDigit(Peek()); ++i) {
      char c = s_[pos_++];
      cp = cp * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // One white-space character after the digits belongs to the escape and is dropped, with CR LF
    // counting as one. It keeps the next character out of the number: "\26 B" is '&' followed by
    // 'B', while "\26B" is the single code point 0x26B.
    if (Peek() == '\r' && At(pos_ + 1) == '\n') {
      pos_ += 2;
    } else if (IsWhitespace(Peek())) {
      ++pos_;
    }
    AppendUtf8(cp, out);
  }

  bool ParseIdent(std::string* out) {
    // Once this check passes, the loop takes at least one character, so a successful call never
    // leaves the name empty unless an escape yields nothing, which ConsumeEscape() does not do.
    if (!StartsIdent(pos_)) return false;
    out->clear();
    while (!AtEnd()) {
      if (ValidEscape(pos_)) {
        ++pos_;
        ConsumeEscape(out);
      } else if (IsNameChar(Peek())) {
        out->push_back(s_[pos_++]);
      } else {
        break;
      }
    }
    return true;
  }

  bool ParseString(std::string* out) {
    // The caller has already seen the quote here. Only the same kind of quote closes the string,
    // so the other kind can appear inside it unescaped.
    const char quote = s_[pos_++];
    out->clear();
    while (!AtEnd()) {
      char c = s_[pos_++];
      if (c == quote) return true;
      // A bare line break ends the parse with an error, as does reaching the end of the text
      // before the closing quote.
      if (IsNewline(c)) return false;
      if (c != '\\') {
        out->push_back(c);
      } else if (Peek() == '\r' && At(pos_ + 1) == '\n') {
        pos_ += 2;  // an escaped line break continues the string
      } else if (IsNewline(Peek())) {
        ++pos_;
      } else if (!AtEnd()) {
        ConsumeEscape(out);
      }
    }
    return false;
  }

  // A comma-separated list, up to the end of the text (depth 0) or up to and
  // including the ')' that closes a :not(). Stores it in the selector after
  // the lists it contains; `index` is where.
  bool ParseList(int depth, size_t* index) {
    SelectorList list;
    for (;;) {
      SkipSpace();
      ComplexSelector complex;
      // An empty entry fails in ParseCompound(), which refuses "a,", ",a" and ":not()".
      if (!ParseComplex(depth, &complex)) return false;
      list.push_back(std::move(complex));
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (depth > 0) {
        // ParseComplex() succeeds only at a ',', a ')' or the end of the text. Inside :not() the
        // end means a missing ')', and at depth 0 a ')' has nothing to close.
        if (Peek() != ')') return false;
        ++pos_;
      } else if (!AtEnd()) {
        return false;
      }
      break;
    }
    *index = out_->lists_.size();
    // Lists inside :not() were pushed while the compounds above were parsed, so "a:not(b)" stores
    // b at 0 and the whole selector at 1. Matching relies on this order: it fills results list by
    // list, reads those of an argument through its index, and takes the last list as the answer.
    out_->lists_.push_back(std::move(list));
    return true;
  }

  bool ParseComplex(int depth, ComplexSelector* out) {
    CompoundSelector first;
    if (!ParseCompound(depth, &first)) return false;
    out->push_back(std::move(first));
    for (;;) {
      // The space has to be remembered, because it is a combinator only when no '>', '+' or '~'
      // follows: "a > b" has one combinator, not two.
      bool space = SkipSpace();
      if (AtEnd() || Peek() == ',' || Peek() == ')') return true;
      CompoundSelector next;
      switch (Peek()) {
        case '>':
          next.combinator = Combinator::kChild;
          break;
        case '+':
          next.combinator = Combinator::kNextSibling;
          break;
        case '~':
          next.combinator = Combinator::kSubsequentSibling;
          break;
        default:
          // Something follows the compound directly that cannot continue it, such as the '*' in
          // ".a*" or the '|' in "svg|a".
          if (!space) return false;
          next.combinator = Combinator::kDescendant;
      }
      if (next.combinator != Combinator::kDescendant) {
        ++pos_;
        SkipSpace();
      }
      if (!ParseCompound(depth, &next)) return false;
      out->push_back(std::move(next));
    }
  }

  bool ParseCompound(int depth, CompoundSelector* out) {
    bool any = false;
    if (Peek() == '*') {
      // Leaves the type empty, which matches any element.
      ++pos_;
      any = true;
    } else if (StartsIdent(pos_)) {
      ParseIdent(&out->type);
      out->lower_type = AsciiLower(out->type);
      out->tag = LookupTag(out->lower_type);
      any = true;
    }
    // The breaks below leave only the switch, so `any` becomes true after each simple selector.
    // The compound ends at the first character that starts none, and an empty one, as after the
    // '>' in "a >", is reported as a failure.
    for (;; any = true) {
      SimpleSelector simple;
      SkipComments();
      switch (Peek()) {
        case '#':
        case '.':
          simple.kind = Peek() == '#' ? SimpleSelector::Kind::kId : SimpleSelector::Kind::kClass;
          ++pos_;
          if (!ParseIdent(&simple.name)) return false;
          out->simples.push_back(std::move(simple));
          break;
        case '[':
          ++pos_;
          if (!ParseAttribute(&simple)) return false;
          out->simples.push_back(std::move(simple));
          break;
        case ':':
          ++pos_;
          if (!ParsePseudoClass(depth, out)) return false;
          break;
        default:
          return any;
      }
    }
  }

  // After '['.
  bool ParseAttribute(SimpleSelector* out) {
    out->kind = SimpleSelector::Kind::kAttribute;
    SkipSpace();
    if (!ParseIdent(&out->name)) return false;
    out->lower_name = AsciiLower(out->name);
    SkipSpace();
    if (Peek() == ']') {
      // `match` keeps its default, kExists.
      ++pos_;
      return true;
    }
    switch (Peek()) {
      case '=':
        out->match = AttrMatch::kEquals;
        break;
      case '~':
        out->match = AttrMatch::kIncludes;
        break;
      case '|':
        out->match = AttrMatch::kDashMatch;
        break;
      case '^':
        out->match = AttrMatch::kPrefix;
        break;
      case '$':
        out->match = AttrMatch::kSuffix;
        break;
      case '*':
        out->match = AttrMatch::kSubstring;
        break;
      default:
        return false;
    }
    // Also refuses a namespace prefix: in "[ns|a]" the '|' is not followed by '='.
    if (out->match != AttrMatch::kEquals && At(pos_ + 1) != '=') return false;
    pos_ += out->match == AttrMatch::kEquals ? 1 : 2;
    SkipSpace();
    if (Peek() == '"' || Peek() == '\'') {
      if (!ParseString(&out->value)) return false;
    } else if (!ParseIdent(&out->value)) {
      return false;
    }
    SkipSpace();
    // This is only the default for values without a flag. An `i` flag makes the comparison
    // case-insensitive on every element, an `s` flag makes it exact, and both clear this default.
    out->html_ignore_case = HasCaseInsensitiveValues(out->lower_name);
    std::string flag;
    if (ParseIdent(&flag)) {
      flag = AsciiLower(flag);
      if (flag != "i" && flag != "s") return false;
      out->ignore_case = flag == "i";
      out->html_ignore_case = false;
      SkipSpace();
    }
    if (Peek() != ']') return false;
    ++pos_;
    return true;
  }

  // After ':'. Adds what the pseudo-class stands for to `out`.
  bool ParsePseudoClass(int depth, CompoundSelector* out) {
    std::string name;
    if (!ParseIdent(&name)) return false;  // also refuses "::" pseudo-elements
    name = AsciiLower(name);
    if (Peek() == '(') {
      ++pos_;
      return ParseFunction(name, depth, out);
    }
    SimpleSelector simple;
    if (name == "empty" || name == "root") {
      simple.kind = name == "empty" ? SimpleSelector::Kind::kEmpty : SimpleSelector::Kind::kRoot;
      // Recorded for the selector as a whole, including when :empty stands inside :not(), so that
      // MatchesAlone() answers false.
      if (name == "empty") out_->looks_at_children_ = true;
      out->simples.push_back(std::move(simple));
      return true;
    }
    // first-, last- and only-child or -of-type: position 1 counted from the
    // start, from the end, or both.
    std::string_view where = name;
    bool of_type;
    if (where.ends_with("-child")) {
      of_type = false;
      where.remove_suffix(6);
    } else if (where.ends_with("-of-type")) {
      of_type = true;
      where.remove_suffix(8);
    } else {
      return false;
    }
    bool first = where == "first" || where == "only";
    bool last = where == "last" || where == "only";
    if (!first && !last) return false;
    simple.kind = SimpleSelector::Kind::kNth;
    simple.b = 1;
    // Has to be set whenever a kNth selector is added: matching computes sibling positions only
    // when it is set, and reads them for each kNth.
    out_->uses_positions_ = true;
    if (first) {
      simple.nth_of = of_type ? NthOf::kType : NthOf::kChild;
      // Copied, not moved, because "only" uses `simple` again below. :only-child thus becomes two
      // conditions that must both hold, position 1 from the start and position 1 from the end.
      out->simples.push_back(simple);
    }
    if (last) {
      simple.nth_of = of_type ? NthOf::kLastType : NthOf::kLastChild;
      out->simples.push_back(simple);
    }
    return true;
  }

  // After "name(".
  bool ParseFunction(const std::string& name, int depth, CompoundSelector* out) {
    SimpleSelector simple;
    if (name == "not") {
      // The outermost :not() is parsed at depth 0, so 32 nested levels are accepted and the 33rd
      // is refused.
      if (depth >= kMaxNesting) return false;
      simple.kind = SimpleSelector::Kind::kNot;
      // Consumes the closing ')' as well and gives the index under which the argument was stored.
      if (!ParseList(depth + 1, &simple.list)) return false;
      out->simples.push_back(std::move(simple));
      return true;
    }
    if (name == "nth-child") {
      simple.nth_of = NthOf::kChild;
    } else if (name == "nth-last-child") {
      simple.nth_of = NthOf::kLastChild;
    } else if (name == "nth-of-type") {
      simple.nth_of = NthOf::kType;
    } else if (name == "nth-last-of-type") {
      simple.nth_of = NthOf::kLastType;
    } else {
      return false;
    }
    // The an+b notation holds no parentheses, so the first ')' ends the argument.
    size_t close = s_.find(')', pos_);
    if (close == std::string_view::npos) return false;
    simple.kind = SimpleSelector::Kind::kNth;
    if (!ParseNth(s_.substr(pos_, close - pos_), &simple.a, &simple.b)) return false;
    pos_ = close + 1;
    out_->uses_positions_ = true;
    out->simples.push_back(std::move(simple));
    return true;
  }

  // A view of the caller's text, which has to outlive the parser.
  std::string_view s_;
  size_t pos_ = 0;
  Selector* out_;
};

Result<Selector> Selector::Parse(std::string_view text) {
  Selector selector;
  if (!SelectorParser(text, &selector).Parse()) {
    // Returns a fresh selector, since the failed parse may have left some lists and flags in
    // `selector`. One without lists selects nothing.
    return {Selector(), Error("cannot parse selector \"" + std::string(text) + "\"")};
  }
  return {std::move(selector), Error()};
}

}  // namespace velkan::html
