// The tokenizer's state machine, shared by the files that hold its groups
// of states: tokenizer.cc (text, tags, character references, tokens),
// tokenizer_script.cc (script data and end tags in raw text) and
// tokenizer_markup.cc (comments and doctypes).
#ifndef VELKAN_HTML_TOKENIZER_IMPL_H_
#define VELKAN_HTML_TOKENIZER_IMPL_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "html/attribute_names.h"
#include "html/scan.h"
#include "html/text_builder.h"
#include "html/tokenizer.h"

namespace velkan::html {
namespace tokenizer_internal {

// Byte classes, one bit each, for the names, whose ends differ a little
// from state to state.
enum : uint8_t {
  kNul = 1 << 0,
  kSpace = 1 << 1,  // tab, LF, FF, space
  kSlash = 1 << 2,
  kGt = 1 << 3,
  kUpper = 1 << 4,
  kEq = 1 << 5,
};

struct ClassTable {
  uint8_t bits[256] = {};
  constexpr ClassTable() {
    Set('\0', kNul);
    for (char c : {'\t', '\n', '\f', ' '}) Set(c, kSpace);
    Set('/', kSlash);
    Set('>', kGt);
    for (char c = 'A'; c <= 'Z'; ++c) Set(c, kUpper);
    Set('=', kEq);
  }
  constexpr void Set(char c, uint8_t b) { bits[static_cast<unsigned char>(c)] = b; }
};

constexpr ClassTable kClasses;

constexpr int kEof = -1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

inline bool IsSpace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
inline bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool IsAlpha(int c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
inline char Lower(int c) { return static_cast<char>(IsUpper(c) ? c + 0x20 : c); }

}  // namespace tokenizer_internal

class Tokenizer::Impl {
 public:
  Impl(std::string_view input, Arena* arena)
      : in_(input.data()), size_(input.size()), arena_(arena) {
    chars_.type = TokenType::kCharacter;
  }

  // Half the calls hand out a token that is ready already; they take
  // this short path, without the state machine's stack frame.
  Token& Next() {
    if (pending_) {
      pending_ = false;
      return tok_;
    }
    if (eof_) return tok_;
    return Scan();
  }
  void SetState(State state);
  void SetLastStartTag(std::string_view name) {
    last_start_tag_ = arena_->CopyString(name);
    has_last_start_tag_ = true;
  }
  void SetAllowCdata(bool allow) { allow_cdata_ = allow; }

 private:
  // The tokenizer states of the HTML standard. Some that differ only in the
  // parse errors they report are merged. The end tag open and end tag name
  // states of RCDATA, RAWTEXT, script data and escaped script data are one
  // pair, as are the RCDATA and RAWTEXT less-than sign states: they fall
  // back to `text_state_`. The quoted states keep their quote in `quote_`.
  // Each group of states that one loop runs lies together, between the
  // first and last states of its range below; a new state of a group goes
  // between them, and the asserts after the ranges catch one put outside.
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

    // The states that each loop keeps running, first to last: TagStates,
    // ScriptStates, CommentStates and DoctypeStates test these ranges.
    kFirstTagState = kTagOpen,
    kLastTagState = kSelfClosingStartTag,
    kFirstScriptState = kScriptDataLessThan,
    kLastScriptState = kScriptDataDoubleEscapeEnd,
    kFirstCommentState = kBogusComment,
    kLastCommentState = kCommentEndBang,
    kFirstDoctypeState = kDoctype,
    kLastDoctypeState = kBogusDoctype,
  };
  // The ranges follow each other without a gap, after the text states and
  // the end tag states of raw text (which TextEndTagStates runs in one
  // pass) and before the CDATA states, so no state is in two loops' ranges
  // or in none that it belongs to.
  static_assert(kPlaintext + 1 == kTextLessThan && kTextEndTagName + 1 == kFirstScriptState);
  static_assert(kLastScriptState + 1 == kFirstTagState);
  static_assert(kLastTagState + 1 == kFirstCommentState);
  static_assert(kLastCommentState + 1 == kFirstDoctypeState);
  static_assert(kLastDoctypeState + 1 == kCdataSection);

  int Peek() const {
    return pos_ < size_ ? static_cast<unsigned char>(in_[pos_]) : tokenizer_internal::kEof;
  }
  // The first position at or after pos_ whose byte is in `mask`, or size_.
  // Names are short: a byte at a time beats a vector search, whose latency
  // would lie on the path to every later state.
  size_t ScanName(uint8_t mask) const {
    size_t p = pos_;
    while (p < size_ &&
           !(tokenizer_internal::kClasses.bits[static_cast<unsigned char>(in_[p])] & mask))
      ++p;
    return p;
  }
  // Appends the name bytes up to the next byte in `mask` and stops there.
  void TakeName(uint8_t mask, TextBuilder* out) { TakeRunTo(ScanName(mask), out); }
  // Appends the run up to the next of `Stops` and stops there.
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
    while (pos_ < size_ && tokenizer_internal::IsSpace(in_[pos_])) ++pos_;
  }
  bool LookingAt(std::string_view s) const {
    return size_ - pos_ >= s.size() && std::memcmp(in_ + pos_, s.data(), s.size()) == 0;
  }
  bool LookingAtCaseless(std::string_view lower) const;
  void AppendLowered(TextBuilder* out) {
    int c = Peek();
    if (tokenizer_internal::IsUpper(c)) {
      char l = tokenizer_internal::Lower(c);
      out->AppendDecoded(std::string_view(&l, 1));
    } else {
      out->Append(in_ + pos_, 1);
    }
    ++pos_;
  }

  // Runs the states until a token is ready; hands out the characters
  // before it first, if any.
  [[gnu::noinline]] Token& Scan();
  // Step hands the current state to its group. A group's *States function
  // runs its states in a loop, one *Step at a time, until a token is ready
  // or the state leaves the group. Step, the text states and each *Step
  // are always inlined into their loop (Step and the text states into
  // Scan, which runs for every token), so a change of state costs a call
  // only when it enters another group's loop.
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
  void EndAttribute();  // when attr_open_
  bool IsDuplicateAttribute(std::string_view name);
  bool AppropriateEndTag() const {
    return has_last_start_tag_ && tag_name_.view() == last_start_tag_;
  }
  // Always inlined: a tag is emitted by the states that end it, in the
  // same call, never by a call of its own.
  [[gnu::always_inline]] void EmitTag();
  void StartComment() { comment_.Clear(); }
  void EmitComment();
  void StartDoctype();
  void EmitDoctype(bool force_quirks);
  void EmitEof() {
    tok_.type = TokenType::kEof;
    eof_ = true;
    ready_ = true;
  }
  // Looks up a name that had to be lowered and returns it as it lasts.
  [[gnu::noinline]] std::string_view FinishLoweredName();
  // TagHead of a slice of the input that is not empty, by one load where
  // eight bytes are there; byte by byte near the end, out of the way of
  // the callers, which EmitTag's inlining copies.
  [[gnu::noinline]] static uint64_t HeadNearEnd(std::string_view name) { return TagHead(name); }
  uint64_t HeadInInput(std::string_view name) const {
    if (size_ - (name.data() - in_) < 8) return HeadNearEnd(name);
    uint64_t head;
    std::memcpy(&head, name.data(), 8);
    if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap64(head);
    return head & (~uint64_t{0} >> (64 - 8 * std::min<size_t>(name.size(), 8)));
  }

  const char* in_;
  size_t size_;
  size_t pos_ = 0;
  Arena* arena_;
  S state_ = kData;
  S text_state_ = kRcdata;  // where the end tag states fall back to
  char quote_ = '"';

  Token tok_;             // the tag, comment, doctype or EOF being built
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
  std::string temp_;                 // the standard's temporary buffer
  std::string_view last_start_tag_;  // lives as long as the arena
  bool has_last_start_tag_ = false;
  bool allow_cdata_ = false;
};

inline void Tokenizer::Impl::EmitTag() {
  if (attr_open_) EndAttribute();
  // The usual name is a slice of the input; the rest stays out of this path.
  std::string_view name;
  if (tag_name_.owned()) {
    name = FinishLoweredName();
  } else {
    name = tag_name_.view();
    tok_.tag = LookupTag(name, HeadInInput(name));
  }
  // The name is kept from the local, not read back from tok_.data: a load
  // of both halves just stored apart would wait for the stores to retire.
  tok_.data = name;
  // Without a branch: start and end tags come in no order to predict.
  bool start = tok_.type == TokenType::kStartTag;
  last_start_tag_ = start ? name : last_start_tag_;
  has_last_start_tag_ |= start;
  ready_ = true;
}

}  // namespace velkan::html

#endif  // VELKAN_HTML_TOKENIZER_IMPL_H_
