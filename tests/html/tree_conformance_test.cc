// Runs the html5lib tree construction vectors (the repository's copy in
// tests/data/html5lib-tests/tree-construction) against the parser and
// compares the trees in the html5lib "#document" dump format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/parser.h"
#include "html/tree_builder.h"

namespace velkan::html {
namespace {

// One test of a .dat file, filled by ReadCases and consumed by ParseAndDump. The index goes into
// the "file.dat #N" id that the known-failures list uses, so a case added in the middle of a data
// file shifts the ids of those after it.
struct Case {
  int index = 0;  // 1-based position in its file
  std::string data;
  std::string expected;
  std::string fragment_context;  // empty: a whole document
  bool has_fragment = false;
  bool script_off = false;
};

// Works in two steps: the file is cut into lines, then the lines are grouped into cases by their
// "#" headers. The file is read in binary mode so that carriage returns and other control bytes in
// the test input reach the parser unchanged. A file that cannot be read gives no cases.
std::vector<Case> ReadCases(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  std::vector<Case> cases;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline; taking the text's end instead puts start past the end,
    // which stops the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    Case c;
    c.index = static_cast<int>(cases.size()) + 1;
    std::string section = "#data";
    std::vector<std::string> data_lines, document_lines;
    // Stops at the next "#data" without consuming it, so the outer loop opens the following case
    // on that very line.
    for (++i; i < lines.size() && lines[i] != "#data"; ++i) {
      const std::string& line = lines[i];
      bool header = section != "#document" || line.rfind("#", 0) == 0;
      // Only these exact lines change the section. Other text that starts with "#" stays content
      // of the section it stands in.
      if (header &&
          (line == "#errors" || line == "#new-errors" || line == "#document" ||
           line == "#document-fragment" || line == "#script-off" || line == "#script-on")) {
        section = line;
        if (line == "#document-fragment") c.has_fragment = true;
        if (line == "#script-off") c.script_off = true;
        continue;
      }
      if (section == "#data") data_lines.push_back(line);
      if (section == "#document-fragment") c.fragment_context = line;
      if (section == "#document") document_lines.push_back(line);
    }
    // Newlines go between the lines and not after the last one: "a", "b" gives "a\nb", while "a"
    // and an empty line give "a\n". A test can therefore state whether its input ends with a
    // newline.
    for (size_t k = 0; k < data_lines.size(); ++k) {
      if (k > 0) c.data += '\n';
      c.data += data_lines[k];
    }
    // The blank line that separates two cases lands in document_lines as well. The trailing
    // newlines are dropped below, and Dump trims its result the same way, so the two texts compare
    // equal.
    for (const std::string& line : document_lines) c.expected += line + '\n';
    while (!c.expected.empty() && c.expected.back() == '\n') c.expected.pop_back();
    cases.push_back(std::move(c));
  }
  return cases;
}

// The name as the dump format writes it: a namespaced attribute gets its prefix and a space, as in
// "xlink href", not a colon.
std::string AttributeName(const Attribute& attr) {
  switch (attr.ns()) {
    case AttrNamespace::kXlink:
      return "xlink " + std::string(attr.name());
    case AttrNamespace::kXml:
      return "xml " + std::string(attr.name());
    case AttrNamespace::kXmlns:
      return "xmlns " + std::string(attr.name());
    case AttrNamespace::kNone:
      break;
  }
  return std::string(attr.name());
}

// Appends one dump line: "| ", two spaces for each level of depth, then the three parts joined. At
// depth 2 the text begins after four spaces.
void Line(std::string* out, int depth, std::string_view open, std::string_view text,
          std::string_view close) {
  *out += "| ";
  out->append(static_cast<size_t>(depth) * 2, ' ');
  *out += open;
  *out += text;
  *out += close;
  *out += '\n';
}

// Writes the lines of this node alone. Dump does the descent and keeps the depth, so no children
// are visited here.
void DumpNode(const Node* node, int depth, std::string* out) {
  switch (node->type) {
    case NodeType::kText:
      Line(out, depth, "\"", node->data(), "\"");
      return;
    case NodeType::kComment:
      Line(out, depth, "<!-- ", node->data(), " -->");
      return;
    case NodeType::kDocument:
      return;
    case NodeType::kDoctype:
    case NodeType::kElement:
      break;
  }
  if (node->type == NodeType::kDoctype) return;  // written by Dump
  // HTML elements carry no prefix; an SVG path is written as "<svg path>".
  std::string prefix = node->ns == Namespace::kSvg      ? "svg "
                       : node->ns == Namespace::kMathMl ? "math "
                                                        : "";
  Line(out, depth, "<", prefix + std::string(node->data()), ">");
  // The attributes are built as whole strings and sorted, so their order in the parsed input has
  // no effect on the dump.
  std::vector<std::string> attrs;
  for (uint32_t i = 0; i < node->num_attrs(); ++i) {
    attrs.push_back(AttributeName(node->attrs()[i]) + "=\"" +
                    std::string(node->attrs()[i].value()) + "\"");
  }
  std::sort(attrs.begin(), attrs.end());
  for (const std::string& attr : attrs) Line(out, depth + 1, "", attr, "");
  if (node->IsHtml(Tag::kTemplate)) Line(out, depth + 1, "", "content", "");
}

// The children of `root` in html5lib's format, walked without recursion.
// A template's children are listed under its "content" line.
std::string Dump(const Document& doc, const Node* root) {
  std::string out;
  // The depth of a parent's children. It is two levels down for a template, because the "content"
  // line takes the level between. With depth 0 it yields the bare step, which the climb below
  // subtracts.
  auto child_depth = [](const Node* parent, int depth) {
    return depth + (parent->IsHtml(Tag::kTemplate) ? 2 : 1);
  };
  // The root itself is not written, and its children start at depth 0. A root without children
  // gives an empty text.
  const Node* node = root->first_child;
  int depth = 0;
  while (node != nullptr) {
    if (node->type == NodeType::kDoctype) {
      std::string line = "<!DOCTYPE " + std::string(node->data());
      // The identifiers are kept on the Document and not on the doctype node, which is why this
      // line is written here and not in DumpNode. An absent identifier counts as empty.
      std::string_view pub = doc.doctype_public_id.value_or("");
      std::string_view sys = doc.doctype_system_id.value_or("");
      // Both are written as soon as one is present, so a lone system identifier appears after an
      // empty pair of quotes.
      if (!pub.empty() || !sys.empty()) {
        line += " \"" + std::string(pub) + "\" \"" + std::string(sys) + "\"";
      }
      Line(&out, depth, "", line, ">");
    } else {
      DumpNode(node, depth, &out);
    }
    if (node->first_child != nullptr) {
      depth = child_depth(node, depth);
      node = node->first_child;
      continue;
    }
    // Climbs until a node has a next sibling or the root is reached, undoing at each parent the
    // step that was added on the way down. The last child of a template at depth 1 sits at depth
    // 3, and the climb returns 3 - 2 = 1. The root added no step, so none is taken off for it.
    while (node != root && node->next_sibling == nullptr) {
      node = node->parent;
      if (node != root) depth -= child_depth(node, 0);
    }
    node = node == root ? nullptr : node->next_sibling;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string ParseAndDump(const Case& c) {
  if (!c.has_fragment) {
    auto doc = ParseDocument(c.data, !c.script_off);
    return Dump(*doc, doc->root());
  }
  // The context line may name a namespace before the tag: "svg path" becomes the tag "path" in
  // SVG, and a plain "td" stays HTML.
  std::string_view context = c.fragment_context;
  Namespace ns = Namespace::kHtml;
  if (context.rfind("svg ", 0) == 0) {
    ns = Namespace::kSvg;
    context.remove_prefix(4);
  } else if (context.rfind("math ", 0) == 0) {
    ns = Namespace::kMathMl;
    context.remove_prefix(5);
  }
  auto doc = ParseFragment(c.data, context, ns, !c.script_off);
  // The dump starts below the first child of the document's root, so that element does not appear
  // in the text.
  return Dump(*doc, doc->root()->first_child);
}

// "file.dat #N" entries of the known-failures list beside this file.
std::set<std::string> KnownFailures() {
  // A list that cannot be opened gives an empty set, and then every mismatch counts as a new
  // failure.
  std::set<std::string> known;
  std::ifstream in(std::string(VELKAN_SOURCE_DIR) + "/tests/html/tree_known_failures.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The id itself holds a space before the "#", so the search for its end starts at the "#".
    // "a.dat #12: reason" is stored as "a.dat #12", and a line with nothing after the number is
    // stored whole.
    size_t hash = line.find('#');
    size_t end = line.find_first_of(" :", hash == std::string::npos ? 0 : hash);
    known.insert(line.substr(0, end));
  }
  return known;
}

// Runs each case of each .dat file and compares the dumps as text. Failures are recorded without
// ending the test, so one run reports all mismatches and still prints the totals.
TEST(TreeConformance, Html5libTreeConstruction) {
  std::filesystem::path dir =
      std::filesystem::path(VELKAN_SOURCE_DIR) / "tests/data/html5lib-tests/tree-construction";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  // Without this check, a folder with no .dat files would pass with zero cases.
  ASSERT_FALSE(files.empty()) << dir;
  std::set<std::string> known = KnownFailures();
  int passed = 0, failed = 0, known_failed = 0;
  // Passed and run cases by kind: documents, scripting-off documents, fragments.
  std::map<std::string, std::pair<int, int>> kinds;
  for (const auto& file : files) {
    int file_passed = 0, file_failed = 0, file_known = 0;
    for (const Case& c : ReadCases(file)) {
      std::string id = file.filename().string() + " #" + std::to_string(c.index);
      std::string actual = ParseAndDump(c);
      bool ok = actual == c.expected;
      bool listed = known.count(id) > 0;
      // The fragment test comes first, so a fragment case with scripting off is counted under
      // "fragments".
      auto& kind = kinds[c.has_fragment ? "fragments"
                         : c.script_off ? "documents with scripting off"
                                        : "documents with scripting on"];
      kind.first += ok;
      ++kind.second;
      if (ok) {
        ++file_passed;
        // A listed case that starts to pass fails the test too, which forces its entry to be taken
        // off the list.
        EXPECT_FALSE(listed) << id << " passes but is listed as a known failure";
      } else if (listed) {
        ++file_known;
      } else {
        ++file_failed;
        ADD_FAILURE() << id << "\n#data\n"
                      << c.data << "\n#expected\n"
                      << c.expected << "\n#actual\n"
                      << actual;
      }
    }
    std::cout << file.filename().string() << ": passed " << file_passed << ", failed "
              << file_failed << ", known failures " << file_known << "\n";
    passed += file_passed;
    failed += file_failed;
    known_failed += file_known;
  }
  std::cout << "all: passed " << passed << ", failed " << failed << ", known failures "
            << known_failed << "\n";
  for (const auto& [kind, counts] : kinds) {
    std::cout << kind << ": passed " << counts.first << " of " << counts.second << "\n";
  }
}

}  // namespace
}  // namespace velkan::html
