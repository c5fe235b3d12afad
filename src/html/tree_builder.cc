#include "html/tree_builder.h"

#include <algorithm>
#include <cstring>

#include "html/elements.h"

namespace velkan::html {

namespace {

// Whether two elements count as the same for the "Noah's Ark" clause:
// same name, namespace and attributes (in any order).
bool SameElement(const Node* a, const Node* b) {
  if (a->tag != b->tag || a->ns != b->ns || a->data() != b->data() ||
      a->num_attrs() != b->num_attrs()) {
    return false;
  }
  const Attribute* a_attrs = a->attrs();
  const Attribute* b_attrs = b->attrs();
  for (uint32_t i = 0; i < a->num_attrs(); ++i) {
    bool found = false;
    for (uint32_t j = 0; j < b->num_attrs() && !found; ++j) {
      found = a_attrs[i].name() == b_attrs[j].name() && a_attrs[i].ns() == b_attrs[j].ns() &&
              a_attrs[i].value() == b_attrs[j].value();
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

TreeBuilder::TreeBuilder(Document* doc, Tokenizer* tokenizer)
    : doc_(doc), arena_(&doc->arena()), tokenizer_(tokenizer), mode_(&TreeBuilder::InitialMode) {}

void TreeBuilder::Run() {
  while (!stopped_) {
    if (AdjustedCurrentIsForeign() != allow_cdata_) {
      allow_cdata_ = !allow_cdata_;
      tokenizer_->SetAllowCdata(allow_cdata_);
    }
    tok_ = &tokenizer_->Next();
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
      if (foreign && UseForeignRules() ? ForeignContent() : (this->*mode_)()) break;
    }
    if (tok_->type == TokenType::kEof) stopped_ = true;
  }
  while (!stack_.empty()) Pop();
}

// ---- The stack of open elements ----

TreeBuilder::Positions* TreeBuilder::OpenForeign(std::string_view name) const {
  auto it = open_foreign_.find(name);
  return it == open_foreign_.end() ? nullptr : &it->second;
}

size_t TreeBuilder::NoCaseHash::operator()(std::string_view s) const {
  size_t h = 14695981039346656037ull;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

size_t TreeBuilder::TopHtmlIndex() const {
  html_below_.resize(stack_.size());
  for (size_t i = html_below_valid_; i < stack_.size(); ++i) {
    html_below_[i] = stack_[i]->ns == Namespace::kHtml || i == 0 ? i : html_below_[i - 1];
  }
  html_below_valid_ = stack_.size();
  return html_below_.back();
}

void TreeBuilder::InsertPosition(Positions* positions, const Node* element, size_t index) const {
  size_t at = positions->size();
  while (at > 0 && IndexOf((*positions)[at - 1]) > index) --at;
  if (at == positions->size()) {
    positions->push_back(element);
  } else {
    positions->insert(positions->begin() + static_cast<std::ptrdiff_t>(at), element);
  }
}

void TreeBuilder::ErasePosition(Positions* positions, const Node* element) {
  for (size_t i = positions->size() - 1; i-- > 0;) {
    if ((*positions)[i] == element) {
      positions->erase(positions->begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

TreeBuilder::Positions* TreeBuilder::OpenUnknown(std::string_view name) const {
  auto it = open_unknown_.find(name);
  return it == open_unknown_.end() ? nullptr : &it->second;
}

void TreeBuilder::Joined(Node* element, size_t index) {
  Mark(element) = (Mark(element) & kInFormatting) | static_cast<uint32_t>(index + 1);
  if (element->ns == Namespace::kHtml) {
    Positions* positions =
        element->tag == Tag::kUnknown ? &open_unknown_[element->data()] : OpenOf(element->tag);
    AddPosition(positions, element, index);
  } else {
    AddPosition(&open_foreign_[element->data()], element, index);
  }
  if (IsScopeBoundary(element)) AddPosition(&boundaries_, element, index);
  if (Positions* specials = SpecialsOf(element)) AddPosition(specials, element, index);
}

void TreeBuilder::Left(Node* element) {
  if (element->ns == Namespace::kHtml) {
    Positions* positions = OpenOf(element);
    RemovePosition(positions, element);
    if (positions->empty() && element->tag == Tag::kUnknown) open_unknown_.erase(element->data());
  } else {
    auto it = open_foreign_.find(element->data());
    RemovePosition(&it->second, element);
    if (it->second.empty()) open_foreign_.erase(it);
  }
  if (IsScopeBoundary(element)) RemovePosition(&boundaries_, element);
  if (Positions* specials = SpecialsOf(element)) RemovePosition(specials, element);
  Mark(element) &= kInFormatting;
  if (element->IsHtml(Tag::kOption)) OptionPopped(element);
}

bool TreeBuilder::TopInScope(Tag tag, Scope scope) const {
  // It is when no element that ends the search lies above it.
  long target = TopIndex(OpenOf(tag));
  long limit = 0;
  switch (scope) {
    case Scope::kDefault:
      limit = TopIndex(&boundaries_);
      break;
    case Scope::kListItem:
      limit = std::max(
          {TopIndex(&boundaries_), TopIndex(OpenOf(Tag::kOl)), TopIndex(OpenOf(Tag::kUl))});
      break;
    case Scope::kButton:
      limit = std::max(TopIndex(&boundaries_), TopIndex(OpenOf(Tag::kButton)));
      break;
    case Scope::kTable:
      // The html element, the other boundary, only ever sits at the bottom.
      limit = std::max(TopIndex(OpenOf(Tag::kTable)), TopIndex(OpenOf(Tag::kTemplate)));
      break;
  }
  return target >= limit;
}

bool TreeBuilder::HeadingInScope() const {
  if (Current()->ns == Namespace::kHtml && IsHeadingTag(Current()->tag)) return true;
  long target = -1;
  for (Tag t : {Tag::kH1, Tag::kH2, Tag::kH3, Tag::kH4, Tag::kH5, Tag::kH6}) {
    target = std::max(target, TopIndex(OpenOf(t)));
  }
  return target >= 0 && target >= TopIndex(&boundaries_);
}

void TreeBuilder::PopUntil(Tag tag) {
  while (!stack_.empty()) {
    bool last = Current()->IsHtml(tag);
    Pop();
    if (last) return;
  }
}

void TreeBuilder::PopUntilHeading() {
  while (!stack_.empty()) {
    bool last = Current()->ns == Namespace::kHtml && IsHeadingTag(Current()->tag);
    Pop();
    if (last) return;
  }
}

void TreeBuilder::Remove(const Node* node) {
  int i = StackIndex(node);
  if (i < 0) return;
  Left(stack_[static_cast<size_t>(i)]);
  stack_.erase(stack_.begin() + i);
  EditedAt(static_cast<size_t>(i));
}

int TreeBuilder::StackIndex(const Node* node) const {
  return OnStack(node) ? static_cast<int>(IndexOf(node)) : -1;
}

bool TreeBuilder::InScopeNode(const Node* node) const {
  int index = StackIndex(node);
  return index >= 0 && index >= TopIndex(&boundaries_);
}

void TreeBuilder::GenerateImpliedEndTags(Tag except) {
  while (!stack_.empty()) {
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

void TreeBuilder::GenerateAllImpliedEndTagsThoroughly() {
  while (!stack_.empty()) {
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

void TreeBuilder::ClosePElement() {
  GenerateImpliedEndTags(Tag::kP);
  PopUntil(Tag::kP);
}

void TreeBuilder::CloseCell() {
  GenerateImpliedEndTags();
  while (!stack_.empty()) {
    bool last = Current()->IsHtml(Tag::kTd) || Current()->IsHtml(Tag::kTh);
    Pop();
    if (last) break;
  }
  ClearFormattingToMarker();
  mode_ = &TreeBuilder::InRowMode;
}

void TreeBuilder::ClearStackBackToTableContext() {
  while (!Current()->IsHtml(Tag::kTable) && !Current()->IsHtml(Tag::kTemplate) &&
         !Current()->IsHtml(Tag::kHtml)) {
    Pop();
  }
}

void TreeBuilder::ClearStackBackToTableBodyContext() {
  while (!Current()->IsHtml(Tag::kTbody) && !Current()->IsHtml(Tag::kTfoot) &&
         !Current()->IsHtml(Tag::kThead) && !Current()->IsHtml(Tag::kTemplate) &&
         !Current()->IsHtml(Tag::kHtml)) {
    Pop();
  }
}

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
  long top = 0;
  Tag tag = Tag::kHtml;
  for (Tag t : kDeciding) {
    long i = TopIndex(OpenOf(t));
    if (i > top) {
      top = i;
      tag = t;
    }
  }
  bool last = top == 0;
  if (last && context_ != nullptr) {
    tag = context_->ns == Namespace::kHtml ? context_->tag : Tag::kUnknown;
  }
  switch (tag) {
    case Tag::kTd:
    case Tag::kTh:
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

namespace {

uint64_t Mix(uint64_t h) {
  h = (h ^ (h >> 32)) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

// Eight bytes at a step: links in real pages carry long attribute values.
uint64_t HashBytes(std::string_view s, uint64_t h) {
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word);
  }
  uint64_t tail = 0;
  if (n > 0) std::memcpy(&tail, p, n);
  return Mix(h ^ tail ^ (static_cast<uint64_t>(s.size()) << 56));
}

}  // namespace

uint64_t TreeBuilder::ElementHash(const Node* element) {
  uint64_t attrs = 0;  // order-independent
  for (uint32_t i = 0; i < element->num_attrs(); ++i) {
    const Attribute& attr = element->attrs()[i];
    attrs += HashBytes(attr.value(), HashBytes(attr.name(), static_cast<uint64_t>(attr.ns()) + 1));
  }
  return (HashBytes(element->data(), static_cast<uint64_t>(element->ns)) ^ Mix(attrs)) | 1;
}

uint64_t TreeBuilder::ArkKey(uint64_t hash, size_t markers) {
  return Mix(hash + markers * 0xc2b2ae3d27d4eb4full);
}

size_t TreeBuilder::MarkersBefore(size_t index) const {
  size_t after = 0;
  for (size_t i = index; i < formatting_.size(); ++i) after += formatting_[i] == nullptr;
  return markers_ - after;
}

void TreeBuilder::PushFormatting(Node* element) {
  uint64_t hash = 0;
  bool scan = formatting_.size() < kCountedEntries;
  if (!scan) {
    hash = ElementHash(element);
    auto it = ark_counts_.find(ArkKey(hash, markers_));
    scan = it != ark_counts_.end() && it->second >= 3;
  }
  if (scan) {
    int same = 0;
    size_t earliest = 0;
    for (size_t i = formatting_.size(); i-- > 0 && same < 3;) {
      const Node* entry = formatting_[i];
      if (entry == nullptr) break;
      if (SameElement(entry, element)) {
        ++same;
        earliest = i;
      }
    }
    if (same >= 3) EraseFormatting(earliest);
  }
  InsertFormatting(formatting_.size(), element, hash);
}

void TreeBuilder::EraseFormatting(size_t index) {
  Node* entry = formatting_[index];
  if (entry == nullptr) {
    --markers_;
  } else {
    Mark(entry) &= ~kInFormatting;
    if (formatting_hashes_[index] != 0) {
      auto it = ark_counts_.find(ArkKey(formatting_hashes_[index], MarkersBefore(index)));
      if (--it->second == 0) ark_counts_.erase(it);
    }
  }
  formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
  formatting_hashes_.erase(formatting_hashes_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TreeBuilder::InsertFormatting(size_t index, Node* entry, uint64_t hash) {
  if (index == formatting_.size()) {
    formatting_.push_back(entry);
    formatting_hashes_.push_back(0);
  } else {
    formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(index), entry);
    formatting_hashes_.insert(formatting_hashes_.begin() + static_cast<std::ptrdiff_t>(index), 0);
  }
  if (entry == nullptr) {
    ++markers_;
  } else {
    Mark(entry) |= kInFormatting;
  }
  if (formatting_.size() == kCountedEntries) {
    size_t markers = 0;
    for (size_t i = 0; i < formatting_.size(); ++i) {
      if (formatting_[i] == nullptr) {
        ++markers;
      } else {
        CountFormatting(i, markers, i == index ? hash : 0);
      }
    }
  } else if (formatting_.size() > kCountedEntries && entry != nullptr) {
    CountFormatting(index, MarkersBefore(index), hash);
  }
}

void TreeBuilder::CountFormatting(size_t index, size_t markers, uint64_t hash) {
  if (formatting_hashes_[index] != 0) return;
  if (hash == 0) hash = ElementHash(formatting_[index]);
  formatting_hashes_[index] = hash;
  ++ark_counts_[ArkKey(hash, markers)];
}

void TreeBuilder::ReopenFormatting() {
  size_t i = formatting_.size() - 1;
  while (i > 0 && formatting_[i - 1] != nullptr && !OnStack(formatting_[i - 1])) --i;
  for (; i < formatting_.size(); ++i) {
    Node* copy = CloneElement(formatting_[i]);
    Place place = AppropriatePlace();
    InsertBefore(place.parent, copy, place.before);
    Push(copy);
    ReplaceFormatting(i, copy);
  }
}

void TreeBuilder::ClearFormattingToMarker() {
  while (!formatting_.empty()) {
    bool marker = formatting_.back() == nullptr;
    EraseFormatting(formatting_.size() - 1);
    if (marker) return;
  }
}

void TreeBuilder::RemoveFormatting(const Node* node) {
  if (!InFormattingList(node)) return;
  for (size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i] == node) {
      EraseFormatting(i);
      return;
    }
  }
}

int TreeBuilder::FindFormatting(Tag tag, std::string_view name) const {
  for (size_t i = formatting_.size(); i-- > 0;) {
    const Node* entry = formatting_[i];
    if (entry == nullptr) return -1;
    // Known tags have one name, so only unknown ones compare it.
    if (entry->ns == Namespace::kHtml && entry->tag == tag &&
        (tag != Tag::kUnknown || entry->data() == name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TreeBuilder::ReplaceFormatting(size_t index, Node* copy) {
  Mark(formatting_[index]) &= ~kInFormatting;
  Mark(copy) |= kInFormatting;
  formatting_[index] = copy;
}

int TreeBuilder::FindFormattingNode(const Node* node) const {
  if (!InFormattingList(node)) return -1;
  for (size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i] == node) return static_cast<int>(i);
  }
  return -1;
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
  auto [it, first] = grown_attributes_.try_emplace(element);
  GrownAttributes& grown = it->second;
  if (first) {
    for (uint32_t i = 0; i < element->num_attrs(); ++i) {
      grown.names.insert(element->attrs()[i].name());
    }
    grown.capacity = element->num_attrs();
  }
  for (const Attribute& attr : tok_->attrs) {
    if (!grown.names.insert(attr.name()).second) continue;
    uint32_t size = element->num_attrs();
    if (size == grown.capacity) {
      grown.capacity = std::max<size_t>(8, grown.capacity * 2);
      element->ReserveAttributes(size, grown.capacity, *arena_);
    }
    element->attrs()[size] = attr;
    element->set_num_attrs(size + 1);
  }
}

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
    std::copy(tok_->attrs.begin(), tok_->attrs.end(), attrs);
    element->set_num_attrs(size);
  }
  if (ns != Namespace::kHtml) {
    if (ns == Namespace::kSvg) AdjustSvgTagName(element);
    AdjustAttributes(element, ns);
  }
  return element;
}

TreeBuilder::Place TreeBuilder::FosteredPlace(Node* target) const {
  Place place{target, nullptr};
  if (target->ns == Namespace::kHtml &&
      (target->tag == Tag::kTable || target->tag == Tag::kTbody || target->tag == Tag::kTfoot ||
       target->tag == Tag::kThead || target->tag == Tag::kTr)) {
    // Foster parenting: before the last table, unless a template is newer.
    for (size_t i = stack_.size(); i-- > 0;) {
      Node* n = stack_[i];
      if (n->IsHtml(Tag::kTemplate)) return {n, nullptr};
      if (n->IsHtml(Tag::kTable)) {
        if (n->parent != nullptr) return {n->parent, n};
        return {stack_[i - 1], nullptr};
      }
    }
    return {stack_[0], nullptr};
  }
  return place;
}

Node* TreeBuilder::InsertElement(Namespace ns) {
  Node* element = CreateElement(ns);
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
  if (place.parent->type == NodeType::kDocument) return;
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
  if (have.data() + have.size() == more.data()) {
    text_node->set_data({have.data(), have.size() + more.size()}, *arena_);
    return;
  }
  size_t need = have.size() + more.size();
  auto it = text_capacity_.find(text_node);
  if (it != text_capacity_.end() && need <= it->second) {
    // The buffer is ours and has room: write in place.
    char* end = const_cast<char*>(have.data()) + have.size();
    std::memcpy(end, more.data(), more.size());
    text_node->set_data({have.data(), need}, *arena_);
    return;
  }
  size_t capacity = need < 32 ? 64 : need * 2;
  char* buffer = static_cast<char*>(arena_->Allocate(capacity, 1));
  std::memcpy(buffer, have.data(), have.size());
  std::memcpy(buffer + have.size(), more.data(), more.size());
  text_node->set_data({buffer, need}, *arena_);
  text_capacity_[text_node] = capacity;
}

void TreeBuilder::InsertRawText(Tokenizer::State state) {
  InsertHtmlElement();
  tokenizer_->SetState(state);
  original_mode_ = mode_;
  mode_ = &TreeBuilder::TextMode;
}

bool TreeBuilder::SkipLeadingWhitespace() {
  size_t n = 0;
  while (n < tok_->data.size() && IsWhitespace(tok_->data[n])) ++n;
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

void TreeBuilder::SetFragmentContext(Node* context) {
  context_ = context;
  Node* html = NewNode(NodeType::kElement);
  html->tag = Tag::kHtml;
  html->set_data(TagName(Tag::kHtml), *arena_);
  AppendChild(doc_->root(), html);
  Push(html);
  if (context->IsHtml(Tag::kTemplate)) template_modes_.push_back(&TreeBuilder::InTemplateMode);
  ResetInsertionMode();
  for (const Node* n = context; n != nullptr; n = n->parent) {
    if (n->IsHtml(Tag::kForm)) {
      form_ = const_cast<Node*>(n);
      break;
    }
  }
}

}  // namespace velkan::html
