// Tree edits keep every link consistent: children read the same forwards
// and backwards, with the right parent, after any sequence of moves. A
// node's text reads back whole at any size, 4 GiB and beyond included.
#include "html/node.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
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

// Texts around and past the bounds of the short forms (1 GiB for attribute
// names, 4 GiB for the rest), each set over the one before so that every
// change of form is crossed. The texts lie in a mapping that is never
// touched, so no memory is committed.
TEST(NodeTest, TextsOfAnySizeReadBackWhole) {
  constexpr size_t k1G = size_t{1} << 30;
  constexpr size_t k4G = size_t{1} << 32;
  const size_t mapped = k4G + 64;
  void* p = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const char* base = static_cast<const char*>(p);
  const size_t sizes[] = {0,       7,       k1G - 2, k1G - 1, k1G,      k4G - 2, k4G - 1, k4G, 5,
                          k4G + 9, k4G - 1, k1G + 3, 2,       k4G + 63, k4G + 1, k4G - 2, 3};
  Document doc;
  Node* text_node = doc.arena().New<Node>();
  text_node->type = NodeType::kText;
  Node* element = doc.arena().New<Node>();  // an unknown name, kept as given
  Attribute attr;
  attr.set_ns(AttrNamespace::kXlink);
  size_t offset = 0;
  for (size_t size : sizes) {
    std::string_view text(base + offset, size);
    text_node->set_data(text, doc.arena());
    element->set_data(text, doc.arena());
    attr.set_name(text, doc.arena());
    attr.set_value(text, doc.arena());
    for (std::string_view got : {text_node->data(), element->data(), attr.name(), attr.value()}) {
      // An empty name may be any empty view.
      if (size > 0) {
        EXPECT_EQ(got.data(), text.data()) << "size " << size;
      }
      EXPECT_EQ(got.size(), size) << "size " << size;
    }
    EXPECT_EQ(attr.ns(), AttrNamespace::kXlink) << "size " << size;
    offset = (offset + 1) % (mapped - size);
  }
  munmap(p, mapped);
}

}  // namespace
}  // namespace velkan::html

namespace velkan::html {
namespace {

// A large document's blocks serve the next large document in the thread,
// and no more of them wait than the bound.
TEST(ArenaTest, LargeDocumentsReuseBlocks) {
  constexpr size_t kBlock = 256 * 1024;
  Arena::ReleaseCachedBlocks();
  {
    Arena arena(1 << 20);
    for (int i = 0; i < 4; ++i) arena.Allocate(200 * 1024, 1);
    EXPECT_EQ(arena.BytesReserved(), 4 * kBlock);
  }
  EXPECT_EQ(Arena::BytesCached(), 4 * kBlock);
  {
    Arena again(1 << 20);
    again.Allocate(200 * 1024, 1);
    EXPECT_EQ(Arena::BytesCached(), 3 * kBlock);
    Arena small;  // small documents grow from small blocks of their own
    small.Allocate(16, 1);
    EXPECT_EQ(Arena::BytesCached(), 3 * kBlock);
  }
  {
    Arena huge(1 << 20);
    for (int i = 0; i < 200; ++i) huge.Allocate(200 * 1024, 1);
  }
  EXPECT_EQ(Arena::BytesCached(), 128 * kBlock);
  Arena::ReleaseCachedBlocks();
  EXPECT_EQ(Arena::BytesCached(), 0u);
}

}  // namespace
}  // namespace velkan::html
