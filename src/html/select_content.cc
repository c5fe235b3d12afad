// The selectedcontent element of a customizable select: the parser fills it
// with a copy of the content of the select's selected option, anew each
// time an option is popped off the stack of open elements.
#include <utility>
#include <vector>

#include "html/tree_builder.h"

namespace velkan::html {

namespace {

bool IsSelectedContent(const Node* node) {
  return node->type == NodeType::kElement && node->tag == Tag::kUnknown &&
         node->ns == Namespace::kHtml && node->data() == "selectedcontent";
}

// The select that `node` is an option or selectedcontent of, or null.
const Node* NearestSelect(const Node* node) {
  bool in_optgroup = false;
  for (const Node* a = node->parent; a != nullptr; a = a->parent) {
    if (a->IsHtml(Tag::kDatalist) || a->IsHtml(Tag::kHr) || a->IsHtml(Tag::kOption)) {
      return nullptr;
    }
    if (a->IsHtml(Tag::kOptgroup)) {
      if (in_optgroup) return nullptr;
      in_optgroup = true;
    }
    if (a->IsHtml(Tag::kSelect)) return a;
  }
  return nullptr;
}

bool IsAncestor(const Node* ancestor, const Node* node) {
  for (const Node* a = node; a != nullptr; a = a->parent) {
    if (a == ancestor) return true;
  }
  return false;
}

}  // namespace

void TreeBuilder::ElementInserted(const Node* element) {
  if (!IsSelectedContent(element)) return;
  const Node* select = NearestSelect(element);
  if (select != nullptr) selects_with_content_.insert(select);
}

void TreeBuilder::OptionPopped(const Node* option) {
  if (selects_with_content_.empty()) return;
  const Node* select = NearestSelect(option);
  if (select == nullptr || selects_with_content_.count(select) == 0 || select->Attr("multiple")) {
    return;
  }
  // Options are popped in document order, so an option is the selected one
  // when it says so or when it is the first; a later "selected" one
  // replaces the copy again.
  Node* target = nullptr;
  const Node* first_option = nullptr;
  for (const Node* n = select; n != nullptr && (target == nullptr || first_option == nullptr);
       n = NextInTree(select, n)) {
    if (target == nullptr && IsSelectedContent(n) && NearestSelect(n) == select) {
      target = const_cast<Node*>(n);
    }
    if (first_option == nullptr && n->IsHtml(Tag::kOption) && NearestSelect(n) == select) {
      first_option = n;
    }
  }
  if (target == nullptr || IsAncestor(option, target) || IsAncestor(target, option)) return;
  if (!option->Attr("selected") && option != first_option) return;
  while (target->first_child != nullptr) Detach(target->first_child);
  // Copy the option's subtree without recursion: `path` holds each source
  // ancestor of the current node with its copy.
  std::vector<std::pair<const Node*, Node*>> path = {{option, target}};
  for (const Node* n = NextInTree(option, option); n != nullptr; n = NextInTree(option, n)) {
    while (path.back().first != n->parent) path.pop_back();
    Node* copy = n->type == NodeType::kElement ? CloneElement(n) : NewNode(n->type);
    if (n->type != NodeType::kElement) copy->set_data(n->data(), *arena_);
    AppendChild(path.back().second, copy);
    path.emplace_back(n, copy);
  }
}

}  // namespace velkan::html
