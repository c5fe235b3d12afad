// Tree edits keep every link consistent: children read the same forwards
// and backwards, with the right parent, after any sequence of moves.
#include "html/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velkan::html {
namespace {

// The children of `parent` as the links give them, checked against
// `expected` in both directions.
void ExpectChildren(const Node* parent, const std::vector<Node*>& expected) {
  std::vector<Node*> forward;
  for (Node* c = parent->first_child; c != nullptr; c = c->next_sibling) {
    EXPECT_EQ(c->parent, parent);
    forward.push_back(c);
  }
  std::vector<Node*> backward;
  for (Node* c = parent->last_child(); c != nullptr; c = c->prev_sibling()) backward.push_back(c);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, expected);
}

TEST(NodeTest, EditsKeepLinksConsistent) {
  Document doc;
  constexpr int kParents = 3, kNodes = 12;
  std::vector<Node*> parents, nodes;
  for (int i = 0; i < kParents; ++i) parents.push_back(doc.arena().New<Node>());
  for (int i = 0; i < kNodes; ++i) nodes.push_back(doc.arena().New<Node>());
  // The model: each parent's children in order.
  std::vector<std::vector<Node*>> model(kParents);
  auto take_out = [&](Node* n) {
    for (auto& children : model) std::erase(children, n);
  };
  std::mt19937 rng(7);
  for (int step = 0; step < 5000; ++step) {
    Node* n = nodes[rng() % kNodes];
    size_t p = rng() % kParents;
    switch (rng() % 3) {
      case 0:
        Detach(n);
        take_out(n);
        EXPECT_EQ(n->parent, nullptr);
        EXPECT_EQ(n->prev_sibling(), nullptr);
        EXPECT_EQ(n->next_sibling, nullptr);
        break;
      case 1:
        AppendChild(parents[p], n);
        take_out(n);
        model[p].push_back(n);
        break;
      case 2: {
        // Before a child of the parent (which may be n itself), or append.
        std::vector<Node*>& children = model[p];
        size_t at = rng() % (children.size() + 1);
        Node* reference = at < children.size() ? children[at] : nullptr;
        if (reference == n) break;
        InsertBefore(parents[p], n, reference);
        take_out(n);
        auto where =
            reference ? std::find(children.begin(), children.end(), reference) : children.end();
        children.insert(where, n);
        break;
      }
    }
    for (int i = 0; i < kParents; ++i) ExpectChildren(parents[i], model[i]);
    if (testing::Test::HasFailure()) FAIL() << "at step " << step;
  }
}

}  // namespace
}  // namespace velkan::html
