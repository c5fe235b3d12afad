// The states for the end of RCDATA, RAWTEXT and script data, and the
// script data escape states.
#include "html/tokenizer_impl.h"

namespace velkan::html {

using tokenizer_internal::IsAlpha;
using tokenizer_internal::IsSpace;
using tokenizer_internal::kEof;
using tokenizer_internal::kReplacement;
using tokenizer_internal::Lower;

// The less-than sign state falls through the end tag open state into the
// end tag name state, the usual way to the end of a script or a title.
void Tokenizer::Impl::TextEndTagStates() {
  int c;
  switch (state_) {
    case kTextLessThan:
      // The '<' is already consumed and lies right behind pos_. Without a slash it is emitted as a
      // character, and text_state_ says which kind of text to go back to.
      if (Peek() != '/') {
        EmitInput(1, 1);
        state_ = text_state_;
        return;
      }
      ++pos_;
      state_ = kTextEndTagOpen;
      [[fallthrough]];
    case kTextEndTagOpen:
      if (!IsAlpha(Peek())) {
        EmitInput(2, 2);
        state_ = text_state_;
        return;
      }
      // Started before the name is read, so that the letters go into a fresh tag_name_.
      StartTag(TokenType::kEndTag);
      state_ = kTextEndTagName;
      [[fallthrough]];
    case kTextEndTagName: {
      while (IsAlpha(c = Peek())) AppendLowered(&tag_name_);
      // A name that does not fit the open element is text, so "</b>" inside a title does not end
      // it. The byte after the name must also end it: "</titlex" fails here.
      if ((IsSpace(c) || c == '/' || c == '>') && AppropriateEndTag()) {
        ++pos_;
        if (c == '>') {
          state_ = kData;
          return EmitTag();
        }
        // An end tag may carry attributes or a slash, which the ordinary tag states then read.
        state_ = c == '/' ? kSelfClosingStartTag : kBeforeAttributeName;
        return;
      }
      // Not an end tag after all: "</" and the name, as they stand in the
      // input (the lowered name has the same length), are characters.
      size_t n = 2 + tag_name_.view().size();
      EmitInput(n, n);
      state_ = text_state_;
      return;
    }
    default:
      return;
  }
}

// Loops while the state is in the script range; an end tag attempt hands control to the text end
// tag states through state_ instead.
void Tokenizer::Impl::ScriptStates() {
  do ScriptStep();
  while (!ready_ && state_ >= kFirstScriptState && state_ <= kLastScriptState);
}

[[gnu::always_inline]] inline void Tokenizer::Impl::ScriptStep() {
  int c = Peek();
  switch (state_) {
    case kScriptDataLessThan:
      if (c == '/') {
        ++pos_;
        // Must be set before the end tag states run, since they return to text_state_ when the
        // "</" proves to be text.
        text_state_ = kScriptData;
        state_ = kTextEndTagOpen;
        return TextEndTagStates();  // most often the end of the script
      } else if (c == '!') {
        ++pos_;
        EmitInput(2, 2);
        state_ = kScriptDataEscapeStart;
      } else {
        EmitInput(1, 1);
        state_ = kScriptData;
      }
      return;
    // Two dashes right after "<!" are needed to enter the escaped text. At anything else the
    // script goes on as plain data, with the byte unread.
    case kScriptDataEscapeStart:
    case kScriptDataEscapeStartDash:
      if (c == '-') {
        EmitCurrent();
        // The second dash leads to the dash-dash state, not the plain escaped one, so that "<!-->"
        // leaves the escape at once.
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
      // Further dashes keep the dash-dash state, so "--->" ends the escape as "-->" does.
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
        // A failed end tag has to come back to the escaped text, not to plain script data.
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
        // Going in, "script" starts the double escape and another name does not; coming out,
        // "script" ends it and another name does not. For "</script>" the name matches but start
        // is false, so the result is kScriptDataEscaped. The name was lowered, so "<SCRIPT>"
        // counts too.
        state_ = (temp_ == "script") == start ? kScriptDataDoubleEscaped : kScriptDataEscaped;
      } else {
        // The name ran on into some other byte, as in "<script1", so the state is the one from
        // before the '<'.
        state_ = start ? kScriptDataEscaped : kScriptDataDoubleEscaped;
      }
      return;
    }
    case kScriptDataDoubleEscapedLessThan:
      // The '<' was emitted on the way in, so just the slash is emitted here. Any other byte is
      // left for the double escaped state.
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

}  // namespace velkan::html
