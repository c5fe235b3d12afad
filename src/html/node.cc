#include "html/node.h"

namespace velkan::html {

std::optional<std::string_view> Node::Attr(std::string_view name) const {
  for (uint32_t i = 0; i < num_attrs; ++i) {
    if (attrs[i].ns == AttrNamespace::kNone && attrs[i].name == name) return attrs[i].value;
  }
  return std::nullopt;
}

void Detach(Node* node) {
  Node* parent = node->parent;
  if (parent == nullptr) return;
  if (node->prev_sibling) {
    node->prev_sibling->next_sibling = node->next_sibling;
  } else {
    parent->first_child = node->next_sibling;
  }
  if (node->next_sibling) {
    node->next_sibling->prev_sibling = node->prev_sibling;
  } else {
    parent->last_child = node->prev_sibling;
  }
  node->parent = node->prev_sibling = node->next_sibling = nullptr;
}

void InsertBefore(Node* parent, Node* child, Node* reference) {
  Detach(child);
  child->parent = parent;
  if (reference == nullptr) {
    child->prev_sibling = parent->last_child;
    if (parent->last_child) {
      parent->last_child->next_sibling = child;
    } else {
      parent->first_child = child;
    }
    parent->last_child = child;
    return;
  }
  child->next_sibling = reference;
  child->prev_sibling = reference->prev_sibling;
  if (reference->prev_sibling) {
    reference->prev_sibling->next_sibling = child;
  } else {
    parent->first_child = child;
  }
  reference->prev_sibling = child;
}

void AppendChild(Node* parent, Node* child) { InsertBefore(parent, child, nullptr); }

// Even a page of long texts needs about half its size in arena for its
// nodes, so the first block is that.
Document::Document(size_t input_size) : arena_(input_size / 2), root_(arena_.New<Node>()) {
  root_->type = NodeType::kDocument;
}

}  // namespace velkan::html
