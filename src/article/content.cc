#include "article/content.h"

#include <vector>

#include "html/parser.h"
#include "html/selector.h"
#include "util/str/str.h"

namespace velkan::article {
namespace {

using html::Node;

// The node after the subtree of `node` in document order, inside `root`.
Node* NextAfterSubtree(const Node* root, Node* node) {
  for (; node != root; node = node->parent) {
    if (node->next_sibling != nullptr) return node->next_sibling;
  }
  return nullptr;
}

// Detaches every script and noscript element, in any namespace, with all it
// holds. One walk serves both names: detaching whole subtrees leaves the
// same tree whichever name goes first.
void DetachScripts(html::Document& doc) {
  Node* root = doc.root();
  Node* node = root->first_child;
  while (node != nullptr) {
    // Every element's tag is the interned form of its name, whatever its
    // namespace, so the tag tells the names apart.
    if (node->type == html::NodeType::kElement &&
        (node->tag == html::Tag::kScript || node->tag == html::Tag::kNoscript)) {
      Node* next = NextAfterSubtree(root, node);
      html::Detach(node);
      node = next;
    } else {
      node = html::NextInTree(root, node);
    }
  }
}

// The data of every text node under each element in turn; an element inside
// another gives its text twice.
std::string TextOf(const std::vector<Node*>& elements) {
  std::string text;
  for (const Node* e : elements) {
    for (const Node* n = e; n != nullptr; n = html::NextInTree(e, n)) {
      if (n->type == html::NodeType::kText) text.append(n->data());
    }
  }
  return text;
}

}  // namespace

std::string getContent(std::string_view body, std::string_view dom) {
  std::unique_ptr<html::Document> doc = html::Parse(body);
  DetachScripts(*doc);
  std::string text = TextOf(html::Select(*doc, dom.empty() ? "body" : dom));
  if (text.empty()) text = TextOf(html::Select(*doc, "body"));
  return util::TrimHtml(text);
}

}  // namespace velkan::article
