#include "article/content.h"

#include <utility>
#include <vector>

#include "html/parser.h"
#include "html/selector.h"
#include "util/str/str.h"

namespace velkan::article {
namespace {

using html::Node;

// Every element's tag is the interned form of its name, whatever its
// namespace, so the tag tells the names apart.
bool IsScript(const Node* node) {
  return node->type == html::NodeType::kElement &&
         (node->tag == html::Tag::kScript || node->tag == html::Tag::kNoscript);
}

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
    if (IsScript(node)) {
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

// The same text as detaching the scripts, selecting and TextOf, in one walk
// that steps over the scripts instead, for a selector that matches each
// element alone. The walk gathers the text that lies inside any selected
// element; each selected element's text is then the span of it gathered
// between entering and leaving the element.
std::string SelectedTextInOneWalk(html::Document& doc, const html::Selector& selector) {
  const html::ElementMatcher matcher(selector, doc);
  std::string inside;
  std::vector<std::pair<size_t, size_t>> spans;      // per selected element, in document order
  std::vector<std::pair<const Node*, size_t>> open;  // selected elements around the walk
  const Node* root = doc.root();
  const Node* node = root->first_child;
  while (node != nullptr) {
    bool descend = false;
    if (node->type == html::NodeType::kText) {
      if (!open.empty()) inside.append(node->data());
    } else if (node->type == html::NodeType::kElement && !IsScript(node)) {
      if (matcher.Matches(*node)) {
        open.emplace_back(node, spans.size());
        spans.emplace_back(inside.size(), inside.size());
      }
      descend = node->first_child != nullptr;
    }
    if (descend) {
      node = node->first_child;
      continue;
    }
    // Leave `node` and every ancestor whose last child it ends.
    while (true) {
      if (!open.empty() && open.back().first == node) {
        spans[open.back().second].second = inside.size();
        open.pop_back();
      }
      if (node->next_sibling != nullptr || node->parent == root) break;
      node = node->parent;
    }
    node = node->next_sibling;
  }
  if (spans.size() == 1 && spans[0].first == 0 && spans[0].second == inside.size()) return inside;
  std::string text;
  for (auto [from, to] : spans) text.append(inside, from, to - from);
  return text;
}

}  // namespace

std::string SelectedText(html::Document& doc, std::string_view dom) {
  auto [selector, err] = html::Selector::Parse(dom);
  if (err) return "";
  if (selector.MatchesAlone()) return SelectedTextInOneWalk(doc, selector);
  DetachScripts(doc);
  return TextOf(selector.Select(doc));
}

std::string getContent(std::string_view body, std::string_view dom) {
  std::unique_ptr<html::Document> doc = html::Parse(body);
  std::string text = SelectedText(*doc, dom.empty() ? "body" : dom);
  // "body" takes the one walk, which steps over scripts whether or not they
  // are still there.
  if (text.empty()) text = SelectedText(*doc, "body");
  return util::TrimHtml(text);
}

}  // namespace velkan::article
