/*
 * Drives tree construction: tokens are pulled one at a time and given to the current insertion
 * mode, or to the foreign content rules, until one of them consumes the token. A handler that
 * returns false has the same token handled again, usually after it has changed mode_ or the stack.
 * The rest are the operations the modes share: closing elements on open_, reopening formatting
 * elements, and making and placing nodes. Nodes and grown buffers come from the document's arena,
 * so popping an element ends its being open but does not free it. A fragment's context has to be
 * set before Run.
 */
#include "html/tree_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "html/elements.h"

namespace velkan::html {

namespace {

// The sanitizer and fuzz builds check the stack's and the list's records
// (see CheckBookkeeping); release builds do not.
#ifdef VELKAN_HTML_CHECK_BOOKKEEPING
constexpr bool kCheckBookkeeping = true;
#else
constexpr bool kCheckBookkeeping = false;
#endif

}  // namespace

// The document and the tokenizer are kept as plain pointers, not owned, so both must outlive the
// builder.
TreeBuilder::TreeBuilder(Document* doc, Tokenizer* tokenizer)
    : doc_(doc), arena_(&doc->arena()), tokenizer_(tokenizer), mode_(&TreeBuilder::InitialMode) {}

void TreeBuilder::Run() {
  while (!stopped_) {
    // The tokenizer decides what "<![CDATA[" means while it reads, so it must learn of a change
    // before Next is called.
    if (AdjustedCurrentIsForeign() != allow_cdata_) {
      allow_cdata_ = !allow_cdata_;
      tokenizer_->SetAllowCdata(allow_cdata_);
    }
    tok_ = &tokenizer_->Next();
    // The flag covers just the next token and is cleared whatever that is. One leading newline is
    // dropped, and a token that held nothing else is skipped whole.
    if (skip_newline_) {
      skip_newline_ = false;
      if (tok_->type == TokenType::kCharacter && !tok_->data.empty() && tok_->data[0] == '\n') {
        tok_->data.remove_prefix(1);
        if (tok_->data.empty()) continue;
      }
    }
    // The stack is as it was when the CDATA flag was set; a token that is
    // not consumed is handled again on the changed stack.
    for (bool foreign = allow_cdata_;; foreign = AdjustedCurrentIsForeign()) {
      // mode_ is read afresh on each turn, so a mode that switches mode_ and returns false passes
      // the token to the new mode.
      if (foreign && UseForeignRules() ? ForeignContent() : (this->*mode_)()) break;
    }
    if constexpr (kCheckBookkeeping) CheckBookkeeping();
    // The end of file token is handled by the modes like any other before the loop stops. What is
    // still open is then popped one by one, so that Left sees each element.
    if (tok_->type == TokenType::kEof) stopped_ = true;
  }
  while (!open_.empty()) Pop();
}

void TreeBuilder::CheckBookkeeping() {
  // A check walks the stack and the list whole, so one after every token
  // would make a deep stack quadratic (the deep-nesting tests build one
  // of 10^5 entries under the sanitizers). While the two hold at most
  // kCheckedEntries together, which covers the conformance tests and most
  // fuzz inputs, every token is checked; beyond, only the 2^k-th token,
  // so that all the checks of a page cost a small multiple of the parse
  // (each walks no more entries than the parse has pushed so far).
  constexpr Index kCheckedEntries = 256;
  ++tokens_;
  // On a large stack just tokens 1, 2, 4, 8 and so on are checked: with 300 entries, token 512 is
  // and token 513 is not.
  if (open_.size() + formatting_.size() > kCheckedEntries && !std::has_single_bit(tokens_)) return;
  open_.CheckBookkeeping();
  formatting_.CheckBookkeeping(open_);
}

// ---- The stack of open elements ----

void TreeBuilder::PopUntil(Tag tag) {
  // If no such HTML element is open, this empties the whole stack, so callers must know that there
  // is one.
  while (!open_.empty()) {
    bool last = Current()->IsHtml(tag);
    Pop();
    if (last) return;
  }
}

// Stops at the nearest heading of whatever level, so the end tag need not match the heading it
// closes.
void TreeBuilder::PopUntilHeading() {
  while (!open_.empty()) {
    bool last = Current()->ns == Namespace::kHtml && IsHeadingTag(Current()->tag);
    Pop();
    if (last) return;
  }
}

// Pops from the top until an element that needs its own end tag, or `except`, is current. With ul,
// li, p on the stack and kLi as `except`, p is popped and li stays. An element outside the HTML
// namespace stops it too.
void TreeBuilder::GenerateImpliedEndTags(Tag except) {
  while (!open_.empty()) {
    const Node* n = Current();
    if (n->ns != Namespace::kHtml || n->tag == except) return;
    switch (n->tag) {
      case Tag::kDd:
      case Tag::kDt:
      case Tag::kLi:
      case Tag::kOptgroup:
      case Tag::kOption:
      case Tag::kP:
      case Tag::kRb:
      case Tag::kRp:
      case Tag::kRt:
      case Tag::kRtc:
        Pop();
        break;
      default:
        return;
    }
  }
}

// Goes further than GenerateImpliedEndTags: captions, column groups, table sections, rows and
// cells are popped as well.
void TreeBuilder::GenerateAllImpliedEndTagsThoroughly() {
  while (!open_.empty()) {
    const Node* n = Current();
    if (n->ns != Namespace::kHtml) return;
    switch (n->tag) {
      case Tag::kCaption:
      case Tag::kColgroup:
      case Tag::kDd:
      case Tag::kDt:
      case Tag::kLi:
      case Tag::kOptgroup:
      case Tag::kOption:
      case Tag::kP:
      case Tag::kRb:
      case Tag::kRp:
      case Tag::kRt:
      case Tag::kRtc:
      case Tag::kTbody:
      case Tag::kTd:
      case Tag::kTfoot:
      case Tag::kTh:
      case Tag::kThead:
      case Tag::kTr:
        Pop();
        break;
      default:
        return;
    }
  }
}

// Needs an open p element. Anything above it that is not implied goes as well: with p, b on the
// stack the first call pops nothing and the second pops b, then p.
void TreeBuilder::ClosePElement() {
  GenerateImpliedEndTags(Tag::kP);
  PopUntil(Tag::kP);
}

// Accepts whichever of td and th is nearest. The formatting list is then cut back to its last
// marker, so that formatting opened in this cell is not reopened in the next.
void TreeBuilder::CloseCell() {
  GenerateImpliedEndTags();
  while (!open_.empty()) {
    bool last = Current()->IsHtml(Tag::kTd) || Current()->IsHtml(Tag::kTh);
    Pop();
    if (last) break;
  }
  formatting_.ClearToLastMarker();
  mode_ = &TreeBuilder::InRowMode;
}

// The table itself stays on the stack. There is no test for an empty stack: the html element at
// the bottom is what ends the loop, here and in the two methods below.
void TreeBuilder::ClearStackBackToTableContext() {
  while (!Current()->IsHtml(Tag::kTable) && !Current()->IsHtml(Tag::kTemplate) &&
         !Current()->IsHtml(Tag::kHtml)) {
    Pop();
  }
}

// With table, tbody, tr on the stack, tr is popped and tbody becomes current, ready to take a new
// row.
void TreeBuilder::ClearStackBackToTableBodyContext() {
  while (!Current()->IsHtml(Tag::kTbody) && !Current()->IsHtml(Tag::kTfoot) &&
         !Current()->IsHtml(Tag::kThead) && !Current()->IsHtml(Tag::kTemplate) &&
         !Current()->IsHtml(Tag::kHtml)) {
    Pop();
  }
}

// A template stops the walk as the row does, so table content inside it cannot close the row
// outside.
void TreeBuilder::ClearStackBackToTableRowContext() {
  while (!Current()->IsHtml(Tag::kTr) && !Current()->IsHtml(Tag::kTemplate) &&
         !Current()->IsHtml(Tag::kHtml)) {
    Pop();
  }
}

void TreeBuilder::ResetInsertionMode() {
  // The topmost open element of these names decides; the html element at
  // the bottom stands for the context element when parsing a fragment.
  static constexpr Tag kDeciding[] = {Tag::kTd,      Tag::kTh,       Tag::kTr,      Tag::kTbody,
                                      Tag::kThead,   Tag::kTfoot,    Tag::kCaption, Tag::kColgroup,
                                      Tag::kTable,   Tag::kTemplate, Tag::kHead,    Tag::kBody,
                                      Tag::kFrameset};
  // Index 0 is the html element, so top stays 0 when nothing listed is open above it. With html,
  // body, table, tr the indexes 1, 2 and 3 compete, tr wins with 3, and the mode becomes
  // InRowMode.
  Index top = 0;
  Tag tag = Tag::kHtml;
  for (Tag t : kDeciding) {
    Index i = open_.TopIndexOf(t);
    if (i > top) {
      top = i;
      tag = t;
    }
  }
  bool last = top == 0;
  if (last && context_ != nullptr) {
    // A context element outside the HTML namespace may share a tag with an HTML one, so it is
    // mapped to kUnknown and ends in InBodyMode.
    tag = context_->ns == Namespace::kHtml ? context_->tag : Tag::kUnknown;
  }
  switch (tag) {
    case Tag::kTd:
    case Tag::kTh:
      // When the cell is only the context, no cell is on the stack to be closed, so its content is
      // parsed as body content.
      mode_ = last ? &TreeBuilder::InBodyMode : &TreeBuilder::InCellMode;
      return;
    case Tag::kTr:
      mode_ = &TreeBuilder::InRowMode;
      return;
    case Tag::kTbody:
    case Tag::kThead:
    case Tag::kTfoot:
      mode_ = &TreeBuilder::InTableBodyMode;
      return;
    case Tag::kCaption:
      mode_ = &TreeBuilder::InCaptionMode;
      return;
    case Tag::kColgroup:
      mode_ = &TreeBuilder::InColumnGroupMode;
      return;
    case Tag::kTable:
      mode_ = &TreeBuilder::InTableMode;
      return;
    case Tag::kTemplate:
      // template_modes_ must not be empty here: an open template, or one as the context, needs its
      // entry pushed first.
      mode_ = template_modes_.back();
      return;
    case Tag::kHead:
      mode_ = last ? &TreeBuilder::InBodyMode : &TreeBuilder::InHeadMode;
      return;
    case Tag::kFrameset:
      mode_ = &TreeBuilder::InFramesetMode;
      return;
    case Tag::kHtml:
      mode_ = head_ == nullptr ? &TreeBuilder::BeforeHeadMode : &TreeBuilder::AfterHeadMode;
      return;
    default:
      mode_ = &TreeBuilder::InBodyMode;
      return;
  }
}

// ---- The list of active formatting elements ----

void TreeBuilder::ReopenFormatting() {
  // ReconstructFormatting has checked that the last entry is neither a marker nor open, so the
  // walk back starts there. With b open and i, u closed, it stops at i, and i and u are then
  // reopened in that order.
  Index i = formatting_.size() - 1;
  while (i > 0 && formatting_[i - 1] != nullptr && !open_.Contains(formatting_[i - 1])) --i;
  for (; i < formatting_.size(); ++i) {
    Node* copy = CloneElement(formatting_[i]);
    // Looked up anew for each copy, because the copy pushed before it is now current: u ends up
    // inside i.
    Place place = AppropriatePlace();
    InsertBefore(place.parent, copy, place.before);
    Push(copy);
    // The list must point to the open copy, or the entry would count as closed and be reopened
    // again.
    formatting_.ReplaceAt(i, copy);
  }
}

// ---- Tree edits ----

Node* TreeBuilder::NewNode(NodeType type) {
  Node* node = arena_->New<Node>();
  node->type = type;
  return node;
}

Node* TreeBuilder::CloneElement(const Node* element) {
  Node* copy = NewNode(NodeType::kElement);
  copy->ns = element->ns;
  copy->tag = element->tag;
  // Only formatting elements are copied, and their attributes never
  // change after creation, so copies can share them.
  copy->ShareElementOf(*element);
  return copy;
}

void TreeBuilder::AddMissingAttributes(Node* element) {
  if (tok_->attrs.empty()) return;
  // On the first call for an element its present names are recorded; later calls reuse the set
  // instead of scanning the array again.
  auto [it, first] = grown_attributes_.try_emplace(element);
  GrownAttributes& grown = it->second;
  if (first) {
    for (uint32_t i = 0; i < element->num_attrs(); ++i) {
      grown.names.insert(element->attrs()[i].name());
    }
    grown.capacity = element->num_attrs();
  }
  for (const Attribute& attr : tok_->attrs) {
    // One insert both tests and records the name, so a value the element already has is kept.
    if (!grown.names.insert(attr.name()).second) continue;
    uint32_t size = element->num_attrs();
    if (size == grown.capacity) {
      // Doubles with a floor of 8: an element with 3 attributes goes to 8, then to 16.
      grown.capacity = std::max<size_t>(8, grown.capacity * 2);
      element->ReserveAttributes(size, grown.capacity, *arena_);
    }
    // The array is fetched again here, since reserving more room may have moved it.
    element->attrs()[size] = attr;
    element->set_num_attrs(size + 1);
  }
}

// An attribute with an empty value gives an empty view, and a missing one gives nullopt.
// Attributes in a namespace are passed over.
std::optional<std::string_view> TreeBuilder::Attr(std::string_view name) const {
  for (const Attribute& attr : tok_->attrs) {
    if (attr.ns() == AttrNamespace::kNone && attr.name() == name) return attr.value();
  }
  return std::nullopt;
}

Node* TreeBuilder::CreateElement(Namespace ns) {
  Node* element = NewNode(NodeType::kElement);
  element->ns = ns;
  element->tag = tok_->tag;
  if (tok_->tag == Tag::kUnknown) element->set_data(tok_->data, *arena_);
  if (!tok_->attrs.empty()) {
    auto size = static_cast<uint32_t>(tok_->attrs.size());
    Attribute* attrs = element->ReserveAttributes(0, size, *arena_);
    // Copied out because the token belongs to the tokenizer and is reused for later tokens.
    std::copy(tok_->attrs.begin(), tok_->attrs.end(), attrs);
    element->set_num_attrs(size);
  }
  // The adjustments work on the finished element, so they come after its name and attributes are
  // set.
  if (ns != Namespace::kHtml) {
    if (ns == Namespace::kSvg) AdjustSvgTagName(element);
    AdjustAttributes(element, ns);
  }
  return element;
}

TreeBuilder::Place TreeBuilder::FosteredPlace(Node* target) const {
  Place place{target, nullptr};
  // Only content aimed directly at a table, section or row is moved; a target such as a cell keeps
  // its content.
  if (target->ns == Namespace::kHtml &&
      (target->tag == Tag::kTable || target->tag == Tag::kTbody || target->tag == Tag::kTfoot ||
       target->tag == Tag::kThead || target->tag == Tag::kTr)) {
    // Foster parenting: before the last table, unless a template is newer.
    for (Index i = open_.size(); i-- > 0;) {
      Node* n = open_[i];
      if (n->IsHtml(Tag::kTemplate)) return {n, nullptr};
      if (n->IsHtml(Tag::kTable)) {
        // For a table in body this gives body as the parent and the table as the next sibling, so
        // the stray node lands just before the table. A table without a parent cannot serve that
        // way, so the node is appended to the element below it on the stack.
        if (n->parent != nullptr) return {n->parent, n};
        return {open_[i - 1], nullptr};
      }
    }
    // No table is open, as can happen in a fragment, so the html element takes the node.
    return {open_[0], nullptr};
  }
  return place;
}

Node* TreeBuilder::InsertElement(Namespace ns) {
  Node* element = CreateElement(ns);
  // Found before the push, which makes the new element current and would make it its own parent.
  Place place = AppropriatePlace();
  InsertBefore(place.parent, element, place.before);
  Push(element);
  if (element->tag == Tag::kUnknown) ElementInserted(element);
  return element;
}

void TreeBuilder::InsertComment(Node* parent) {
  Node* comment = NewNode(NodeType::kComment);
  comment->set_data(tok_->data, *arena_);
  if (parent != nullptr) {
    AppendChild(parent, comment);
    return;
  }
  Place place = AppropriatePlace();
  InsertBefore(place.parent, comment, place.before);
}

void TreeBuilder::InsertCharacters(std::string_view text) {
  if (text.empty()) return;
  Place place = AppropriatePlace();
  // A document node cannot hold text, so the characters are dropped.
  if (place.parent->type == NodeType::kDocument) return;
  // The text joins the text node right before the insertion point, so a run split over several
  // tokens stays one node. For fostered text that neighbour is the one before the table.
  Node* prev = place.before != nullptr ? place.before->prev_sibling() : place.parent->last_child();
  if (prev != nullptr && prev->type == NodeType::kText) {
    AppendText(prev, text);
    return;
  }
  Node* node = NewNode(NodeType::kText);
  node->set_data(text, *arena_);
  InsertBefore(place.parent, node, place.before);
}

void TreeBuilder::AppendText(Node* text_node, std::string_view more) {
  std::string_view have = text_node->data();
  // Compares addresses, not contents: if the new text directly follows the old in memory, the view
  // is just made longer and nothing is copied.
  if (have.data() + have.size() == more.data()) {
    text_node->set_data({have.data(), have.size() + more.size()}, *arena_);
    return;
  }
  size_t need = have.size() + more.size();
  auto it = text_capacity_.find(text_node);
  // Only buffers allocated below have an entry here, so a node whose text is still a view of other
  // memory is not written to.
  if (it != text_capacity_.end() && need <= it->second) {
    // The buffer is ours and has room: write in place.
    char* end = const_cast<char*>(have.data()) + have.size();
    std::memcpy(end, more.data(), more.size());
    text_node->set_data({have.data(), need}, *arena_);
    return;
  }
  // Twice the need, or 64 for short texts: a need of 20 gives 64, and 40 gives 80. The old buffer
  // is left in the arena.
  size_t capacity = need < 32 ? 64 : need * 2;
  char* buffer = static_cast<char*>(arena_->Allocate(capacity, 1));
  std::memcpy(buffer, have.data(), have.size());
  std::memcpy(buffer + have.size(), more.data(), more.size());
  text_node->set_data({buffer, need}, *arena_);
  text_capacity_[text_node] = capacity;
}

void TreeBuilder::InsertRawText(Tokenizer::State state) {
  InsertHtmlElement();
  // Must happen before the next token is read, or the element's content would be tokenized as
  // markup. The present mode is saved for the return from TextMode.
  tokenizer_->SetState(state);
  original_mode_ = mode_;
  mode_ = &TreeBuilder::TextMode;
}

bool TreeBuilder::SkipLeadingWhitespace() {
  size_t n = 0;
  while (n < tok_->data.size() && IsWhitespace(tok_->data[n])) ++n;
  // The token itself is shortened, so a mode that then returns false hands on only the rest.
  tok_->data.remove_prefix(n);
  return !tok_->data.empty();
}

bool TreeBuilder::InsertLeadingWhitespace() {
  size_t n = 0;
  while (n < tok_->data.size() && IsWhitespace(tok_->data[n])) ++n;
  InsertCharacters(tok_->data.substr(0, n));
  tok_->data.remove_prefix(n);
  return !tok_->data.empty();
}

// The html element, the context and the template mode must be in place before ResetInsertionMode,
// which reads all three. The context itself is not pushed; AdjustedCurrent returns it while html
// is alone on the stack.
void TreeBuilder::SetFragmentContext(Node* context) {
  context_ = context;
  Node* html = NewNode(NodeType::kElement);
  html->tag = Tag::kHtml;
  html->set_data(TagName(Tag::kHtml), *arena_);
  AppendChild(doc_->root(), html);
  Push(html);
  if (context->IsHtml(Tag::kTemplate)) template_modes_.push_back(&TreeBuilder::InTemplateMode);
  ResetInsertionMode();
  // The nearest form counts, beginning with the context itself, so the parser acts as if that form
  // were already open.
  for (const Node* n = context; n != nullptr; n = n->parent) {
    if (n->IsHtml(Tag::kForm)) {
      form_ = const_cast<Node*>(n);
      break;
    }
  }
}

}  // namespace velkan::html
