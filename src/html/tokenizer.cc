#include "html/tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "html/entities.h"
#include "html/scan.h"
#include "html/text_builder.h"

namespace velkan::html {

void Preprocess(std::string_view raw, std::string* out) {
  out->clear();
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  out->reserve(raw.size());
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p < end) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
    if (cr == nullptr) {
      out->append(p, end - p);
      break;
    }
    out->append(p, cr - p);
    out->push_back('\n');
    p = cr + 1;
    if (p < end && *p == '\n') ++p;
  }
}

namespace {

// Byte classes, one bit each, for the names, whose ends differ a little
// from state to state.
enum : uint8_t {
  kNul = 1 << 1,
  kSpace = 1 << 2,  // tab, LF, FF, space
  kSlash = 1 << 3,
  kGt = 1 << 4,
  kUpper = 1 << 5,
  kEq = 1 << 6,
};

struct ClassTable {
  uint8_t bits[256] = {};
  constexpr ClassTable() {
    bits[0] = kNul;
    bits['\t'] = bits['\n'] = bits['\f'] = bits[' '] = kSpace;
    bits['/'] = kSlash;
    bits['>'] = kGt;
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] = kUpper;
    bits['='] = kEq;
  }
};

constexpr ClassTable kClasses;

constexpr int kEof = -1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsSpace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool IsAlpha(int c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
char Lower(int c) { return static_cast<char>(IsUpper(c) ? c + 0x20 : c); }

int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What a numeric character reference stands for: the replacement character
// for what cannot be a scalar value, and the windows-1252 reading that the
// standard gives the C1 controls.
uint32_t NumericReferenceValue(uint32_t code) {
  static constexpr uint16_t kC1[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  if (code >= 0x80 && code <= 0x9F) return kC1[code - 0x80];
  return code;
}

void AppendUtf8(uint32_t c, TextBuilder* out) {
  char b[4];
  size_t n;
  if (c < 0x80) {
    b[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | (c >> 6));
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (c >> 12));
    b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (c >> 18));
    b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out->AppendDecoded(std::string_view(b, n));
}

// Above this many attributes on one tag, duplicates are found by hashing.
constexpr size_t kLinearAttributeCheck = 16;

uint32_t HashName(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The names of the attributes a tag has so far, hashed for a tag with many,
// so that thousands of attributes cost no quadratic time. Open addressing
// over indexes into the tag's attributes; no allocation once grown.
class AttributeNames {
 public:
  bool active() const { return active_; }
  void Reset() { active_ = false; }

  void Build(const std::vector<Attribute>& attrs) {
    slots_.assign(std::max<size_t>(64, std::bit_ceil(attrs.size() * 4)), 0);
    active_ = true;
    for (size_t i = 0; i < attrs.size(); ++i) Insert(attrs, i);
  }

  bool Contains(const std::vector<Attribute>& attrs, std::string_view name) const {
    size_t mask = slots_.size() - 1;
    for (size_t s = HashName(name) & mask; slots_[s] != 0; s = (s + 1) & mask) {
      if (attrs[slots_[s] - 1].name == name) return true;
    }
    return false;
  }

  // Adds attrs.back(), which has just been appended.
  void Add(const std::vector<Attribute>& attrs) {
    if (attrs.size() * 2 > slots_.size()) return Build(attrs);
    Insert(attrs, attrs.size() - 1);
  }

 private:
  void Insert(const std::vector<Attribute>& attrs, size_t i) {
    size_t mask = slots_.size() - 1;
    size_t s = HashName(attrs[i].name) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }

  std::vector<uint32_t> slots_;
  bool active_ = false;
};

}  // namespace

class Tokenizer::Impl {
 public:
  Impl(std::string_view input, Arena* arena)
      : in_(input.data()), size_(input.size()), arena_(arena) {
    chars_.type = TokenType::kCharacter;
  }

  const Token& Next();
  void SetState(State state);
  void SetLastStartTag(std::string_view name) {
    last_start_tag_.assign(name);
    has_last_start_tag_ = true;
  }
  void SetAllowCdata(bool allow) { allow_cdata_ = allow; }

 private:
  // The tokenizer states of the HTML standard. Some that differ only in the
  // parse errors they report are merged; the four "less-than sign / end tag
  // open / end tag name" families share one pair of states that return to
  // `text_state_`; the quoted states keep their quote in `quote_`.
  enum S : uint8_t {
    kData,
    kRcdata,
    kRawtext,
    kScriptData,
    kPlaintext,
    kTextLessThan,
    kTextEndTagOpen,
    kTextEndTagName,
    kScriptDataLessThan,
    kScriptDataEscapeStart,
    kScriptDataEscapeStartDash,
    kScriptDataEscaped,
    kScriptDataEscapedDash,
    kScriptDataEscapedDashDash,
    kScriptDataEscapedLessThan,
    kScriptDataDoubleEscapeStart,
    kScriptDataDoubleEscaped,
    kScriptDataDoubleEscapedDash,
    kScriptDataDoubleEscapedDashDash,
    kScriptDataDoubleEscapedLessThan,
    kScriptDataDoubleEscapeEnd,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kBeforeAttributeName,
    kAttributeName,
    kAfterAttributeName,
    kBeforeAttributeValue,
    kAttributeValueQuoted,
    kAttributeValueUnquoted,
    kAfterAttributeValueQuoted,
    kSelfClosingStartTag,
    kBogusComment,
    kMarkupDeclarationOpen,
    kCommentStart,
    kCommentStartDash,
    kComment,
    kCommentLessThan,
    kCommentLessThanBang,
    kCommentLessThanBangDash,
    kCommentLessThanBangDashDash,
    kCommentEndDash,
    kCommentEnd,
    kCommentEndBang,
    kDoctype,
    kBeforeDoctypeName,
    kDoctypeName,
    kAfterDoctypeName,
    kAfterDoctypePublicKeyword,  // also "before DOCTYPE public identifier"
    kDoctypePublicIdentifier,
    kAfterDoctypePublicIdentifier,  // also "between DOCTYPE ... identifiers"
    kAfterDoctypeSystemKeyword,     // also "before DOCTYPE system identifier"
    kDoctypeSystemIdentifier,
    kAfterDoctypeSystemIdentifier,
    kBogusDoctype,
    kCdataSection,
    kCdataSectionBracket,
    kCdataSectionEnd,
  };

  int Peek() const { return pos_ < size_ ? static_cast<unsigned char>(in_[pos_]) : kEof; }
  // The first position at or after pos_ whose byte is in `mask`, or size_;
  // for the name states, whose stops are among FindNameEnd's.
  size_t ScanName(uint8_t mask) const {
    const char* p = in_ + pos_;
    const char* end = in_ + size_;
    while ((p = FindNameEnd(p, end)) < end &&
           !(kClasses.bits[static_cast<unsigned char>(*p)] & mask))
      ++p;
    return p - in_;
  }
  // Appends the name bytes up to the next byte in `mask` and stops there.
  void TakeName(uint8_t mask, TextBuilder* out) { TakeRunTo(ScanName(mask), out); }
  // The same for a run that ends at one of `Stops`.
  template <char... Stops>
  void TakeRunAny(TextBuilder* out) {
    TakeRunTo(FindAny<Stops...>(in_ + pos_, in_ + size_) - in_, out);
  }
  void TakeRunTo(size_t stop, TextBuilder* out) {
    if (stop > pos_) out->Append(in_ + pos_, stop - pos_);
    pos_ = stop;
  }
  // Emits the n input bytes that end `back` bytes before the current position.
  void EmitInput(size_t back, size_t n) { text_.Append(in_ + pos_ - back, n); }
  void EmitCurrent() { text_.Append(in_ + pos_++, 1); }
  void SkipSpaces() {
    while (pos_ < size_ && IsSpace(in_[pos_])) ++pos_;
  }
  bool LookingAt(std::string_view s) const {
    return size_ - pos_ >= s.size() && std::memcmp(in_ + pos_, s.data(), s.size()) == 0;
  }
  bool LookingAtCaseless(std::string_view lower) const;
  void AppendLowered(TextBuilder* out) {
    int c = Peek();
    if (IsUpper(c)) {
      char l = Lower(c);
      out->AppendDecoded(std::string_view(&l, 1));
    } else {
      out->Append(in_ + pos_, 1);
    }
    ++pos_;
  }

  void Step();
  template <char... Stops>
  void TextStates(S next_on_lt);
  void TagStates();
  void TagStep();
  void TextEndTagStates();
  void ScriptStates();
  void ScriptStep();
  void CommentStates();
  void CommentStep();
  void DoctypeStates();
  void DoctypeStep();
  void CharacterReference(TextBuilder* out, bool in_attribute);

  void StartTag(TokenType type);
  void StartAttribute();
  void EndAttribute();
  bool IsDuplicateAttribute(std::string_view name);
  bool AppropriateEndTag() const {
    return has_last_start_tag_ && tag_name_.view() == last_start_tag_;
  }
  void EmitTag();
  void StartComment() { comment_.Clear(); }
  void EmitComment();
  void StartDoctype();
  void EmitDoctype(bool force_quirks);
  void EmitEof() {
    tok_.type = TokenType::kEof;
    eof_ = true;
    ready_ = true;
  }
  std::string_view FinishName(const TextBuilder& name, Tag* tag);

  const char* in_;
  size_t size_;
  size_t pos_ = 0;
  Arena* arena_;
  S state_ = kData;
  S text_state_ = kRcdata;  // where the end tag states fall back to
  char quote_ = '"';

  Token tok_;             // the tag, comment, doctype or end being built
  Token chars_;           // the character run handed out before it
  bool ready_ = false;    // tok_ is complete
  bool pending_ = false;  // chars_ went out; tok_ goes next
  bool eof_ = false;

  TextBuilder text_;  // characters since the last other token
  TextBuilder tag_name_;
  TextBuilder attr_name_;
  TextBuilder attr_value_;
  bool attr_open_ = false;
  AttributeNames attr_names_;
  TextBuilder comment_;
  TextBuilder doctype_name_;
  TextBuilder public_id_;
  TextBuilder system_id_;
  std::string temp_;  // the standard's temporary buffer
  std::string last_start_tag_;
  bool has_last_start_tag_ = false;
  bool allow_cdata_ = false;
};

const Token& Tokenizer::Impl::Next() {
  if (pending_) {
    pending_ = false;
    return tok_;
  }
  if (eof_) return tok_;
  ready_ = false;
  while (!ready_) Step();
  if (!text_.empty()) {
    chars_.data = text_.Finish(arena_);
    text_.Clear();
    pending_ = true;
    return chars_;
  }
  return tok_;
}

void Tokenizer::Impl::SetState(State state) {
  switch (state) {
    case State::kData:
      state_ = kData;
      break;
    case State::kRcdata:
      state_ = kRcdata;
      break;
    case State::kRawtext:
      state_ = kRawtext;
      break;
    case State::kScriptData:
      state_ = kScriptData;
      break;
    case State::kPlaintext:
      state_ = kPlaintext;
      break;
    case State::kCdataSection:
      state_ = kCdataSection;
      break;
  }
}

bool Tokenizer::Impl::LookingAtCaseless(std::string_view lower) const {
  if (size_ - pos_ < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (Lower(static_cast<unsigned char>(in_[pos_ + i])) != lower[i]) return false;
  }
  return true;
}

void Tokenizer::Impl::Step() {
  switch (state_) {
    case kData:
      return TextStates<'<', '&', '\0'>(kTagOpen);
    case kRcdata:
      text_state_ = kRcdata;
      return TextStates<'<', '&', '\0'>(kTextLessThan);
    case kRawtext:
      text_state_ = kRawtext;
      return TextStates<'<', '\0'>(kTextLessThan);
    case kScriptData:
      return TextStates<'<', '\0'>(kScriptDataLessThan);
    case kPlaintext:
      return TextStates<'\0'>(kPlaintext);
    case kTextLessThan:
    case kTextEndTagOpen:
    case kTextEndTagName:
      return TextEndTagStates();
    case kScriptDataLessThan:
    case kScriptDataEscapeStart:
    case kScriptDataEscapeStartDash:
    case kScriptDataEscaped:
    case kScriptDataEscapedDash:
    case kScriptDataEscapedDashDash:
    case kScriptDataEscapedLessThan:
    case kScriptDataDoubleEscapeStart:
    case kScriptDataDoubleEscaped:
    case kScriptDataDoubleEscapedDash:
    case kScriptDataDoubleEscapedDashDash:
    case kScriptDataDoubleEscapedLessThan:
    case kScriptDataDoubleEscapeEnd:
      return ScriptStates();
    case kTagOpen:
    case kEndTagOpen:
    case kTagName:
    case kBeforeAttributeName:
    case kAttributeName:
    case kAfterAttributeName:
    case kBeforeAttributeValue:
    case kAttributeValueQuoted:
    case kAttributeValueUnquoted:
    case kAfterAttributeValueQuoted:
    case kSelfClosingStartTag:
      return TagStates();
    case kBogusComment:
    case kMarkupDeclarationOpen:
    case kCommentStart:
    case kCommentStartDash:
    case kComment:
    case kCommentLessThan:
    case kCommentLessThanBang:
    case kCommentLessThanBangDash:
    case kCommentLessThanBangDashDash:
    case kCommentEndDash:
    case kCommentEnd:
    case kCommentEndBang:
      return CommentStates();
    case kDoctype:
    case kBeforeDoctypeName:
    case kDoctypeName:
    case kAfterDoctypeName:
    case kAfterDoctypePublicKeyword:
    case kDoctypePublicIdentifier:
    case kAfterDoctypePublicIdentifier:
    case kAfterDoctypeSystemKeyword:
    case kDoctypeSystemIdentifier:
    case kAfterDoctypeSystemIdentifier:
    case kBogusDoctype:
      return DoctypeStates();
    case kCdataSection:
      TakeRunAny<']'>(&text_);
      if (pos_ == size_) return EmitEof();
      ++pos_;
      state_ = kCdataSectionBracket;
      return;
    case kCdataSectionBracket:
      if (Peek() == ']') {
        ++pos_;
        state_ = kCdataSectionEnd;
      } else {
        EmitInput(1, 1);
        state_ = kCdataSection;
      }
      return;
    case kCdataSectionEnd:
      if (Peek() == ']') {
        EmitInput(2, 1);
        ++pos_;
      } else if (Peek() == '>') {
        ++pos_;
        state_ = kData;
      } else {
        EmitInput(2, 2);
        state_ = kCdataSection;
      }
      return;
  }
}

// The data, RCDATA, RAWTEXT, script data and PLAINTEXT states: runs of text
// up to the next byte in `mask`.
template <char... Stops>
void Tokenizer::Impl::TextStates(S next_on_lt) {
  for (;;) {
    TakeRunAny<Stops...>(&text_);
    switch (Peek()) {
      case kEof:
        return EmitEof();
      case '<':
        ++pos_;
        state_ = next_on_lt;
        return;
      case '&':
        CharacterReference(&text_, false);
        break;
      default:  // NUL
        if (state_ == kData) {
          EmitCurrent();  // the tree builder decides what a NUL in data means
        } else {
          text_.AppendDecoded(kReplacement);
          ++pos_;
        }
        break;
    }
  }
}

void Tokenizer::Impl::TextEndTagStates() {
  int c = Peek();
  switch (state_) {
    case kTextLessThan:
      if (c == '/') {
        ++pos_;
        temp_.clear();
        state_ = kTextEndTagOpen;
      } else {
        EmitInput(1, 1);
        state_ = text_state_;
      }
      return;
    case kTextEndTagOpen:
      if (IsAlpha(c)) {
        StartTag(TokenType::kEndTag);
        state_ = kTextEndTagName;
      } else {
        EmitInput(2, 2);
        state_ = text_state_;
      }
      return;
    case kTextEndTagName:
      while (IsAlpha(c = Peek())) {
        temp_.push_back(static_cast<char>(c));
        AppendLowered(&tag_name_);
      }
      if ((IsSpace(c) || c == '/' || c == '>') && AppropriateEndTag()) {
        ++pos_;
        if (c == '>') {
          state_ = kData;
          return EmitTag();
        }
        state_ = c == '/' ? kSelfClosingStartTag : kBeforeAttributeName;
        return;
      }
      EmitInput(2 + temp_.size(), 2 + temp_.size());
      state_ = text_state_;
      return;
    default:
      return;
  }
}

void Tokenizer::Impl::ScriptStates() {
  do ScriptStep();
  while (!ready_ && state_ >= kScriptDataLessThan && state_ <= kScriptDataDoubleEscapeEnd);
}

[[gnu::always_inline]] inline void Tokenizer::Impl::ScriptStep() {
  int c = Peek();
  switch (state_) {
    case kScriptDataLessThan:
      if (c == '/') {
        ++pos_;
        temp_.clear();
        text_state_ = kScriptData;
        state_ = kTextEndTagOpen;
      } else if (c == '!') {
        ++pos_;
        EmitInput(2, 2);
        state_ = kScriptDataEscapeStart;
      } else {
        EmitInput(1, 1);
        state_ = kScriptData;
      }
      return;
    case kScriptDataEscapeStart:
    case kScriptDataEscapeStartDash:
      if (c == '-') {
        EmitCurrent();
        state_ = state_ == kScriptDataEscapeStart ? kScriptDataEscapeStartDash
                                                  : kScriptDataEscapedDashDash;
      } else {
        state_ = kScriptData;
      }
      return;
    case kScriptDataEscaped:
    case kScriptDataDoubleEscaped: {
      bool dbl = state_ == kScriptDataDoubleEscaped;
      TakeRunAny<'-', '<', '\0'>(&text_);
      c = Peek();
      if (c == kEof) return EmitEof();
      if (c == 0) {
        text_.AppendDecoded(kReplacement);
        ++pos_;
      } else if (c == '-') {
        EmitCurrent();
        state_ = dbl ? kScriptDataDoubleEscapedDash : kScriptDataEscapedDash;
      } else if (dbl) {
        EmitCurrent();
        state_ = kScriptDataDoubleEscapedLessThan;
      } else {
        ++pos_;
        state_ = kScriptDataEscapedLessThan;
      }
      return;
    }
    case kScriptDataEscapedDash:
    case kScriptDataEscapedDashDash:
    case kScriptDataDoubleEscapedDash:
    case kScriptDataDoubleEscapedDashDash: {
      bool dbl =
          state_ == kScriptDataDoubleEscapedDash || state_ == kScriptDataDoubleEscapedDashDash;
      bool dash_dash =
          state_ == kScriptDataEscapedDashDash || state_ == kScriptDataDoubleEscapedDashDash;
      S inside = dbl ? kScriptDataDoubleEscaped : kScriptDataEscaped;
      if (c == kEof) return EmitEof();
      if (c == '-') {
        EmitCurrent();
        state_ = dbl ? kScriptDataDoubleEscapedDashDash : kScriptDataEscapedDashDash;
      } else if (c == '<') {
        if (dbl) {
          EmitCurrent();
          state_ = kScriptDataDoubleEscapedLessThan;
        } else {
          ++pos_;
          state_ = kScriptDataEscapedLessThan;
        }
      } else if (c == '>' && dash_dash) {
        EmitCurrent();
        state_ = kScriptData;
      } else if (c == 0) {
        text_.AppendDecoded(kReplacement);
        ++pos_;
        state_ = inside;
      } else {
        EmitCurrent();
        state_ = inside;
      }
      return;
    }
    case kScriptDataEscapedLessThan:
      if (c == '/') {
        ++pos_;
        temp_.clear();
        text_state_ = kScriptDataEscaped;
        state_ = kTextEndTagOpen;
      } else if (IsAlpha(c)) {
        temp_.clear();
        EmitInput(1, 1);
        state_ = kScriptDataDoubleEscapeStart;
      } else {
        EmitInput(1, 1);
        state_ = kScriptDataEscaped;
      }
      return;
    case kScriptDataDoubleEscapeStart:
    case kScriptDataDoubleEscapeEnd: {
      bool start = state_ == kScriptDataDoubleEscapeStart;
      while (IsAlpha(c = Peek())) {
        temp_.push_back(Lower(c));
        EmitCurrent();
      }
      if (IsSpace(c) || c == '/' || c == '>') {
        EmitCurrent();
        state_ = (temp_ == "script") == start ? kScriptDataDoubleEscaped : kScriptDataEscaped;
      } else {
        state_ = start ? kScriptDataEscaped : kScriptDataDoubleEscaped;
      }
      return;
    }
    case kScriptDataDoubleEscapedLessThan:
      if (c == '/') {
        temp_.clear();
        EmitCurrent();
        state_ = kScriptDataDoubleEscapeEnd;
      } else {
        state_ = kScriptDataDoubleEscaped;
      }
      return;
    default:
      return;
  }
}

// Tag open to the end of the tag. The states follow each other here without
// going back to Step, since a tag passes through several of them.
void Tokenizer::Impl::TagStates() {
  do TagStep();
  while (!ready_ && state_ >= kTagOpen && state_ <= kSelfClosingStartTag);
}

// Inlined into its loop: one state of the group.
[[gnu::always_inline]] inline void Tokenizer::Impl::TagStep() {
  int c = Peek();
  switch (state_) {
    case kTagOpen:
      if (c == '!') {
        ++pos_;
        state_ = kMarkupDeclarationOpen;
      } else if (c == '/') {
        ++pos_;
        state_ = kEndTagOpen;
      } else if (IsAlpha(c)) {
        StartTag(TokenType::kStartTag);
        state_ = kTagName;
      } else if (c == '?') {
        StartComment();
        state_ = kBogusComment;
      } else {
        EmitInput(1, 1);
        state_ = kData;
      }
      return;
    case kEndTagOpen:
      if (IsAlpha(c)) {
        StartTag(TokenType::kEndTag);
        state_ = kTagName;
      } else if (c == '>') {
        ++pos_;
        state_ = kData;
      } else if (c == kEof) {
        EmitInput(2, 2);
        state_ = kData;
      } else {
        StartComment();
        state_ = kBogusComment;
      }
      return;
    case kTagName:
      for (;;) {
        TakeName(kSpace | kSlash | kGt | kNul | kUpper, &tag_name_);
        c = Peek();
        if (c == kEof) return EmitEof();
        if (IsUpper(c)) {
          AppendLowered(&tag_name_);
          continue;
        }
        ++pos_;
        if (c == 0) {
          tag_name_.AppendDecoded(kReplacement);
        } else if (c == '/') {
          state_ = kSelfClosingStartTag;
          return;
        } else if (c == '>') {
          state_ = kData;
          return EmitTag();
        } else {
          state_ = kBeforeAttributeName;
          return;
        }
      }
    case kBeforeAttributeName:
      SkipSpaces();
      c = Peek();
      if (c == '/' || c == '>' || c == kEof) {
        state_ = kAfterAttributeName;
        return;
      }
      StartAttribute();
      if (c == '=') attr_name_.Append(in_ + pos_++, 1);
      state_ = kAttributeName;
      return;
    case kAttributeName:
      for (;;) {
        TakeName(kSpace | kSlash | kGt | kEq | kNul | kUpper, &attr_name_);
        c = Peek();
        if (IsUpper(c)) {
          AppendLowered(&attr_name_);
        } else if (c == 0) {
          attr_name_.AppendDecoded(kReplacement);
          ++pos_;
        } else if (c == '=') {
          ++pos_;
          state_ = kBeforeAttributeValue;
          return;
        } else {
          state_ = kAfterAttributeName;
          return;
        }
      }
    case kAfterAttributeName:
      SkipSpaces();
      c = Peek();
      if (c == kEof) return EmitEof();
      if (c == '/') {
        ++pos_;
        state_ = kSelfClosingStartTag;
      } else if (c == '=') {
        ++pos_;
        state_ = kBeforeAttributeValue;
      } else if (c == '>') {
        ++pos_;
        state_ = kData;
        EmitTag();
      } else {
        StartAttribute();
        state_ = kAttributeName;
      }
      return;
    case kBeforeAttributeValue:
      SkipSpaces();
      c = Peek();
      if (c == '"' || c == '\'') {
        ++pos_;
        quote_ = static_cast<char>(c);
        state_ = kAttributeValueQuoted;
      } else if (c == '>') {
        ++pos_;
        state_ = kData;
        EmitTag();
      } else {
        state_ = kAttributeValueUnquoted;
      }
      return;
    case kAttributeValueQuoted: {
      for (;;) {
        if (quote_ == '"') {
          TakeRunAny<'"', '&', '\0'>(&attr_value_);
        } else {
          TakeRunAny<'\'', '&', '\0'>(&attr_value_);
        }
        c = Peek();
        if (c == kEof) return EmitEof();
        if (c == '&') {
          CharacterReference(&attr_value_, true);
        } else if (c == 0) {
          attr_value_.AppendDecoded(kReplacement);
          ++pos_;
        } else {
          ++pos_;
          state_ = kAfterAttributeValueQuoted;
          return;
        }
      }
    }
    case kAttributeValueUnquoted:
      for (;;) {
        TakeRunAny<'\t', '\n', '\f', ' ', '&', '>', '\0'>(&attr_value_);
        c = Peek();
        if (c == kEof) return EmitEof();
        if (c == '&') {
          CharacterReference(&attr_value_, true);
        } else if (c == 0) {
          attr_value_.AppendDecoded(kReplacement);
          ++pos_;
        } else if (c == '>') {
          ++pos_;
          state_ = kData;
          return EmitTag();
        } else {
          ++pos_;
          state_ = kBeforeAttributeName;
          return;
        }
      }
    case kAfterAttributeValueQuoted:
    case kSelfClosingStartTag:
      c = Peek();
      if (c == kEof) return EmitEof();
      if (c == '>') {
        ++pos_;
        if (state_ == kSelfClosingStartTag) tok_.self_closing = true;
        state_ = kData;
        return EmitTag();
      }
      if (state_ == kAfterAttributeValueQuoted && c == '/') {
        ++pos_;
        state_ = kSelfClosingStartTag;
        return;
      }
      if (IsSpace(c) && state_ == kAfterAttributeValueQuoted) ++pos_;
      state_ = kBeforeAttributeName;
      return;
    default:
      return;
  }
}

void Tokenizer::Impl::CommentStates() {
  do CommentStep();
  while (!ready_ && state_ >= kBogusComment && state_ <= kCommentEndBang);
}

[[gnu::always_inline]] inline void Tokenizer::Impl::CommentStep() {
  int c = Peek();
  switch (state_) {
    case kMarkupDeclarationOpen:
      if (LookingAt("--")) {
        pos_ += 2;
        StartComment();
        state_ = kCommentStart;
      } else if (LookingAtCaseless("doctype")) {
        pos_ += 7;
        state_ = kDoctype;
      } else if (LookingAt("[CDATA[")) {
        pos_ += 7;
        if (allow_cdata_) {
          state_ = kCdataSection;
        } else {
          StartComment();
          comment_.Append(in_ + pos_ - 7, 7);
          state_ = kBogusComment;
        }
      } else {
        StartComment();
        state_ = kBogusComment;
      }
      return;
    case kBogusComment:
      for (;;) {
        TakeRunAny<'>', '\0'>(&comment_);
        c = Peek();
        if (c == 0) {
          comment_.AppendDecoded(kReplacement);
          ++pos_;
          continue;
        }
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitComment();
      }
    case kCommentStart:
    case kCommentStartDash:
      if (c == '-') {
        ++pos_;
        state_ = state_ == kCommentStart ? kCommentStartDash : kCommentEnd;
      } else if (c == '>') {
        ++pos_;
        state_ = kData;
        EmitComment();
      } else if (c == kEof && state_ == kCommentStartDash) {
        state_ = kData;
        EmitComment();
      } else {
        if (state_ == kCommentStartDash) comment_.Append(in_ + pos_ - 1, 1);
        state_ = kComment;
      }
      return;
    case kComment:
      for (;;) {
        TakeRunAny<'<', '-', '\0'>(&comment_);
        c = Peek();
        if (c == kEof) {
          state_ = kData;
          return EmitComment();
        }
        if (c == 0) {
          comment_.AppendDecoded(kReplacement);
          ++pos_;
        } else if (c == '<') {
          comment_.Append(in_ + pos_++, 1);
          state_ = kCommentLessThan;
          return;
        } else {
          ++pos_;
          state_ = kCommentEndDash;
          return;
        }
      }
    case kCommentLessThan:
      while ((c = Peek()) == '<') comment_.Append(in_ + pos_++, 1);
      if (c == '!') {
        comment_.Append(in_ + pos_++, 1);
        state_ = kCommentLessThanBang;
      } else {
        state_ = kComment;
      }
      return;
    case kCommentLessThanBang:
    case kCommentLessThanBangDash:
      if (c == '-') {
        ++pos_;
        state_ = state_ == kCommentLessThanBang ? kCommentLessThanBangDash
                                                : kCommentLessThanBangDashDash;
      } else {
        state_ = state_ == kCommentLessThanBang ? kComment : kCommentEndDash;
      }
      return;
    case kCommentLessThanBangDashDash:
      state_ = kCommentEnd;
      return;
    case kCommentEndDash:
      if (c == '-') {
        ++pos_;
        state_ = kCommentEnd;
      } else if (c == kEof) {
        state_ = kData;
        EmitComment();
      } else {
        comment_.Append(in_ + pos_ - 1, 1);
        state_ = kComment;
      }
      return;
    case kCommentEnd:
      // The two dashes that brought us here are the two bytes before pos_.
      while ((c = Peek()) == '-') comment_.Append(in_ + pos_++ - 2, 1);
      if (c == '>' || c == kEof) {
        if (c == '>') ++pos_;
        state_ = kData;
        EmitComment();
      } else if (c == '!') {
        ++pos_;
        state_ = kCommentEndBang;
      } else {
        comment_.Append(in_ + pos_ - 2, 2);
        state_ = kComment;
      }
      return;
    case kCommentEndBang:
      if (c == '>' || c == kEof) {
        if (c == '>') ++pos_;
        state_ = kData;
        EmitComment();
      } else if (c == '-') {
        comment_.Append(in_ + pos_++ - 3, 3);
        state_ = kCommentEndDash;
      } else {
        comment_.Append(in_ + pos_ - 3, 3);
        state_ = kComment;
      }
      return;
    default:
      return;
  }
}

void Tokenizer::Impl::DoctypeStates() {
  do DoctypeStep();
  while (!ready_ && state_ >= kDoctype && state_ <= kBogusDoctype);
}

[[gnu::always_inline]] inline void Tokenizer::Impl::DoctypeStep() {
  int c = Peek();
  switch (state_) {
    case kDoctype:
      if (c == kEof) {
        StartDoctype();
        state_ = kData;
        return EmitDoctype(true);
      }
      if (IsSpace(c)) ++pos_;
      state_ = kBeforeDoctypeName;
      return;
    case kBeforeDoctypeName:
      SkipSpaces();
      c = Peek();
      StartDoctype();
      if (c == kEof || c == '>') {
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitDoctype(true);
      }
      tok_.name_missing = false;
      state_ = kDoctypeName;
      return;
    case kDoctypeName:
      for (;;) {
        TakeName(kSpace | kGt | kUpper | kNul, &doctype_name_);
        c = Peek();
        if (IsUpper(c)) {
          AppendLowered(&doctype_name_);
        } else if (c == 0) {
          doctype_name_.AppendDecoded(kReplacement);
          ++pos_;
        } else if (c == kEof || c == '>') {
          if (c == '>') ++pos_;
          state_ = kData;
          return EmitDoctype(c == kEof);
        } else {
          ++pos_;
          state_ = kAfterDoctypeName;
          return;
        }
      }
    case kAfterDoctypeName:
      SkipSpaces();
      c = Peek();
      if (c == kEof || c == '>') {
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitDoctype(c == kEof);
      }
      if (LookingAtCaseless("public")) {
        pos_ += 6;
        state_ = kAfterDoctypePublicKeyword;
      } else if (LookingAtCaseless("system")) {
        pos_ += 6;
        state_ = kAfterDoctypeSystemKeyword;
      } else {
        tok_.force_quirks = true;
        state_ = kBogusDoctype;
      }
      return;
    case kAfterDoctypePublicKeyword:
    case kAfterDoctypeSystemKeyword:
    case kAfterDoctypePublicIdentifier: {
      SkipSpaces();
      c = Peek();
      bool after_public_id = state_ == kAfterDoctypePublicIdentifier;
      if (c == '"' || c == '\'') {
        ++pos_;
        quote_ = static_cast<char>(c);
        if (state_ == kAfterDoctypePublicKeyword) {
          tok_.public_id_missing = false;
          state_ = kDoctypePublicIdentifier;
        } else {
          tok_.system_id_missing = false;
          state_ = kDoctypeSystemIdentifier;
        }
      } else if (c == kEof || c == '>') {
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitDoctype(c == kEof || !after_public_id);
      } else {
        tok_.force_quirks = true;
        state_ = kBogusDoctype;
      }
      return;
    }
    case kDoctypePublicIdentifier:
    case kDoctypeSystemIdentifier: {
      bool is_public = state_ == kDoctypePublicIdentifier;
      TextBuilder* id = is_public ? &public_id_ : &system_id_;
      for (;;) {
        if (quote_ == '"') {
          TakeRunAny<'"', '>', '\0'>(id);
        } else {
          TakeRunAny<'\'', '>', '\0'>(id);
        }
        c = Peek();
        if (c == 0) {
          id->AppendDecoded(kReplacement);
          ++pos_;
        } else if (c == kEof || c == '>') {
          if (c == '>') ++pos_;
          state_ = kData;
          return EmitDoctype(true);
        } else {
          ++pos_;
          state_ = is_public ? kAfterDoctypePublicIdentifier : kAfterDoctypeSystemIdentifier;
          return;
        }
      }
    }
    case kAfterDoctypeSystemIdentifier:
      SkipSpaces();
      c = Peek();
      if (c == kEof || c == '>') {
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitDoctype(c == kEof);
      }
      state_ = kBogusDoctype;
      return;
    case kBogusDoctype: {
      const void* gt = std::memchr(in_ + pos_, '>', size_ - pos_);
      pos_ = gt ? static_cast<const char*>(gt) - in_ + 1 : size_;
      state_ = kData;
      return EmitDoctype(false);
    }
    default:
      return;
  }
}

// Consumes a character reference at '&' and appends what it stands for, or
// the '&' alone when it stands for nothing.
void Tokenizer::Impl::CharacterReference(TextBuilder* out, bool in_attribute) {
  size_t amp = pos_++;
  int c = Peek();
  if (IsAlnum(c)) {
    const NamedReference* ref = MatchNamedReference(std::string_view(in_ + pos_, size_ - pos_));
    if (ref == nullptr) {
      out->Append(in_ + amp, 1);
      return;
    }
    size_t end = pos_ + ref->name.size();
    pos_ = end;
    // Legacy names without ';' stay literal in attribute values when a
    // letter, digit or '=' follows: "?a=1&copy=2" is a query, not a symbol.
    if (in_attribute && ref->name.back() != ';' && end < size_ &&
        (in_[end] == '=' || IsAlnum(static_cast<unsigned char>(in_[end])))) {
      out->Append(in_ + amp, end - amp);
    } else {
      out->AppendDecoded(ref->value);
    }
    return;
  }
  if (c != '#') {
    out->Append(in_ + amp, 1);
    return;
  }
  size_t p = pos_ + 1;
  bool hex = p < size_ && (in_[p] == 'x' || in_[p] == 'X');
  if (hex) ++p;
  size_t digits = p;
  uint32_t code = 0;
  for (; p < size_; ++p) {
    int d =
        hex ? HexValue(static_cast<unsigned char>(in_[p])) : (IsDigit(in_[p]) ? in_[p] - '0' : -1);
    if (d < 0) break;
    code = code * (hex ? 16 : 10) + d;
    if (code > 0x10FFFF) code = 0x110000;  // stays out of range, never overflows
  }
  if (p == digits) {  // "&#" or "&#x" without digits stays as it is
    out->Append(in_ + amp, p - amp);
    pos_ = p;
    return;
  }
  if (p < size_ && in_[p] == ';') ++p;
  pos_ = p;
  AppendUtf8(NumericReferenceValue(code), out);
}

void Tokenizer::Impl::StartTag(TokenType type) {
  tok_.type = type;
  tok_.attrs.clear();
  tok_.self_closing = false;
  tag_name_.Clear();
  attr_open_ = false;
  attr_names_.Reset();
}

void Tokenizer::Impl::StartAttribute() {
  EndAttribute();
  attr_name_.Clear();
  attr_value_.Clear();
  attr_open_ = true;
}

bool Tokenizer::Impl::IsDuplicateAttribute(std::string_view name) {
  std::vector<Attribute>& attrs = tok_.attrs;
  if (attrs.size() < kLinearAttributeCheck) {
    for (const Attribute& a : attrs) {
      if (a.name == name) return true;
    }
    return false;
  }
  if (!attr_names_.active()) attr_names_.Build(attrs);
  return attr_names_.Contains(attrs, name);
}

void Tokenizer::Impl::EndAttribute() {
  if (!attr_open_) return;
  attr_open_ = false;
  // End tags carry no attributes to the tree builder.
  if (tok_.type != TokenType::kStartTag || IsDuplicateAttribute(attr_name_.view())) return;
  Attribute a;
  a.name = attr_name_.Finish(arena_);
  a.value = attr_value_.Finish(arena_);
  tok_.attrs.push_back(a);
  if (attr_names_.active()) attr_names_.Add(tok_.attrs);
}

std::string_view Tokenizer::Impl::FinishName(const TextBuilder& name, Tag* tag) {
  *tag = LookupTag(name.view());
  if (!name.owned()) return name.view();
  // A lowered known name need not be copied: the tag table has it.
  if (*tag != Tag::kUnknown) return TagName(*tag);
  return name.Finish(arena_);
}

void Tokenizer::Impl::EmitTag() {
  EndAttribute();
  tok_.data = FinishName(tag_name_, &tok_.tag);
  if (tok_.type == TokenType::kStartTag) {
    last_start_tag_.assign(tok_.data);
    has_last_start_tag_ = true;
  }
  ready_ = true;
}

void Tokenizer::Impl::EmitComment() {
  tok_.type = TokenType::kComment;
  tok_.data = comment_.Finish(arena_);
  tok_.tag = Tag::kUnknown;
  ready_ = true;
}

void Tokenizer::Impl::StartDoctype() {
  tok_.type = TokenType::kDoctype;
  tok_.tag = Tag::kUnknown;
  tok_.name_missing = true;
  tok_.force_quirks = false;
  tok_.public_id_missing = true;
  tok_.system_id_missing = true;
  doctype_name_.Clear();
  public_id_.Clear();
  system_id_.Clear();
}

void Tokenizer::Impl::EmitDoctype(bool force_quirks) {
  if (force_quirks) tok_.force_quirks = true;
  tok_.data = doctype_name_.Finish(arena_);
  tok_.public_id = public_id_.Finish(arena_);
  tok_.system_id = system_id_.Finish(arena_);
  ready_ = true;
}

Tokenizer::Tokenizer(std::string_view input, Arena* arena) : impl_(new Impl(input, arena)) {}

Tokenizer::~Tokenizer() { delete impl_; }

const Token& Tokenizer::Next() { return impl_->Next(); }

void Tokenizer::SetState(State state) { impl_->SetState(state); }

void Tokenizer::SetLastStartTag(std::string_view name) { impl_->SetLastStartTag(name); }

void Tokenizer::SetAllowCdata(bool allow) { impl_->SetAllowCdata(allow); }

}  // namespace velkan::html
