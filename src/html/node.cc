#include "html/node.h"

namespace velkan::html {

std::optional<std::string_view> Node::Attr(std::string_view name) const {
  const Attribute* list = attrs();
  for (uint32_t i = 0, n = num_attrs(); i < n; ++i) {
    if (list[i].ns() == AttrNamespace::kNone && list[i].name() == name) return list[i].value();
  }
  return std::nullopt;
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
    node->prev_->next_sibling = next;
    (next ? next : first)->prev_ = node->prev_;
  }
  node->parent = node->prev_ = node->next_sibling = nullptr;
}

void InsertBefore(Node* parent, Node* child, Node* reference) {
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
  child->prev_ = reference->prev_;
  if (reference == first) {
    parent->first_child = child;
  } else {
    reference->prev_->next_sibling = child;
  }
  reference->prev_ = child;
}

void AppendChild(Node* parent, Node* child) { InsertBefore(parent, child, nullptr); }

// Even a page of long texts needs about half its size in arena for its
// nodes, so the first block is that.
Document::Document(size_t input_size) : arena_(input_size / 2), root_(arena_.New<Node>()) {
  root_->type = NodeType::kDocument;
}

}  // namespace velkan::html
