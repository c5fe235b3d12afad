/*
 * Drives the tokenizer's state machine and runs its text, tag, character reference and CDATA
 * states; script, comment and doctype states are entered from here. Scan repeats Step until tok_
 * is complete, while characters met on the way gather in text_ and go out first as a token of
 * their own. The states share pos_, the next unread byte, and a '<' or ']' that may turn out to be
 * markup is consumed without being appended, then given back with EmitInput if it was plain text.
 * Names and values grow in TextBuilders and reach tok_ when the tag, comment or doctype is
 * emitted. After a token the caller may set another state before it asks for the next one.
 */
#include "html/tokenizer.h"

#include "html/entities.h"
#include "html/tokenizer_impl.h"

namespace velkan::html {

using tokenizer_internal::IsAlnum;
using tokenizer_internal::IsAlpha;
using tokenizer_internal::IsDigit;
using tokenizer_internal::IsSpace;
using tokenizer_internal::IsUpper;
using tokenizer_internal::kEof;
using tokenizer_internal::kEq;
using tokenizer_internal::kGt;
using tokenizer_internal::kNul;
using tokenizer_internal::kReplacement;
using tokenizer_internal::kSlash;
using tokenizer_internal::kSpace;
using tokenizer_internal::kUpper;
using tokenizer_internal::Lower;

namespace {

int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'F' (0x46) becomes 0x66 and gives 15.
  // Digits had to be handled before this.
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What a numeric character reference stands for: the replacement character
// for what cannot be a scalar value, and the windows-1252 reading that the
// standard gives the C1 controls.
uint32_t NumericReferenceValue(uint32_t code) {
  // Indexed by code - 0x80: "&#128;" gives entry 0, 0x20AC, the euro sign. An entry such as 0x0081
  // that equals its own code leaves that control as it is.
  static constexpr uint16_t kC1[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Also catches 0x110000, the value CharacterReference holds an oversized number at.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  if (code >= 0x80 && code <= 0x9F) return kC1[code - 0x80];
  return code;
}

// Expects a scalar value, which NumericReferenceValue ensures; surrogates are not checked for
// here. 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C make E2 82 AC.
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
  // The view points at the local array, which is fine because the builder copies the bytes into
  // its own buffer.
  out->AppendDecoded(std::string_view(b, n));
}

// Above this many attributes on one tag, duplicates are found by hashing.
constexpr size_t kLinearAttributeCheck = 16;

}  // namespace

// One scan can complete two tokens. For "a<b>" the tag is already in tok_ when the run "a" is
// returned from chars_, and pending_ makes the following Next return the tag without scanning.
Token& Tokenizer::Impl::Scan() {
  ready_ = false;
  while (!ready_) Step();
  if (!text_.empty()) {
    chars_.data = text_.Finish(arena_);
    // Clearing does not disturb chars_.data: Finish returned either a slice of the input or a copy
    // in the arena, not a view of the builder's buffer.
    text_.Clear();
    pending_ = true;
    return chars_;
  }
  return tok_;
}

// Translates by name, since the public State and the internal S number their values differently.
// The position stays where it is, so the new state applies from the first unread byte.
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

// `lower` must already be in lower case, because the folding is applied to the input side alone.
// The length test keeps the loop inside the input.
bool Tokenizer::Impl::LookingAtCaseless(std::string_view lower) const {
  if (size_ - pos_ < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (Lower(static_cast<unsigned char>(in_[pos_ + i])) != lower[i]) return false;
  }
  return true;
}

[[gnu::always_inline]] inline void Tokenizer::Impl::Step() {
  switch (state_) {
    case kData:
      return TextStates<'<', '&', '\0'>(kTagOpen);
    case kRcdata:
      // Recorded before any '<' is met, so that the end tag states shared with RAWTEXT know which
      // state to fall back to.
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
      // Only ']' stops the run, so '&', '<' and NUL pass through as they are, and the text joins
      // whatever characters stand around the section.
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
        // The held ']' was text after all. The current byte is not consumed but read again in the
        // section state, which also deals with the end of input.
        EmitInput(1, 1);
        state_ = kCdataSection;
      }
      return;
    case kCdataSectionEnd:
      if (Peek() == ']') {
        // With "]]]" the first bracket is certainly text, while the last two may still begin
        // "]]>". So "]]]>" yields one ']' and closes the section.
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
// up to the next of `Stops`.
template <char... Stops>
[[gnu::always_inline]] inline void Tokenizer::Impl::TextStates(S next_on_lt) {
  for (;;) {
    TakeRunAny<Stops...>(&text_);
    switch (Peek()) {
      case kEof:
        return EmitEof();
      case '<':
        // The '<' is consumed but not yet in text_; the states that follow either make it part of
        // markup or append it with EmitInput.
        ++pos_;
        state_ = next_on_lt;
        // Most often a tag follows: its states run at once, not by way of Step.
        if (next_on_lt == kTagOpen) {
          TagStates();
        } else if (next_on_lt == kScriptDataLessThan) {
          ScriptStates();
        } else if (next_on_lt == kTextLessThan) {
          TextEndTagStates();
        }
        return;
      case '&':
        CharacterReference(&text_, false);
        break;
      default:  // NUL
        if (state_ == kData) {
          EmitCurrent();  // the tree builder decides what a NUL in data means
        } else {
          // The replacement is not in the input, so from here the run is collected in the
          // builder's own buffer.
          text_.AppendDecoded(kReplacement);
          ++pos_;
        }
        break;
    }
  }
}

// Tag open to the end of the tag. The states follow each other here without
// going back to Step, since a tag passes through several of them.
void Tokenizer::Impl::TagStates() {
  // The ready_ test is needed for input that ends inside a tag: EmitEof leaves state_ in the tag
  // range, and the state alone would keep the loop going forever.
  do TagStep();
  while (!ready_ && state_ >= kFirstTagState && state_ <= kLastTagState);
}

// The usual way through a tag (tag open, name, attribute name, value) falls
// from one case into the next, and from an attribute's end to the next
// attribute by a jump rather than by a pass through the loop's switch.
[[gnu::always_inline]] inline void Tokenizer::Impl::TagStep() {
  int c;
  switch (state_) {
    case kEndTagOpen:
      c = Peek();
      if (IsAlpha(c)) {
        StartTag(TokenType::kEndTag);
        state_ = kTagName;
      } else if (c == '>') {
        // "</>" disappears: neither a token nor text comes of it.
        ++pos_;
        state_ = kData;
      } else if (c == kEof) {
        // Input ending in "</" gives both bytes back as text; the data state then finds the end
        // and emits the EOF token.
        EmitInput(2, 2);
        state_ = kData;
      } else {
        StartComment();
        state_ = kBogusComment;
      }
      return;
    case kTagOpen:
      c = Peek();
      if (c == '!') {
        ++pos_;
        state_ = kMarkupDeclarationOpen;
        return CommentStates();  // most often a comment
      }
      if (c == '/') {
        ++pos_;
        state_ = kEndTagOpen;
        // Anything but a letter is left unread for the kEndTagOpen case, which the loop in
        // TagStates runs next.
        if (!IsAlpha(Peek())) return;
        StartTag(TokenType::kEndTag);  // the usual end tag goes on at once
      } else if (IsAlpha(c)) {
        StartTag(TokenType::kStartTag);
      } else {
        if (c == '?') {
          StartComment();
          state_ = kBogusComment;
        } else {
          // A lone '<' as in "a < b" is text. It is adjacent to the run before it, so text_ can
          // remain a slice of the input.
          EmitInput(1, 1);
          state_ = kData;
        }
        return;
      }
      state_ = kTagName;
      [[fallthrough]];
    case kTagName:
      for (;;) {
        TakeName(kSpace | kSlash | kGt | kNul | kUpper, &tag_name_);
        c = Peek();
        // A tag cut off by the end of input is dropped: tok_ turns into the EOF token. Text
        // collected before the tag still goes out first.
        if (c == kEof) return EmitEof();
        if (IsUpper(c)) {
          // Lowers one byte and scans on, so "dIv" is taken as "d", "i", "v". The name is owned
          // from the first upper-case letter.
          AppendLowered(&tag_name_);
          continue;
        }
        ++pos_;
        if (c == '/') {
          state_ = kSelfClosingStartTag;
          return;
        }
        if (c == '>') {
          state_ = kData;
          return EmitTag();
        }
        if (c != 0) break;  // white space
        tag_name_.AppendDecoded(kReplacement);
      }
      state_ = kBeforeAttributeName;
      [[fallthrough]];
    case kBeforeAttributeName:
    before_attribute_name:
      SkipSpaces();
      c = Peek();
      if (c == '/' || c == '>' || c == kEof) {
        // The byte stays unread; the kAfterAttributeName case has the handling for '/', '>' and
        // the end of input.
        state_ = kAfterAttributeName;
        return;
      }
      StartAttribute();
      // A '=' in first place belongs to the name: "<a =x>" has an attribute "=x" with an empty
      // value. Left to the loop below, it would end a name that is still empty, and
      // IsDuplicateAttribute reads a name's first byte.
      if (c == '=') attr_name_.Append(in_ + pos_++, 1);
      state_ = kAttributeName;
      [[fallthrough]];
    case kAttributeName:
    attribute_name:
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
          break;
        } else {
          // White space, '/', '>' or the end of input ends the name and is left unread. The
          // attribute stays open, since a '=' may still follow after spaces.
          state_ = kAfterAttributeName;
          return;
        }
      }
      state_ = kBeforeAttributeValue;
      [[fallthrough]];
    case kBeforeAttributeValue:
      SkipSpaces();
      c = Peek();
      if (c == '>') {
        // "<a b=>" ends the tag here and leaves b with an empty value.
        ++pos_;
        state_ = kData;
        return EmitTag();
      }
      if (c != '"' && c != '\'') {
        state_ = kAttributeValueUnquoted;
        return;
      }
      ++pos_;
      quote_ = static_cast<char>(c);
      state_ = kAttributeValueQuoted;
      [[fallthrough]];
    case kAttributeValueQuoted:
      for (;;) {
        // The stop bytes are template arguments, so each kind of quote needs its own call. The
        // other quote is ordinary text within the value.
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
          break;
        }
      }
      state_ = kAfterAttributeValueQuoted;
      [[fallthrough]];
    case kAfterAttributeValueQuoted:
    case kSelfClosingStartTag:
      c = Peek();
      if (c == kEof) return EmitEof();
      if (c == '>') {
        ++pos_;
        // Two states share this code, and state_ must be tested before it is overwritten: only a
        // '>' directly after the '/' makes the tag self-closing.
        if (state_ == kSelfClosingStartTag) tok_.self_closing = true;
        state_ = kData;
        return EmitTag();
      }
      if (state_ == kAfterAttributeValueQuoted && c == '/') {
        ++pos_;
        state_ = kSelfClosingStartTag;
        return;
      }
      // A byte that is not a space is left to start the next attribute, so in <a b="1"c> the c is
      // a second attribute.
      if (IsSpace(c) && state_ == kAfterAttributeValueQuoted) ++pos_;
      state_ = kBeforeAttributeName;
      goto before_attribute_name;
    case kAfterAttributeName:
      SkipSpaces();
      c = Peek();
      if (c == kEof) return EmitEof();
      if (c == '/') {
        ++pos_;
        state_ = kSelfClosingStartTag;
      } else if (c == '=') {
        ++pos_;
        // Reached for "a = b": the attribute is still open, so the value goes to the name before
        // the spaces.
        state_ = kBeforeAttributeValue;
      } else if (c == '>') {
        ++pos_;
        state_ = kData;
        EmitTag();
      } else {
        // Another name begins, so the previous attribute had no value. In "<input disabled
        // checked>" this closes "disabled" with an empty value.
        StartAttribute();
        state_ = kAttributeName;
        goto attribute_name;
      }
      return;
    case kAttributeValueUnquoted:
      for (;;) {
        // '/' does not stop the run: "<a href=/x/>" has the value "/x/" and is not self-closing.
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
          goto before_attribute_name;
        }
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
      // Just the '&' is appended. The letters after it stay unread, and the caller takes them as
      // ordinary text.
      out->Append(in_ + amp, 1);
      return;
    }
    size_t end = pos_ + ref->name.size();
    pos_ = end;
    // Legacy names without ';' stay literal in attribute values when a
    // letter, digit or '=' follows: "?a=1&copy=2" is a query, not a symbol.
    if (in_attribute && ref->name.back() != ';' && end < size_ &&
        (in_[end] == '=' || IsAlnum(static_cast<unsigned char>(in_[end])))) {
      // Covers the '&' and the matched name as they stand in the input, so a value that is still a
      // slice can remain one.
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
    // Once held at 0x110000, a further hex digit gives at most 0x110000F, which fits 32 bits and
    // is cut back again.
    code = code * (hex ? 16 : 10) + d;
    if (code > 0x10FFFF) code = 0x110000;  // stays out of range, never overflows
  }
  if (p == digits) {  // "&#" or "&#x" without digits stays as it is
    out->Append(in_ + amp, p - amp);
    pos_ = p;
    return;
  }
  // The ';' is optional: "&#65 " gives "A" and leaves the space unread.
  if (p < size_ && in_[p] == ';') ++p;
  pos_ = p;
  AppendUtf8(NumericReferenceValue(code), out);
}

// The first letter of the name is not consumed, so the tag name state reads it again and lowers it
// if need be. The tag's data and tag fields are filled in by EmitTag.
void Tokenizer::Impl::StartTag(TokenType type) {
  tok_.type = type;
  tok_.attrs.clear();
  tok_.self_closing = false;
  tag_name_.Clear();
  attr_open_ = false;
  attr_names_.Reset();
}

void Tokenizer::Impl::StartAttribute() {
  // Must come before the builders are cleared, since EndAttribute takes the previous name and
  // value from them.
  if (attr_open_) EndAttribute();
  attr_name_.Clear();
  attr_value_.Clear();
  attr_open_ = true;
}

bool Tokenizer::Impl::IsDuplicateAttribute(std::string_view name) {
  std::vector<Attribute>& attrs = tok_.attrs;
  if (attrs.size() < kLinearAttributeCheck) {
    for (const Attribute& a : attrs) {
      // Names are never empty; the first byte settles most comparisons.
      std::string_view have = a.name();
      if (have.size() == name.size() && have[0] == name[0] && have == name) return true;
    }
    return false;
  }
  // Built once per tag, when a name is checked against 16 attributes already kept; later
  // attributes are added by EndAttribute.
  if (!attr_names_.active()) attr_names_.Build(attrs);
  return attr_names_.Contains(attrs, name);
}

void Tokenizer::Impl::EndAttribute() {
  attr_open_ = false;
  // End tags carry no attributes to the tree builder.
  if (tok_.type != TokenType::kStartTag) return;
  // The first of two equal names wins: "<a x=1 x=2>" keeps 1. Checking the view before Finish
  // means a dropped attribute puts no copy in the arena.
  if (!tok_.attrs.empty() && IsDuplicateAttribute(attr_name_.view())) return;
  std::string_view name = attr_name_.Finish(arena_);
  tok_.attrs.emplace_back(name, attr_value_.Finish(arena_), *arena_);
  // Runs after emplace_back, so that the new attribute is already in the list the index is given.
  if (attr_names_.active()) attr_names_.Add(tok_.attrs);
}

// Called by EmitTag when the name is owned, through a lowered letter or a replaced NUL. An unknown
// name has to be copied, because the builder's buffer is overwritten by a later owned name.
std::string_view Tokenizer::Impl::FinishLoweredName() {
  tok_.tag = LookupTag(tag_name_.view());
  // A lowered known name need not be copied: the tag table has it.
  return tok_.tag != Tag::kUnknown ? TagName(tok_.tag) : tag_name_.Finish(arena_);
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
  // The flags start as missing because the views cannot tell: an absent identifier and an empty
  // one both give an empty view.
  tok_.name_missing = true;
  tok_.force_quirks = false;
  tok_.public_id_missing = true;
  tok_.system_id_missing = true;
  doctype_name_.Clear();
  public_id_.Clear();
  system_id_.Clear();
}

void Tokenizer::Impl::EmitDoctype(bool force_quirks) {
  // Only ever raises the flag: passing false keeps a true set earlier for this doctype.
  if (force_quirks) tok_.force_quirks = true;
  tok_.data = doctype_name_.Finish(arena_);
  tok_.public_id = public_id_.Finish(arena_);
  tok_.system_id = system_id_.Finish(arena_);
  ready_ = true;
}

Tokenizer::Tokenizer(std::string_view input, Arena* arena) : impl_(new Impl(input, arena)) {}

// Defined here, where Impl is a complete type; tokenizer.h merely declares it.
Tokenizer::~Tokenizer() { delete impl_; }

Token& Tokenizer::Next() { return impl_->Next(); }

// Does not affect a token already completed behind a character run; that one still comes next.
void Tokenizer::SetState(State state) { impl_->SetState(state); }

// The name is copied into the arena, so the caller's string need not outlive the call. The next
// start tag emitted replaces it.
void Tokenizer::SetLastStartTag(std::string_view name) { impl_->SetLastStartTag(name); }

void Tokenizer::SetAllowCdata(bool allow) { impl_->SetAllowCdata(allow); }

}  // namespace velkan::html
