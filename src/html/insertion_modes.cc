// The insertion modes other than "in body", in the order the HTML standard
// lists them.
#include <string>

#include "html/elements.h"
#include "html/tree_builder.h"

namespace velkan::html {

namespace {

// An empty view counts as whitespace, so an empty piece of text does not make InTableTextMode
// foster parent its pending text.
bool AllWhitespace(std::string_view s) {
  for (char c : s) {
    if (!IsWhitespace(c)) return false;
  }
  return true;
}

template <typename... Tags>
bool OneOf(Tag tag, Tags... tags) {
  return ((tag == tags) || ...);
}

}  // namespace

// Checks the token type before the tag, because start and end tags carry the same Tag values:
// </tr> does not match a list that holds kTr here, but does in IsEndOneOf.
bool TreeBuilder::IsStartOneOf(std::initializer_list<Tag> tags) const {
  if (tok_->type != TokenType::kStartTag) return false;
  for (Tag t : tags) {
    if (tok_->tag == t) return true;
  }
  return false;
}

bool TreeBuilder::IsEndOneOf(std::initializer_list<Tag> tags) const {
  if (tok_->type != TokenType::kEndTag) return false;
  for (Tag t : tags) {
    if (tok_->tag == t) return true;
  }
  return false;
}

// Makes an element that the page implied but did not write, so it has no attributes, and leaves it
// open as the current node. Callers usually return false afterwards, so that the token that
// implied it is handled inside it.
Node* TreeBuilder::InsertSynthetic(Tag tag) {
  Node* element = NewNode(NodeType::kElement);
  element->tag = tag;
  // The tag must be set first: set_data compares the name with TagName(tag) and, when they are
  // equal, allocates no attribute block.
  element->set_data(TagName(tag), *arena_);
  Place place = AppropriatePlace();
  InsertBefore(place.parent, element, place.before);
  Push(element);
  return element;
}

// Drops the other characters rather than cutting at the first one: "a b c" gives two spaces. Text
// that is whitespace throughout comes back as the same view, without a copy.
std::string_view TreeBuilder::WhitespaceOnly(std::string_view text) {
  if (AllWhitespace(text)) return text;
  std::string kept;
  for (char c : text) {
    if (IsWhitespace(c)) kept.push_back(c);
  }
  // The local string dies on return, so the view handed out has to point into the arena.
  return arena_->CopyString(kept);
}

// Like the other modes, returns true when the token is used up or ignored, and false when it must
// be handled again under the mode_ just set. Empty input shows the chain: EOF falls through here,
// BeforeHtmlMode adds html, BeforeHeadMode adds head, InHeadMode pops it and AfterHeadMode adds
// body, each returning false.
bool TreeBuilder::InitialMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      // A false result means that nothing is left of the token. Otherwise the rest of the text,
      // now without its leading whitespace, goes on to the next mode.
      if (!SkipLeadingWhitespace()) return true;
      break;
    case TokenType::kComment:
      InsertComment(doc_->root());
      return true;
    case TokenType::kDoctype:
      SetDoctype();
      mode_ = &TreeBuilder::BeforeHtmlMode;
      return true;
    default:
      break;
  }
  // Reached by whatever comes before a doctype other than whitespace and comments. BeforeHtmlMode
  // ignores a later doctype, so this choice is not revised there.
  doc_->quirks_mode = QuirksMode::kQuirks;
  mode_ = &TreeBuilder::BeforeHtmlMode;
  return false;
}

bool TreeBuilder::BeforeHtmlMode() {
  switch (tok_->type) {
    case TokenType::kDoctype:
      return true;
    case TokenType::kComment:
      InsertComment(doc_->root());
      return true;
    case TokenType::kCharacter:
      if (!SkipLeadingWhitespace()) return true;
      break;
    case TokenType::kStartTag:
      if (tok_->tag == Tag::kHtml) {
        Node* html = CreateElement(Namespace::kHtml);
        AppendChild(doc_->root(), html);
        Push(html);
        mode_ = &TreeBuilder::BeforeHeadMode;
        return true;
      }
      break;
    case TokenType::kEndTag:
      // These four end tags imply the html element and are handled again later; other end tags are
      // dropped without creating anything.
      if (!IsEndOneOf({Tag::kHead, Tag::kBody, Tag::kHtml, Tag::kBr})) return true;
      break;
    case TokenType::kEof:
      break;
  }
  // Placed directly under the document instead of through InsertSynthetic, as no element is open
  // yet to insert into. The push makes html the bottom of the stack, which AfterBodyMode relies on
  // when it uses open_[0].
  Node* html = NewNode(NodeType::kElement);
  html->tag = Tag::kHtml;
  html->set_data(TagName(Tag::kHtml), *arena_);
  AppendChild(doc_->root(), html);
  Push(html);
  mode_ = &TreeBuilder::BeforeHeadMode;
  return false;
}

bool TreeBuilder::BeforeHeadMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      if (!SkipLeadingWhitespace()) return true;
      break;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      // InBodyMode handles a repeated html tag, but mode_ stays as it is, so the next token comes
      // back to this mode.
      if (tok_->tag == Tag::kHtml) return InBodyMode();
      if (tok_->tag == Tag::kHead) {
        head_ = InsertHtmlElement();
        mode_ = &TreeBuilder::InHeadMode;
        return true;
      }
      break;
    case TokenType::kEndTag:
      if (!IsEndOneOf({Tag::kHead, Tag::kBody, Tag::kHtml, Tag::kBr})) return true;
      break;
    case TokenType::kEof:
      break;
  }
  // head_ is recorded for the implied head as well as for a written one, because AfterHeadMode
  // reopens it for late head content.
  head_ = InsertSynthetic(Tag::kHead);
  mode_ = &TreeBuilder::InHeadMode;
  return false;
}

// Other modes also call this directly for single tokens, with something other than head as the
// current node. They may pass only tokens that return from inside the switch, since falling out of
// it pops the current node as if it were head.
bool TreeBuilder::InHeadMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      if (!InsertLeadingWhitespace()) return true;
      break;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (tok_->tag) {
        case Tag::kHtml:
          return InBodyMode();
        case Tag::kBase:
        case Tag::kBasefont:
        case Tag::kBgsound:
        case Tag::kLink:
        case Tag::kMeta:
          // These elements have no content, so they are closed at once; left open, they would take
          // the following nodes as children.
          InsertHtmlElement();
          Pop();
          return true;
        case Tag::kTitle:
          InsertRawText(Tokenizer::State::kRcdata);
          return true;
        case Tag::kNoscript:
          // Without scripting the content is parsed into elements under InHeadNoscriptMode. With
          // scripting it is kept as one raw text.
          if (!scripting_) {
            InsertHtmlElement();
            mode_ = &TreeBuilder::InHeadNoscriptMode;
            return true;
          }
          InsertRawText(Tokenizer::State::kRawtext);
          return true;
        case Tag::kNoframes:
        case Tag::kStyle:
          InsertRawText(Tokenizer::State::kRawtext);
          return true;
        case Tag::kScript:
          InsertRawText(Tokenizer::State::kScriptData);
          return true;
        case Tag::kTemplate:
          InsertHtmlElement();
          // Opening a template changes three stacks: open elements, formatting markers and
          // template_modes_. The end tag below and EOF in InTemplateMode must undo all three
          // together.
          formatting_.PushMarker();
          frameset_ok_ = false;
          mode_ = &TreeBuilder::InTemplateMode;
          template_modes_.push_back(&TreeBuilder::InTemplateMode);
          return true;
        case Tag::kHead:
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      switch (tok_->tag) {
        case Tag::kHead:
          Pop();
          mode_ = &TreeBuilder::AfterHeadMode;
          return true;
        case Tag::kBody:
        case Tag::kHtml:
        case Tag::kBr:
          break;
        case Tag::kTemplate:
          // A stray </template> is ignored. Without this test it would remove a marker and a
          // template mode that belong to something else.
          if (open_.HasOpen(Tag::kTemplate)) {
            GenerateAllImpliedEndTagsThoroughly();
            PopUntil(Tag::kTemplate);
            formatting_.ClearToLastMarker();
            template_modes_.pop_back();
            // Runs last because the mode to return to depends on the stacks as they are after the
            // template is gone.
            ResetInsertionMode();
          }
          return true;
        default:
          return true;
      }
      break;
    case TokenType::kEof:
      break;
  }
  // Closes head for a token that cannot be in it. For example, <p> pops head here and is then
  // handled by AfterHeadMode, which adds the body.
  Pop();
  mode_ = &TreeBuilder::AfterHeadMode;
  return false;
}

bool TreeBuilder::InHeadNoscriptMode() {
  switch (tok_->type) {
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (tok_->tag) {
        case Tag::kHtml:
          return InBodyMode();
        case Tag::kBasefont:
        case Tag::kBgsound:
        case Tag::kLink:
        case Tag::kMeta:
        case Tag::kNoframes:
        case Tag::kStyle:
          // InHeadMode returns true for each of these tags, and for comments below, so it does not
          // reach its own closing Pop while noscript is the current node.
          return InHeadMode();
        case Tag::kHead:
        case Tag::kNoscript:
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      if (tok_->tag == Tag::kNoscript) {
        Pop();
        mode_ = &TreeBuilder::InHeadMode;
        return true;
      }
      // </br> is the one other end tag that closes noscript and is handled again; the rest are
      // ignored.
      if (tok_->tag != Tag::kBr) return true;
      break;
    case TokenType::kCharacter:
      if (!InsertLeadingWhitespace()) return true;
      break;
    case TokenType::kComment:
      return InHeadMode();
    case TokenType::kEof:
      break;
  }
  // Pops noscript, which makes head the current node again before the token is retried in
  // InHeadMode.
  Pop();
  mode_ = &TreeBuilder::InHeadMode;
  return false;
}

bool TreeBuilder::AfterHeadMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      if (!InsertLeadingWhitespace()) return true;
      break;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (tok_->tag) {
        case Tag::kHtml:
          return InBodyMode();
        case Tag::kBody:
          InsertHtmlElement();
          // Only a written body tag clears the flag. The implied body at the end of this method
          // leaves it as it was.
          frameset_ok_ = false;
          mode_ = &TreeBuilder::InBodyMode;
          return true;
        case Tag::kFrameset:
          InsertHtmlElement();
          mode_ = &TreeBuilder::InFramesetMode;
          return true;
        case Tag::kBase:
        case Tag::kBasefont:
        case Tag::kBgsound:
        case Tag::kLink:
        case Tag::kMeta:
        case Tag::kNoframes:
        case Tag::kScript:
        case Tag::kStyle:
        case Tag::kTemplate:
        case Tag::kTitle: {
          // Head is already closed, so it is put back on the stack for the one call, which makes
          // late elements such as <link> land in head and not between head and body.
          Push(head_);
          bool consumed = InHeadMode();
          // Removes head by identity and not with Pop, because a template just inserted is still
          // open above it and has to stay there.
          RemoveOpen(head_);
          return consumed;
        }
        case Tag::kHead:
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      switch (tok_->tag) {
        case Tag::kTemplate:
          return InHeadMode();
        case Tag::kBody:
        case Tag::kHtml:
        case Tag::kBr:
          break;
        default:
          return true;
      }
      break;
    case TokenType::kEof:
      break;
  }
  InsertSynthetic(Tag::kBody);
  mode_ = &TreeBuilder::InBodyMode;
  return false;
}

// Collects the content of a raw text element and then goes back to original_mode_. InTableTextMode
// uses the same field, but it has read the field back before the tag that starts raw text is
// handled.
bool TreeBuilder::TextMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      InsertCharacters(tok_->data);
      return true;
    case TokenType::kEof:
      // The element was never closed, so EOF closes it and is then passed on to the mode that was
      // interrupted.
      Pop();
      mode_ = original_mode_;
      return false;
    // The tag is not compared, since in its raw text states the tokenizer reports an end tag only
    // when it matches the open element.
    case TokenType::kEndTag:
      Pop();
      mode_ = original_mode_;
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::InTableMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      // Text directly inside these elements is held back until it is known whether it is all
      // whitespace. Elsewhere, such as in a foster parented <b>, it goes straight to the in-body
      // rules.
      if (OneOf(Current()->tag, Tag::kTable, Tag::kTbody, Tag::kTemplate, Tag::kTfoot, Tag::kThead,
                Tag::kTr) &&
          Current()->ns == Namespace::kHtml) {
        pending_table_text_.clear();
        // Saves mode_ and not InTableMode, because InTableBodyMode and InRowMode call this method
        // while they are the current mode. Returning false then hands the same characters to
        // InTableTextMode.
        original_mode_ = mode_;
        mode_ = &TreeBuilder::InTableTextMode;
        return false;
      }
      break;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      switch (tok_->tag) {
        case Tag::kCaption:
          ClearStackBackToTableContext();
          // The marker separates formatting inside the caption from formatting outside it.
          // InCaptionMode clears back to it when the caption closes.
          formatting_.PushMarker();
          InsertHtmlElement();
          mode_ = &TreeBuilder::InCaptionMode;
          return true;
        case Tag::kColgroup:
          ClearStackBackToTableContext();
          InsertHtmlElement();
          mode_ = &TreeBuilder::InColumnGroupMode;
          return true;
        case Tag::kCol:
          ClearStackBackToTableContext();
          // The implied colgroup becomes the current node, and the same <col> is then inserted
          // into it by InColumnGroupMode.
          InsertSynthetic(Tag::kColgroup);
          mode_ = &TreeBuilder::InColumnGroupMode;
          return false;
        case Tag::kTbody:
        case Tag::kTfoot:
        case Tag::kThead:
          ClearStackBackToTableContext();
          InsertHtmlElement();
          mode_ = &TreeBuilder::InTableBodyMode;
          return true;
        case Tag::kTd:
        case Tag::kTh:
        case Tag::kTr:
          ClearStackBackToTableContext();
          // Missing levels are added one mode at a time: for <table><td>, tbody is added here, tr
          // in InTableBodyMode, and td itself in InRowMode.
          InsertSynthetic(Tag::kTbody);
          mode_ = &TreeBuilder::InTableBodyMode;
          return false;
        case Tag::kTable:
          // A table tag directly in a table closes the open one and is handled again, so the two
          // become separate tables and not nested ones. With no table in scope the tag is ignored.
          if (!open_.HasInScope(Tag::kTable, Scope::kTable)) return true;
          PopUntil(Tag::kTable);
          ResetInsertionMode();
          return false;
        case Tag::kStyle:
        case Tag::kScript:
        case Tag::kTemplate:
          return InHeadMode();
        case Tag::kInput: {
          auto type = Attr("type");
          // Only a hidden input may stay inside the table. With another type, or none, both
          // switches are left and the input is foster parented.
          if (!type || !EqualsIgnoreCase(*type, "hidden")) break;
          InsertHtmlElement();
          Pop();
          return true;
        }
        case Tag::kForm:
          if (open_.HasOpen(Tag::kTemplate) || form_ != nullptr) return true;
          form_ = InsertHtmlElement();
          // The form is closed at once and so gets no children here, but form_ keeps pointing to
          // it, which makes a second <form> in the table be ignored.
          Pop();
          return true;
        default:
          break;
      }
      break;
    case TokenType::kEndTag:
      switch (tok_->tag) {
        case Tag::kTable:
          if (!open_.HasInScope(Tag::kTable, Scope::kTable)) return true;
          PopUntil(Tag::kTable);
          ResetInsertionMode();
          return true;
        case Tag::kBody:
        case Tag::kCaption:
        case Tag::kCol:
        case Tag::kColgroup:
        case Tag::kHtml:
        case Tag::kTbody:
        case Tag::kTd:
        case Tag::kTfoot:
        case Tag::kTh:
        case Tag::kThead:
        case Tag::kTr:
          return true;
        case Tag::kTemplate:
          return InHeadMode();
        default:
          break;
      }
      break;
    case TokenType::kEof:
      return InBodyMode();
  }
  return InTableAnythingElse();
}

// Runs the in-body rules with foster parenting on, for content that may not be a child of the
// table. The flag is cleared after the one token, or later insertions would be moved out of their
// place too.
bool TreeBuilder::InTableAnythingElse() {
  foster_parenting_ = true;
  bool consumed = InBodyMode();
  foster_parenting_ = false;
  return consumed;
}

// Gathers runs of character tokens until another token arrives, then inserts them all and returns
// false so that this token is handled by the saved mode.
bool TreeBuilder::InTableTextMode() {
  if (tok_->type == TokenType::kCharacter) {
    std::string_view text = tok_->data;
    while (!text.empty()) {
      // Splits the text at NUL characters and drops them: "a\0b" is stored as "a" and "b", and a
      // leading NUL stores nothing.
      size_t nul = text.find('\0');
      if (nul != 0) pending_table_text_.push_back(text.substr(0, nul));
      if (nul == std::string_view::npos) break;
      text.remove_prefix(nul + 1);
    }
    return true;
  }
  bool whitespace = true;
  // The decision covers all pieces together. With " " and "x" pending, the space is foster
  // parented along with the letter, which keeps the text in one place and in order.
  for (std::string_view piece : pending_table_text_)
    whitespace = whitespace && AllWhitespace(piece);
  if (whitespace) {
    for (std::string_view piece : pending_table_text_) InsertCharacters(piece);
  } else {
    // Reprocess the text as "anything else" in table: foster parented
    // by the in-body rules.
    Token* saved = tok_;
    // InBodyCharacters reads its text from tok_, so tok_ points to a local token for the loop. It
    // must be restored before returning, both because the local dies and because the saved token
    // is still to be handled.
    Token piece_token;
    piece_token.type = TokenType::kCharacter;
    tok_ = &piece_token;
    foster_parenting_ = true;
    for (std::string_view piece : pending_table_text_) {
      tok_->data = piece;
      InBodyCharacters();
    }
    foster_parenting_ = false;
    tok_ = saved;
  }
  // Emptied before leaving so that no text is inserted twice.
  pending_table_text_.clear();
  mode_ = original_mode_;
  return false;
}

// The caption's own end tag is used up, while table parts and </table> first close the caption and
// are then handled again in InTableMode. The result is therefore `closes`.
bool TreeBuilder::InCaptionMode() {
  bool closes = IsEnd(Tag::kCaption);
  bool closes_and_reprocesses =
      IsStartOneOf({Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kTbody, Tag::kTd, Tag::kTfoot,
                    Tag::kTh, Tag::kThead, Tag::kTr}) ||
      IsEnd(Tag::kTable);
  if (closes || closes_and_reprocesses) {
    // Without a caption in table scope there is nothing to close, and popping until one is found
    // would empty the wrong elements.
    if (!open_.HasInScope(Tag::kCaption, Scope::kTable)) return true;
    GenerateImpliedEndTags();
    PopUntil(Tag::kCaption);
    formatting_.ClearToLastMarker();
    mode_ = &TreeBuilder::InTableMode;
    return closes;
  }
  if (IsEndOneOf({Tag::kBody, Tag::kCol, Tag::kColgroup, Tag::kHtml, Tag::kTbody, Tag::kTd,
                  Tag::kTfoot, Tag::kTh, Tag::kThead, Tag::kTr})) {
    return true;
  }
  return InBodyMode();
}

bool TreeBuilder::InColumnGroupMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      if (!InsertLeadingWhitespace()) return true;
      break;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (tok_->tag == Tag::kHtml) return InBodyMode();
      if (tok_->tag == Tag::kCol) {
        InsertHtmlElement();
        Pop();
        return true;
      }
      if (tok_->tag == Tag::kTemplate) return InHeadMode();
      break;
    case TokenType::kEndTag:
      if (tok_->tag == Tag::kColgroup) {
        // The current node can be something else: <template><col> enters this mode through
        // InTemplateMode without a colgroup.
        if (!Current()->IsHtml(Tag::kColgroup)) return true;
        Pop();
        mode_ = &TreeBuilder::InTableMode;
        return true;
      }
      if (tok_->tag == Tag::kCol) return true;
      if (tok_->tag == Tag::kTemplate) return InHeadMode();
      break;
    case TokenType::kEof:
      return InBodyMode();
  }
  // The same case for other tokens: with no colgroup to close, they are dropped and the mode
  // stays.
  if (!Current()->IsHtml(Tag::kColgroup)) return true;
  Pop();
  mode_ = &TreeBuilder::InTableMode;
  return false;
}

bool TreeBuilder::InTableBodyMode() {
  if (IsStart(Tag::kTr)) {
    ClearStackBackToTableBodyContext();
    InsertHtmlElement();
    mode_ = &TreeBuilder::InRowMode;
    return true;
  }
  if (IsStartOneOf({Tag::kTh, Tag::kTd})) {
    ClearStackBackToTableBodyContext();
    // The cell needs a row, so one is implied and the cell is handled again in InRowMode.
    InsertSynthetic(Tag::kTr);
    mode_ = &TreeBuilder::InRowMode;
    return false;
  }
  if (IsEndOneOf({Tag::kTbody, Tag::kTfoot, Tag::kThead})) {
    // Tests the section that the tag names, so </tfoot> inside a tbody is ignored and does not
    // close the tbody.
    if (!open_.HasInScope(tok_->tag, Scope::kTable)) return true;
    ClearStackBackToTableBodyContext();
    Pop();
    mode_ = &TreeBuilder::InTableMode;
    return true;
  }
  if (IsStartOneOf(
          {Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kTbody, Tag::kTfoot, Tag::kThead}) ||
      IsEnd(Tag::kTable)) {
    // Any of the three kinds of section will do, as the token ends whichever is open. A <tbody>
    // inside a thead pops the thead here, then opens its own section in InTableMode.
    if (!open_.HasInScope(Tag::kTbody, Scope::kTable) &&
        !open_.HasInScope(Tag::kThead, Scope::kTable) &&
        !open_.HasInScope(Tag::kTfoot, Scope::kTable)) {
      return true;
    }
    ClearStackBackToTableBodyContext();
    Pop();
    mode_ = &TreeBuilder::InTableMode;
    return false;
  }
  if (IsEndOneOf({Tag::kBody, Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kHtml, Tag::kTd,
                  Tag::kTh, Tag::kTr})) {
    return true;
  }
  // mode_ stays on the table body, so after InTableMode has handled this token the next one comes
  // back here.
  return InTableMode();
}

bool TreeBuilder::InRowMode() {
  if (IsStartOneOf({Tag::kTh, Tag::kTd})) {
    ClearStackBackToTableRowContext();
    InsertHtmlElement();
    mode_ = &TreeBuilder::InCellMode;
    // Keeps formatting opened in the cell from reaching the next one. InCellMode clears back to
    // this marker on the end tag.
    formatting_.PushMarker();
    return true;
  }
  bool row_end = IsEnd(Tag::kTr);
  bool ends_row = IsStartOneOf({Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kTbody, Tag::kTfoot,
                                Tag::kThead, Tag::kTr}) ||
                  IsEnd(Tag::kTable);
  bool body_end = IsEndOneOf({Tag::kTbody, Tag::kTfoot, Tag::kThead});
  if (row_end || ends_row || body_end) {
    // Checked before the row is touched: an end tag for a section that is not open must leave the
    // row open as well.
    if (body_end && !open_.HasInScope(tok_->tag, Scope::kTable)) return true;
    if (!open_.HasInScope(Tag::kTr, Scope::kTable)) return true;
    ClearStackBackToTableRowContext();
    Pop();
    mode_ = &TreeBuilder::InTableBodyMode;
    // Only </tr> is finished here. </table> pops the row, then the section in InTableBodyMode, and
    // finally the table in InTableMode, which uses the token up.
    return row_end;
  }
  if (IsEndOneOf(
          {Tag::kBody, Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kHtml, Tag::kTd, Tag::kTh})) {
    return true;
  }
  return InTableMode();
}

bool TreeBuilder::InCellMode() {
  if (IsEndOneOf({Tag::kTd, Tag::kTh})) {
    // The end tag has to name the open kind of cell: </th> in a td is ignored and the cell stays
    // open.
    if (!open_.HasInScope(tok_->tag, Scope::kTable)) return true;
    GenerateImpliedEndTags();
    PopUntil(tok_->tag);
    formatting_.ClearToLastMarker();
    mode_ = &TreeBuilder::InRowMode;
    return true;
  }
  if (IsStartOneOf({Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kTbody, Tag::kTd, Tag::kTfoot,
                    Tag::kTh, Tag::kThead, Tag::kTr})) {
    if (!open_.HasInScope(Tag::kTd, Scope::kTable) && !open_.HasInScope(Tag::kTh, Scope::kTable)) {
      return true;
    }
    // The new cell, row or section is not a child of this cell, so the cell is closed first and
    // the token is handled again outside it.
    CloseCell();
    return false;
  }
  if (IsEndOneOf({Tag::kBody, Tag::kCaption, Tag::kCol, Tag::kColgroup, Tag::kHtml})) return true;
  if (IsEndOneOf({Tag::kTable, Tag::kTbody, Tag::kTfoot, Tag::kThead, Tag::kTr})) {
    // </tbody> in a row of a thead finds no tbody in scope and leaves the cell open.
    if (!open_.HasInScope(tok_->tag, Scope::kTable)) return true;
    CloseCell();
    return false;
  }
  return InBodyMode();
}

// Picks the mode for a template's content from the first start tag that is not head content, since
// the template may hold any fragment, such as bare table rows.
bool TreeBuilder::InTemplateMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
    case TokenType::kComment:
    case TokenType::kDoctype:
      return InBodyMode();
    case TokenType::kStartTag: {
      // Tags without a case below, such as <div>, make the content ordinary body content.
      Mode next = &TreeBuilder::InBodyMode;
      switch (tok_->tag) {
        case Tag::kBase:
        case Tag::kBasefont:
        case Tag::kBgsound:
        case Tag::kLink:
        case Tag::kMeta:
        case Tag::kNoframes:
        case Tag::kScript:
        case Tag::kStyle:
        case Tag::kTemplate:
        case Tag::kTitle:
          return InHeadMode();
        case Tag::kCaption:
        case Tag::kColgroup:
        case Tag::kTbody:
        case Tag::kTfoot:
        case Tag::kThead:
          next = &TreeBuilder::InTableMode;
          break;
        case Tag::kCol:
          next = &TreeBuilder::InColumnGroupMode;
          break;
        case Tag::kTr:
          next = &TreeBuilder::InTableBodyMode;
          break;
        case Tag::kTd:
        case Tag::kTh:
          next = &TreeBuilder::InRowMode;
          break;
        default:
          break;
      }
      // The top of template_modes_ and mode_ change together, so that a later reset of the
      // insertion mode finds this choice. With <template><td> both become InRowMode, which inserts
      // the td without an implied tr or tbody.
      template_modes_.back() = next;
      mode_ = next;
      return false;
    }
    case TokenType::kEndTag:
      if (tok_->tag == Tag::kTemplate) return InHeadMode();
      return true;
    case TokenType::kEof:
      // EOF closes one template per pass and is then handled again, so nested templates are
      // unwound from the inside out. With none left, the token is used up.
      if (!open_.HasOpen(Tag::kTemplate)) return true;
      PopUntil(Tag::kTemplate);
      formatting_.ClearToLastMarker();
      template_modes_.pop_back();
      ResetInsertionMode();
      return false;
  }
  return true;
}

bool TreeBuilder::AfterBodyMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      // Mixed text is not split: all of it goes to InBodyMode after the switch back, so leading
      // whitespace ends up in the body either way.
      if (AllWhitespace(tok_->data)) return InBodyMode();
      break;
    case TokenType::kComment:
      // A comment after </body> becomes a child of the html element, at the bottom of the stack,
      // and not of the body.
      InsertComment(open_[0]);
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      if (tok_->tag == Tag::kHtml) return InBodyMode();
      break;
    case TokenType::kEndTag:
      if (tok_->tag == Tag::kHtml) {
        // When parsing a fragment, context_ is set and the mode stays here.
        if (context_ == nullptr) mode_ = &TreeBuilder::AfterAfterBodyMode;
        return true;
      }
      break;
    case TokenType::kEof:
      return true;
  }
  // The body was not popped in this mode, so late content continues inside it.
  mode_ = &TreeBuilder::InBodyMode;
  return false;
}

bool TreeBuilder::InFramesetMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      InsertCharacters(WhitespaceOnly(tok_->data));
      return true;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kStartTag:
      switch (tok_->tag) {
        case Tag::kHtml:
          return InBodyMode();
        case Tag::kFrameset:
          InsertHtmlElement();
          return true;
        case Tag::kFrame:
          InsertHtmlElement();
          Pop();
          return true;
        case Tag::kNoframes:
          return InHeadMode();
        default:
          return true;
      }
    case TokenType::kEndTag:
      // The size test keeps the html element on the stack when </frameset> arrives with no
      // frameset open.
      if (tok_->tag == Tag::kFrameset && open_.size() > 1) {
        Pop();
        // With nested framesets the outer one is now the current node, and the mode changes only
        // when the outermost has closed.
        if (context_ == nullptr && !Current()->IsHtml(Tag::kFrameset)) {
          mode_ = &TreeBuilder::AfterFramesetMode;
        }
      }
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::AfterFramesetMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      InsertCharacters(WhitespaceOnly(tok_->data));
      return true;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kStartTag:
      if (tok_->tag == Tag::kHtml) return InBodyMode();
      if (tok_->tag == Tag::kNoframes) return InHeadMode();
      return true;
    case TokenType::kEndTag:
      if (tok_->tag == Tag::kHtml) mode_ = &TreeBuilder::AfterAfterFramesetMode;
      return true;
    default:
      return true;
  }
}

bool TreeBuilder::AfterAfterBodyMode() {
  switch (tok_->type) {
    case TokenType::kComment:
      // Comments after </html> are attached to the document itself, next to the html element.
      InsertComment(doc_->root());
      return true;
    case TokenType::kDoctype:
      return InBodyMode();
    case TokenType::kCharacter:
      if (AllWhitespace(tok_->data)) return InBodyMode();
      break;
    case TokenType::kStartTag:
      if (tok_->tag == Tag::kHtml) return InBodyMode();
      break;
    case TokenType::kEof:
      return true;
    default:
      break;
  }
  mode_ = &TreeBuilder::InBodyMode;
  return false;
}

bool TreeBuilder::AfterAfterFramesetMode() {
  switch (tok_->type) {
    case TokenType::kComment:
      InsertComment(doc_->root());
      return true;
    case TokenType::kDoctype:
      return InBodyMode();
    case TokenType::kCharacter:
      // The token itself is changed, so InBodyMode sees only the whitespace: "a b" becomes a
      // single space. Text without whitespace becomes empty and stops here.
      tok_->data = WhitespaceOnly(tok_->data);
      return tok_->data.empty() || InBodyMode();
    case TokenType::kStartTag:
      if (tok_->tag == Tag::kHtml) return InBodyMode();
      if (tok_->tag == Tag::kNoframes) return InHeadMode();
      return true;
    default:
      return true;
  }
}

}  // namespace velkan::html
