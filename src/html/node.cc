/*
 * Links and unlinks tree nodes and stores their longer texts and element names in the arena.
 * InsertBefore detaches the child first, and AppendChild is the same call with a null reference.
 * Both edits keep the first child's prev_ on the last child, so appending needs no walk along the
 * siblings. SetLongDataOrName takes a new block from ReserveAttributes to rename an element, and
 * the replaced block stays unchanged in the arena for nodes that share it.
 */
#include "html/node.h"

#include <algorithm>

#include "html/tokenizer.h"

namespace velkan::html {

std::optional<std::string_view> Node::Attr(std::string_view name) const {
  const Attribute* list = attrs();
  for (uint32_t i = 0, n = num_attrs(); i < n; ++i) {
    if (list[i].ns() == AttrNamespace::kNone && list[i].name() == name) return list[i].value();
  }
  return std::nullopt;
}

void Node::SetLongDataOrName(std::string_view text, Arena& arena) {
  if (type != NodeType::kElement) {
    PackedText own = {data_, data_size_};
    PackedText packed = PackText(text, kLongData, arena, &own);
    data_ = packed.data;
    data_size_ = packed.size;
    return;
  }
  // Without a list, data() is the tag's own name, so giving an element that name allocates
  // nothing.
  if (text == data()) return;
  AttributeList* old = attr_list();
  bool tag_name = tag != Tag::kUnknown && text == TagName(tag);
  if (old == nullptr && tag_name) return;
  // A fresh block, since a clone may share the old one.
  ReserveAttributes(num_attrs(), num_attrs(), arena);
  // A stored name is never a null view, which would read as the tag's.
  if (text.data() == nullptr) text = "";
  attr_list()->name = tag_name ? PackedText{} : PackText(text, kLongData, arena);
}

Attribute* Node::ReserveAttributes(uint32_t keep, size_t capacity, Arena& arena) {
  void* p =
      arena.Allocate(sizeof(AttributeList) + capacity * sizeof(Attribute), alignof(AttributeList));
  AttributeList* list = new (p) AttributeList;
  if (AttributeList* old = attr_list()) {
    list->name = old->name;
    // `keep` must not exceed the old count, nor the new capacity.
    std::copy(old->items(), old->items() + keep, list->items());
  }
  list->size = keep;
  data_ = reinterpret_cast<const char*>(list);
  return list->items();
}

void Detach(Node* node) {
  Node* parent = node->parent;
  if (parent == nullptr) return;
  Node* first = parent->first_child;
  Node* next = node->next_sibling;
  if (node == first) {
    parent->first_child = next;
    if (next) next->prev_ = first->prev_;
  } else {
    // Removing the last of A, B, C leaves `next` null, so A's prev_ moves to B, the new last
    // child.
    node->prev_->next_sibling = next;
    (next ? next : first)->prev_ = node->prev_;
  }
  node->parent = node->prev_ = node->next_sibling = nullptr;
}

void InsertBefore(Node* parent, Node* child, Node* reference) {
  // Must come before first_child is read, as the child may itself be the first child of this
  // parent.
  Detach(child);
  child->parent = parent;
  child->next_sibling = reference;
  Node* first = parent->first_child;
  if (first == nullptr) {
    parent->first_child = child;
    child->prev_ = child;
    return;
  }
  if (reference == nullptr) {
    Node* last = first->prev_;
    last->next_sibling = child;
    child->prev_ = last;
    first->prev_ = child;
    return;
  }
  // Before the first child, this copies the link to the last child, which the new first child must
  // hold.
  child->prev_ = reference->prev_;
  if (reference == first) {
    parent->first_child = child;
  } else {
    reference->prev_->next_sibling = child;
  }
  reference->prev_ = child;
}

void AppendChild(Node* parent, Node* child) { InsertBefore(parent, child, nullptr); }

void Document::SetInput(std::string_view bytes) { input_ = Preprocess(bytes, &own_input_); }

// Even a page of long texts needs about half its size in arena for its
// nodes, so the first block is that, up to the standard block size.
Document::Document(size_t input_size) : arena_(input_size / 2), root_(arena_.New<Node>()) {
  root_->type = NodeType::kDocument;
}

}  // namespace velkan::html
