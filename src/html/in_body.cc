// The "in body" insertion mode and the adoption agency algorithm.
#include <algorithm>

#include "html/elements.h"
#include "html/tree_builder.h"

namespace velkan::html {

namespace {

// The index of the first NUL in `text`, or npos. Most texts between tags
// are short, where a plain loop beats the library call.
size_t FindNul(std::string_view text) {
  if (text.size() > 32) return text.find('\0');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return i;
  }
  return std::string_view::npos;
}

}  // namespace

// Returns false when the token must be processed again, after mode_ or the token itself was
// changed: </html> switches the mode first, <image> is renamed first.
bool TreeBuilder::InBodyMode() {
  switch (tok_->type) {
    case TokenType::kCharacter:
      InBodyCharacters();
      return true;
    case TokenType::kComment:
      InsertComment();
      return true;
    case TokenType::kDoctype:
      return true;
    case TokenType::kStartTag:
      return InBodyStartTag();
    case TokenType::kEndTag:
      return InBodyEndTag();
    case TokenType::kEof:
      return InBodyEof();
  }
  return true;
}

// Inserts the text in pieces between NULs, which are dropped: "a\0b" inserts "a" and then "b". A
// token of NULs alone neither reopens formatting elements nor touches frameset_ok_.
void TreeBuilder::InBodyCharacters() {
  std::string_view text = tok_->data;
  while (!text.empty()) {
    size_t nul = FindNul(text);
    std::string_view piece = text.substr(0, nul);
    if (!piece.empty()) {
      // Must come before the insertion, so that the text lands inside the reopened elements: in
      // <p><b>x</p>y the y goes into a new b.
      ReconstructFormatting();
      InsertCharacters(piece);
      // The flag in the loop condition ends the scan at the first character that is not white
      // space, and skips it for later text once the flag is down.
      for (size_t i = 0; frameset_ok_ && i < piece.size(); ++i) {
        if (!IsWhitespace(piece[i])) frameset_ok_ = false;
      }
    }
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
}

bool TreeBuilder::InBodyEof() {
  if (!template_modes_.empty()) return InTemplateMode();
  return true;
}

// Cases for blocks first close an open p; cases for inline content first reconstruct the
// formatting elements. Both must precede the insertion, because they change the current node that
// receives the element. A case that breaks ends in the general insertion at the bottom.
bool TreeBuilder::InBodyStartTag() {
  switch (tok_->tag) {
    case Tag::kHtml:
      if (!open_.HasOpen(Tag::kTemplate)) AddMissingAttributes(open_[0]);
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
    case Tag::kTitle:
      return InHeadMode();
    case Tag::kBody:
      // Index 0 holds html, so a body can only be at index 1. It may be absent, hence the size
      // test before the access.
      if (open_.size() < 2 || !open_[1]->IsHtml(Tag::kBody) || open_.HasOpen(Tag::kTemplate))
        return true;
      frameset_ok_ = false;
      AddMissingAttributes(open_[1]);
      return true;
    case Tag::kFrameset:
      // A frameset may replace the body as long as nothing has cleared frameset_ok_, which visible
      // text and many start tags do.
      if (open_.size() < 2 || !open_[1]->IsHtml(Tag::kBody) || !frameset_ok_) return true;
      // The body is detached while the stack still holds it. Popping down to html then makes html
      // the parent of the frameset.
      Detach(open_[1]);
      while (open_.size() > 1) Pop();
      InsertHtmlElement();
      mode_ = &TreeBuilder::InFramesetMode;
      return true;
    case Tag::kAddress:
    case Tag::kArticle:
    case Tag::kAside:
    case Tag::kBlockquote:
    case Tag::kCenter:
    case Tag::kDetails:
    case Tag::kDialog:
    case Tag::kDir:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kFieldset:
    case Tag::kFigcaption:
    case Tag::kFigure:
    case Tag::kFooter:
    case Tag::kHeader:
    case Tag::kHgroup:
    case Tag::kMain:
    case Tag::kMenu:
    case Tag::kNav:
    case Tag::kOl:
    case Tag::kP:
    case Tag::kSearch:
    case Tag::kSection:
    case Tag::kSummary:
    case Tag::kUl:
      // In <p>a<div> the div becomes a sibling of the p. Button scope ends at a button, so in
      // <p><button><div> the p stays open.
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement();
      return true;
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      // Looks at the current node alone: <h1><h2> gives siblings, but <h1><span><h2> nests.
      if (Current()->ns == Namespace::kHtml && IsHeadingTag(Current()->tag)) Pop();
      InsertHtmlElement();
      return true;
    case Tag::kPre:
    case Tag::kListing:
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement();
      skip_newline_ = true;
      frameset_ok_ = false;
      return true;
    case Tag::kForm:
      // form_ remembers the open form, and a second form tag is ignored while it is set. Forms
      // inside a template neither obey nor set it.
      if (form_ != nullptr && !open_.HasOpen(Tag::kTemplate)) return true;
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      {
        Node* form = InsertHtmlElement();
        if (!open_.HasOpen(Tag::kTemplate)) form_ = form;
      }
      return true;
    case Tag::kLi:
    case Tag::kDd:
    case Tag::kDt: {
      frameset_ok_ = false;
      // The walk down the stack passes everything but special elements
      // other than address, div and p; it closes the first of those if
      // that is an li (for li) or a dd or dt (for dd and dt).
      Index top = open_.TopIndexOfSpecialButAddressDivP();
      Tag closes = Tag::kUnknown;
      if (top != kNotFound) {
        const Node* stop = open_[top];
        if (tok_->tag == Tag::kLi ? stop->IsHtml(Tag::kLi)
                                  : stop->IsHtml(Tag::kDd) || stop->IsHtml(Tag::kDt)) {
          closes = stop->tag;
        }
      }
      // In <li><p>a<li> the walk passes the p and stops at the li; the implied end tags close the
      // p but spare the li, which PopUntil removes. In <li><ul><li> the walk stops at the ul, so
      // nothing closes and the lists nest.
      if (closes != Tag::kUnknown) {
        GenerateImpliedEndTags(closes);
        PopUntil(closes);
      }
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement();
      return true;
    }
    case Tag::kPlaintext:
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      InsertHtmlElement();
      tokenizer_->SetState(Tokenizer::State::kPlaintext);
      return true;
    case Tag::kButton:
      if (open_.HasInScope(Tag::kButton, Scope::kDefault)) {
        GenerateImpliedEndTags();
        PopUntil(Tag::kButton);
      }
      ReconstructFormatting();
      InsertHtmlElement();
      frameset_ok_ = false;
      return true;
    case Tag::kA: {
      Index i = formatting_.LastAfterMarker(Tag::kA, TagName(Tag::kA));
      if (i != kNotFound) {
        // The pointer is taken before the adoption agency runs, since that can shift or remove
        // entries and make the index stale.
        Node* a = formatting_[i];
        AdoptionAgency();
        // The agency returns early, leaving both lists as they were, when the element is open but
        // not in scope. These two calls make sure that the old a is gone in that case too.
        formatting_.Remove(a);
        RemoveOpen(a);
      }
      ReconstructFormatting();
      formatting_.Push(InsertHtmlElement());
      return true;
    }
    case Tag::kB:
    case Tag::kBig:
    case Tag::kCode:
    case Tag::kEm:
    case Tag::kFont:
    case Tag::kI:
    case Tag::kS:
    case Tag::kSmall:
    case Tag::kStrike:
    case Tag::kStrong:
    case Tag::kTt:
    case Tag::kU:
      ReconstructFormatting();
      formatting_.Push(InsertHtmlElement());
      return true;
    case Tag::kNobr:
      // Reconstruction comes first because it may reopen a nobr, which the scope test then has to
      // see. The agency can close other formatting elements, so a second reconstruction follows
      // it.
      ReconstructFormatting();
      if (open_.HasInScope(Tag::kNobr, Scope::kDefault)) {
        AdoptionAgency();
        ReconstructFormatting();
      }
      formatting_.Push(InsertHtmlElement());
      return true;
    case Tag::kApplet:
    case Tag::kMarquee:
    case Tag::kObject:
      ReconstructFormatting();
      InsertHtmlElement();
      // The marker keeps searches for formatting elements inside this element from reaching those
      // outside. The matching end tag clears the list back to it.
      formatting_.PushMarker();
      frameset_ok_ = false;
      return true;
    case Tag::kTable:
      // In quirks mode the p stays open and the table goes inside it.
      if (doc_->quirks_mode != QuirksMode::kQuirks && open_.HasInScope(Tag::kP, Scope::kButton)) {
        ClosePElement();
      }
      InsertHtmlElement();
      frameset_ok_ = false;
      mode_ = &TreeBuilder::InTableMode;
      return true;
    case Tag::kArea:
    case Tag::kBr:
    case Tag::kEmbed:
    case Tag::kImg:
    case Tag::kKeygen:
    case Tag::kWbr:
      ReconstructFormatting();
      InsertHtmlElement();
      // These elements have no content, so they leave the stack at once and what follows becomes
      // their sibling.
      Pop();
      frameset_ok_ = false;
      return true;
    case Tag::kInput: {
      if (context_ != nullptr && context_->IsHtml(Tag::kSelect)) return true;
      if (open_.HasInScope(Tag::kSelect, Scope::kDefault)) PopUntil(Tag::kSelect);
      ReconstructFormatting();
      InsertHtmlElement();
      Pop();
      auto type = Attr("type");
      // A hidden input shows nothing, so it does not rule out a later frameset. An input without a
      // type does.
      if (!type || !EqualsIgnoreCase(*type, "hidden")) frameset_ok_ = false;
      return true;
    }
    case Tag::kParam:
    case Tag::kSource:
    case Tag::kTrack:
      InsertHtmlElement();
      Pop();
      return true;
    case Tag::kHr:
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      if (open_.HasInScope(Tag::kSelect, Scope::kDefault)) GenerateImpliedEndTags();
      InsertHtmlElement();
      Pop();
      frameset_ok_ = false;
      return true;
    case Tag::kImage:
      // Both the tag and the name have to change, as lookups may use either. Returning false then
      // runs the token through the img case.
      tok_->tag = Tag::kImg;
      tok_->data = TagName(Tag::kImg);
      return false;
    case Tag::kTextarea:
      InsertHtmlElement();
      skip_newline_ = true;
      tokenizer_->SetState(Tokenizer::State::kRcdata);
      // The mode has to be saved before it is overwritten below, so that parsing can resume in it
      // after the text.
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = &TreeBuilder::TextMode;
      return true;
    case Tag::kXmp:
      if (open_.HasInScope(Tag::kP, Scope::kButton)) ClosePElement();
      ReconstructFormatting();
      frameset_ok_ = false;
      InsertRawText(Tokenizer::State::kRawtext);
      return true;
    case Tag::kIframe:
      frameset_ok_ = false;
      InsertRawText(Tokenizer::State::kRawtext);
      return true;
    case Tag::kNoembed:
      InsertRawText(Tokenizer::State::kRawtext);
      return true;
    case Tag::kNoscript:
      // Without scripting, noscript is an ordinary element whose content is parsed as markup.
      if (!scripting_) break;
      InsertRawText(Tokenizer::State::kRawtext);
      return true;
    case Tag::kSelect:
      if (context_ != nullptr && context_->IsHtml(Tag::kSelect)) return true;
      // A select start tag inside an open select acts as its end tag and creates no element.
      if (open_.HasInScope(Tag::kSelect, Scope::kDefault)) {
        PopUntil(Tag::kSelect);
        return true;
      }
      ReconstructFormatting();
      InsertHtmlElement();
      frameset_ok_ = false;
      return true;
    case Tag::kOptgroup:
    case Tag::kOption:
      if (open_.HasInScope(Tag::kSelect, Scope::kDefault)) {
        // A new option closes an open option but stays in its optgroup: in
        // <optgroup><option>A<option>B both options share the group. A new optgroup spares
        // neither.
        GenerateImpliedEndTags(tok_->tag == Tag::kOption ? Tag::kOptgroup : Tag::kUnknown);
      } else if (Current()->IsHtml(Tag::kOption)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement();
      return true;
    case Tag::kRb:
    case Tag::kRtc:
      if (open_.HasInScope(Tag::kRuby, Scope::kDefault)) GenerateImpliedEndTags();
      InsertHtmlElement();
      return true;
    case Tag::kRp:
    case Tag::kRt:
      // An open rtc is spared, so that rt and rp can be its children, while rb and rtc above close
      // it.
      if (open_.HasInScope(Tag::kRuby, Scope::kDefault)) GenerateImpliedEndTags(Tag::kRtc);
      InsertHtmlElement();
      return true;
    case Tag::kMath:
    case Tag::kSvg:
      ReconstructFormatting();
      InsertElement(tok_->tag == Tag::kMath ? Namespace::kMathMl : Namespace::kSvg);
      // Without this, content after <svg/> would be parsed as foreign.
      if (tok_->self_closing) Pop();
      return true;
    case Tag::kCaption:
    case Tag::kCol:
    case Tag::kColgroup:
    case Tag::kFrame:
    case Tag::kHead:
    case Tag::kTbody:
    case Tag::kTd:
    case Tag::kTfoot:
    case Tag::kTh:
    case Tag::kThead:
    case Tag::kTr:
      // These tags mean nothing outside their own context and are dropped, but their content is
      // not: <td>x in a body leaves the text x.
      return true;
    default:
      break;
  }
  ReconstructFormatting();
  InsertHtmlElement();
  return true;
}

// Most cases share one pattern: ignore the tag if its element is not in scope, close elements with
// implied end tags, then pop through the target. The scope test must come first, since PopUntil
// relies on there being a match.
bool TreeBuilder::InBodyEndTag() {
  switch (tok_->tag) {
    case Tag::kTemplate:
      return InHeadMode();
    case Tag::kBody:
      // The body stays on the stack; only the mode changes.
      if (open_.HasInScope(Tag::kBody, Scope::kDefault)) mode_ = &TreeBuilder::AfterBodyMode;
      return true;
    case Tag::kHtml:
      // Without a body in scope the mode does not change, so the token must count as used;
      // returning false would bring it straight back here.
      if (!open_.HasInScope(Tag::kBody, Scope::kDefault)) return true;
      mode_ = &TreeBuilder::AfterBodyMode;
      return false;
    case Tag::kAddress:
    case Tag::kArticle:
    case Tag::kAside:
    case Tag::kBlockquote:
    case Tag::kButton:
    case Tag::kCenter:
    case Tag::kDetails:
    case Tag::kDialog:
    case Tag::kDir:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kFieldset:
    case Tag::kFigcaption:
    case Tag::kFigure:
    case Tag::kFooter:
    case Tag::kHeader:
    case Tag::kHgroup:
    case Tag::kListing:
    case Tag::kMain:
    case Tag::kMenu:
    case Tag::kNav:
    case Tag::kOl:
    case Tag::kPre:
    case Tag::kSearch:
    case Tag::kSection:
    case Tag::kSelect:
    case Tag::kSummary:
    case Tag::kUl:
      if (!open_.HasInScope(tok_->tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(tok_->tag);
      return true;
    case Tag::kForm:
      if (!open_.HasOpen(Tag::kTemplate)) {
        Node* form = form_;
        // Cleared before the scope test, so even an end tag that is otherwise ignored allows a new
        // form to start.
        form_ = nullptr;
        if (form == nullptr || !open_.HasInScope(form)) return true;
        GenerateImpliedEndTags();
        // Takes out the form alone and leaves elements opened inside it: after <form><div></form>x
        // the div is still open and receives the x.
        RemoveOpen(form);
        return true;
      }
      if (!open_.HasInScope(Tag::kForm, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(Tag::kForm);
      return true;
    case Tag::kP:
      // A </p> with no p to close yields an empty p element, and gives ClosePElement one to work
      // on.
      if (!open_.HasInScope(Tag::kP, Scope::kButton)) InsertSynthetic(Tag::kP);
      ClosePElement();
      return true;
    case Tag::kLi:
      if (!open_.HasInScope(Tag::kLi, Scope::kListItem)) return true;
      GenerateImpliedEndTags(Tag::kLi);
      PopUntil(Tag::kLi);
      return true;
    case Tag::kDd:
    case Tag::kDt:
      if (!open_.HasInScope(tok_->tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags(tok_->tag);
      PopUntil(tok_->tag);
      return true;
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
      // Heading levels need not match: </h2> closes an open h1.
      if (!open_.HasHeadingInScope()) return true;
      GenerateImpliedEndTags();
      PopUntilHeading();
      return true;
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
      AdoptionAgency();
      return true;
    case Tag::kApplet:
    case Tag::kMarquee:
    case Tag::kObject:
      if (!open_.HasInScope(tok_->tag, Scope::kDefault)) return true;
      GenerateImpliedEndTags();
      PopUntil(tok_->tag);
      formatting_.ClearToLastMarker();
      return true;
    case Tag::kBr:
      // </br> is treated as <br>. The token becomes a start tag without attributes before the
      // element is made from it.
      tok_->type = TokenType::kStartTag;
      tok_->attrs.clear();
      ReconstructFormatting();
      InsertHtmlElement();
      Pop();
      frameset_ok_ = false;
      return true;
    default:
      AnyOtherEndTag();
      return true;
  }
}

void TreeBuilder::AnyOtherEndTag() {
  // The topmost open element of that name closes unless a special element
  // lies above it (then the tag is ignored). Mostly it is the current node.
  if (IsHtmlNamed(Current(), tok_->tag, tok_->data)) {
    Pop();
    return;
  }
  Index target = open_.TopIndexOf(tok_->tag, tok_->data);
  // With html, body, span, div open, </span> has target 2 below the special div at 3 and is
  // ignored. Equal indexes pass, as the target may itself be special.
  if (target == kNotFound || target < open_.TopIndexOfSpecial()) return;
  GenerateImpliedEndTags(tok_->tag);
  while (open_.size() > target) Pop();
}

// Repairs misnested formatting. For <b>1<p>2</b>3 the p moves out of the b, and a copy of b takes
// over the p's children: <b>1</b><p><b>2</b>3</p>. The first round does the move; the second finds
// the copy as the current node and closes it. It reads only the tag and name of the token, so the
// start tags a and nobr can use it too.
void TreeBuilder::AdoptionAgency() {
  const Tag subject = tok_->tag;
  const std::string_view name = tok_->data;
  Node* current = Current();
  if (IsHtmlNamed(current, subject, name) && formatting_.IndexOf(current) == kNotFound) {
    Pop();
    return;
  }
  // Each full round frees one block from the formatting element; the limit bounds the work on deep
  // nesting.
  for (int outer = 0; outer < 8; ++outer) {
    Index fi = formatting_.LastAfterMarker(subject, name);
    if (fi == kNotFound) {
      AnyOtherEndTag();
      return;
    }
    Node* formatting = formatting_[fi];
    // The element was closed earlier but its entry stayed for reconstruction. The end tag cancels
    // that entry.
    if (!open_.Contains(formatting)) {
      formatting_.RemoveAt(fi);
      return;
    }
    if (formatting == Current()) {  // in scope, with no furthest block
      Pop();
      formatting_.RemoveAt(fi);
      return;
    }
    if (!open_.HasInScope(formatting)) return;
    Index fe_index = open_.IndexOf(formatting);
    Index fb_index = fe_index + 1;
    while (fb_index < open_.size() && !IsSpecial(open_[fb_index])) ++fb_index;
    // With no special element above, popping is enough. In <b><i></b> both leave the stack, but
    // the i keeps its formatting entry and is reopened before later text.
    if (fb_index == open_.size()) {
      while (open_.size() > fe_index) Pop();
      formatting_.RemoveAt(fi);
      return;
    }
    Node* furthest_block = open_[fb_index];
    // fe_index is at least 1, because the html element at index 0 is not a formatting element.
    Node* common_ancestor = open_[fe_index - 1];
    // The place in formatting_ where the copy will go. It has to drop by one whenever an entry
    // before it is removed.
    Index bookmark = fi;
    Node* last = furthest_block;
    Index node_index = fb_index;
    // Walks down the stack from the furthest block to the formatting element. Nodes with a
    // formatting entry are copied, and each copy wraps what was moved so far; the others just
    // leave the stack.
    for (int inner = 1;; ++inner) {
      --node_index;
      Node* node = open_[node_index];
      if (node == formatting) break;
      Index ni = formatting_.IndexOf(node);
      // From the fourth node on, formatting entries are discarded instead of copied, which limits
      // the copies to three a round.
      if (inner > 3 && ni != kNotFound) {
        formatting_.RemoveAt(ni);
        if (ni < bookmark) --bookmark;
        ni = kNotFound;
      }
      if (ni == kNotFound) {
        Left(open_.RemoveAt(node_index));
        // The removal moved the furthest block down one place. node_index needs no such change, as
        // the next step goes below the gap.
        --fb_index;
        continue;
      }
      Node* copy = CloneElement(node);
      // The copy takes the same position in both lists, so they keep agreeing. The original stays
      // in the tree around the content before the block.
      formatting_.ReplaceAt(ni, copy);
      Left(open_.ReplaceAt(node_index, copy));
      node = copy;
      // True for the first copy made, the innermost one. For <b><i><p>x</b> the list is b, i: i
      // has index 1, so the bookmark becomes 2, and 1 once b is removed, giving i, b.
      if (last == furthest_block) bookmark = ni + 1;
      AppendChild(node, last);
      last = node;
    }
    Place place = AppropriatePlace(common_ancestor);
    InsertBefore(place.parent, last, place.before);
    Node* copy = CloneElement(formatting);
    while (furthest_block->first_child != nullptr) AppendChild(copy, furthest_block->first_child);
    // The copy must have taken the children before it is appended; otherwise it would be among the
    // children it is to receive.
    AppendChild(furthest_block, copy);
    // Looked up again because the inner loop may have removed entries and made fi stale.
    Index old = formatting_.IndexOf(formatting);
    if (old != kNotFound) {
      if (old < bookmark) --bookmark;
      formatting_.RemoveAt(old);
    }
    formatting_.InsertAt(bookmark, copy);
    // The copy goes directly above the furthest block, matching the tree. In the b, i, p example
    // the stack ends as html, body, i, p, b, with b and i being the copies.
    Left(open_.RemoveAtAndInsertAbove(fe_index, fb_index, copy));
  }
}

}  // namespace velkan::html
