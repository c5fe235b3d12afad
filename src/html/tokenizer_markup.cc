// The markup declaration, comment and DOCTYPE states.
#include "html/tokenizer_impl.h"

namespace velkan::html {

using tokenizer_internal::IsSpace;
using tokenizer_internal::IsUpper;
using tokenizer_internal::kEof;
using tokenizer_internal::kGt;
using tokenizer_internal::kNul;
using tokenizer_internal::kReplacement;
using tokenizer_internal::kSpace;
using tokenizer_internal::kUpper;

// Runs at least one step, then goes on while no token is ready and state_ is still between the
// first and last comment state. The range test needs these states to stand side by side in the
// enumeration, and a state in the range without a case in CommentStep would leave the loop turning
// with nothing changed.
void Tokenizer::Impl::CommentStates() {
  do CommentStep();
  while (!ready_ && state_ >= kFirstCommentState && state_ <= kLastCommentState);
}

// Dashes that may belong to the closing "-->" are held back: they are consumed but not appended to
// comment_. If they turn out to be text, they are copied from the input just behind pos_, so each
// state relies on exactly which bytes were consumed last.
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
          // Outside foreign content the marker is plain comment text. pos_ is already past its
          // seven bytes, hence the step back: "<![CDATA[x]]>" becomes a comment holding
          // "[CDATA[x]]".
          StartComment();
          comment_.Append(in_ + pos_ - 7, 7);
          state_ = kBogusComment;
        }
      } else {
        // Nothing has been consumed after "<!", so "<!foo>" gives the comment "foo".
        StartComment();
        state_ = kBogusComment;
      }
      return;
    case kBogusComment:
      for (;;) {
        TakeRunAny<'>', '\0'>(&comment_);
        c = Peek();
        // A NUL byte in the input is distinct from kEof: it is replaced and the comment goes on.
        if (c == 0) {
          comment_.AppendDecoded(kReplacement);
          ++pos_;
          continue;
        }
        // At the end of the input there is no byte to step over, but the comment is still emitted
        // with what it has.
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitComment();
      }
    case kCommentStart:
    case kCommentStartDash:
      if (c == '-') {
        ++pos_;
        // The second dash goes straight to the end state, so "<!---->" is an empty comment.
        state_ = state_ == kCommentStart ? kCommentStartDash : kCommentEnd;
      } else if (c == '>') {
        ++pos_;
        state_ = kData;
        EmitComment();
      } else if (c == kEof && state_ == kCommentStartDash) {
        state_ = kData;
        EmitComment();
      } else {
        // The held dash was text after all: "<!---a-->" gives "-a". The byte in c stays unread for
        // kComment, which also deals with the end of the input when it follows "<!--" directly.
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
          // The '<' is text whatever follows, so it is appended now; the less-than states just
          // watch for a nested "<!--".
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
        // After "<!-" one dash is still held, which is what kCommentEndDash expects to find behind
        // pos_. After "<!" nothing is held, so kComment can take over directly.
        state_ = state_ == kCommentLessThanBang ? kComment : kCommentEndDash;
      }
      return;
    case kCommentLessThanBangDashDash:
      // Consumes nothing: the two dashes already lie right before pos_, as kCommentEnd requires.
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
        // A single dash is text: in "a-b" the dash is put back here and 'b' is left for kComment.
        comment_.Append(in_ + pos_ - 1, 1);
        state_ = kComment;
      }
      return;
    // A further dash pushes the oldest held one out into the text, so two stay held: "a--->"
    // closes with the text "a-".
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
        // Both held dashes return to the text, as in "a--b"; the byte in c is not consumed.
        comment_.Append(in_ + pos_ - 2, 2);
        state_ = kComment;
      }
      return;
    case kCommentEndBang:
      // "--!>" closes the comment just as "-->" does, and the held "--!" is left out of its text.
      if (c == '>' || c == kEof) {
        if (c == '>') ++pos_;
        state_ = kData;
        EmitComment();
      } else if (c == '-') {
        // The three held bytes "--!" become text, while the dash in c is consumed and becomes the
        // new held dash. The offset uses pos_ before its increment.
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

// The same kind of loop as CommentStates, over the range of DOCTYPE states.
void Tokenizer::Impl::DoctypeStates() {
  do DoctypeStep();
  while (!ready_ && state_ >= kFirstDoctypeState && state_ <= kLastDoctypeState);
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
      // The space is optional, so "<!doctypehtml>" still gets the name "html".
      if (IsSpace(c)) ++pos_;
      state_ = kBeforeDoctypeName;
      return;
    case kBeforeDoctypeName:
      SkipSpaces();
      c = Peek();
      // The token is started before the test for '>', so that "<!DOCTYPE>" emits a fresh one whose
      // name is still marked missing.
      StartDoctype();
      if (c == kEof || c == '>') {
        if (c == '>') ++pos_;
        state_ = kData;
        return EmitDoctype(true);
      }
      // The first byte of the name is left unread, since it may be an upper case letter or a NUL
      // that kDoctypeName must convert.
      tok_.name_missing = false;
      state_ = kDoctypeName;
      return;
    case kDoctypeName:
      for (;;) {
        // Stops at the bytes that need handling of their own, so "HTML" is lowered letter by
        // letter while a lower case name is taken in one run.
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
          // White space is all that is left here, the run having stopped at nothing else.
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
    // The three states differ in what a quote opens: a public identifier after the PUBLIC keyword,
    // a system identifier after the other two. They also differ at '>': PUBLIC "x" may stand
    // without a system identifier, but a bare keyword forces quirks mode.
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
          // Cleared at the opening quote, so an empty identifier "" stays distinct from a missing
          // one.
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
        // The stop bytes are template arguments, so each kind of quote needs its own call. The
        // other kind of quote is ordinary text inside the identifier.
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
          // A '>' ends the DOCTYPE even inside the quotes, and the unfinished identifier forces
          // quirks mode.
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
      // Unlike the other ways into kBogusDoctype, stray text after the system identifier does not
      // set force_quirks.
      state_ = kBogusDoctype;
      return;
    case kBogusDoctype: {
      // The rest is skipped up to and including '>', or to the end of the input if there is none.
      // False asks for no quirks here; the branches that want them have already set
      // tok_.force_quirks.
      const void* gt = std::memchr(in_ + pos_, '>', size_ - pos_);
      pos_ = gt ? static_cast<const char*>(gt) - in_ + 1 : size_;
      state_ = kData;
      return EmitDoctype(false);
    }
    default:
      return;
  }
}

}  // namespace velkan::html
