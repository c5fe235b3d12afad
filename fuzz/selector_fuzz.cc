// libFuzzer target over the CSS selector parser and its matching. The input
// is selector text; what parses is matched against a fixed page that has a
// bit of everything selectors look at. Selections must be elements of the
// page, in document order, each once.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "fuzz/check.h"
#include "html/parser.h"
#include "html/selector.h"

namespace {

using velkan::html::Document;
using velkan::html::Node;

constexpr std::string_view kPage = R"(<!DOCTYPE html><html lang="zh-CN"><head>
<title>t</title><meta charset="utf-8"></head><body class="Page main">
<div id="main" class="content a-b" data-x="one two" lang="en-US">
<p>1</p><p class="x">2</p><span></span><p>3<b>b</b><i>i</i></p>
<ul><li>a</li><li class="odd">b</li><li>c</li><li></li></ul>
<div><div><div><em>deep</em></div></div></div></div>
<table><tr><td>c</td><th>h</th></tr></table>
<svg viewBox="0 0 1 1"><foreignObject><p>f</p></foreignObject><circle r="1"/></svg>
<math><mi>x</mi></math><form><input type="TEXT" name="q"><select><option>o</select></form>
<article id="A"><h1 title="T">h</h1><section><p>s</p></section></article>
</body></html>)";

Document& Page() {
  static Document* doc = velkan::html::Parse(kPage).release();
  return *doc;
}

const std::unordered_map<const Node*, size_t>& Order() {
  static const auto* order = [] {
    auto* map = new std::unordered_map<const Node*, size_t>;
    Node* root = Page().root();
    size_t i = 0;
    for (Node* n = root; n != nullptr; n = velkan::html::NextInTree(root, n)) (*map)[n] = i++;
    return map;
  }();
  return *order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [selector, err] = velkan::html::Selector::Parse(text);
  if (err) return 0;
  const auto& order = Order();
  const std::vector<Node*> selected = selector.Select(Page());
  for (size_t k = 0; k < selected.size(); ++k) {
    FUZZ_CHECK(selected[k]->type == velkan::html::NodeType::kElement);
    auto it = order.find(selected[k]);
    FUZZ_CHECK(it != order.end() && it->second > 0);
    if (k > 0) FUZZ_CHECK(order.at(selected[k - 1]) < it->second);
  }
  return 0;
}
