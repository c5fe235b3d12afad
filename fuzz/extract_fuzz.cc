// libFuzzer target over parsing, selecting and extracting. An input is page
// bytes, or a selector, a NUL byte and page bytes. Besides the sanitizers'
// findings it stops on broken promises: selections out of document order or
// with repeats, extracted text that is not trimmed, and the one-walk
// extraction disagreeing with the general one.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "article/content.h"
#include "fuzz/check.h"
#include "html/parser.h"
#include "html/selector.h"

namespace {

using velkan::html::Node;

void CheckDocumentOrder(velkan::html::Document& doc, const std::vector<Node*>& selected) {
  std::unordered_map<const Node*, size_t> order;
  size_t i = 0;
  for (Node* n = doc.root(); n != nullptr; n = velkan::html::NextInTree(doc.root(), n)) {
    order[n] = i++;
  }
  for (size_t k = 0; k < selected.size(); ++k) {
    FUZZ_CHECK(selected[k]->type == velkan::html::NodeType::kElement);
    FUZZ_CHECK(order.count(selected[k]) && order[selected[k]] > 0);
    if (k > 0) FUZZ_CHECK(order[selected[k - 1]] < order[selected[k]]);
  }
}

void CheckTrimmed(std::string_view text) {
  if (text.empty()) return;
  FUZZ_CHECK(text.front() != '\n' && text.back() != '\n');
  FUZZ_CHECK(text.find("\n\n") == std::string_view::npos);
  FUZZ_CHECK(text.front() != ' ' && text.back() != ' ');
}

// A selector that matches each element alone is answered in one walk; with
// ":nth-child(n)" added, which every element matches, the same selection
// goes the general way. Both must give the same text.
void CheckOneWalkAgrees(std::string_view page, std::string_view selector) {
  if (selector.empty() || selector.back() == ' ' || selector.back() == '\t' ||
      selector.back() == '\n' || selector.back() == '\r' || selector.back() == '\f') {
    return;
  }
  auto [alone, err] = velkan::html::Selector::Parse(selector);
  if (err || !alone.MatchesAlone()) return;
  std::string general = std::string(selector) + ":nth-child(n)";
  if (velkan::html::Selector::Parse(general).err) return;
  FUZZ_CHECK(velkan::article::getContent(page, selector) ==
             velkan::article::getContent(page, general));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  std::string_view selector = "body";
  if (size_t nul = page.find('\0'); nul != std::string_view::npos && nul <= 256) {
    selector = page.substr(0, nul);
    page.remove_prefix(nul + 1);
  }
  auto doc = velkan::html::Parse(page);
  CheckDocumentOrder(*doc, velkan::html::Select(*doc, selector));
  CheckTrimmed(velkan::article::getContent(page, selector));
  CheckOneWalkAgrees(page, selector);
  return 0;
}
