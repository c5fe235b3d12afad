// TreeBuilder is the tree construction stage of the HTML standard: it takes
// tokens from a Tokenizer and builds the document, one member function per
// insertion mode. Internal to the parser; Parse is the public entry.
#ifndef VELKAN_HTML_TREE_BUILDER_H_
#define VELKAN_HTML_TREE_BUILDER_H_

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/node.h"
#include "html/token.h"
#include "html/tokenizer.h"

namespace velkan::html {

class TreeBuilder {
 public:
  TreeBuilder(Document* doc, Tokenizer* tokenizer);

  // Fragment parsing: `context` is the context element (it stays outside
  // the document); the parsed nodes end up as children of the document's
  // html element. Call before Run.
  void SetFragmentContext(Node* context);
  // Scripting is enabled unless this is called before Run.
  void DisableScripting() { scripting_ = false; }

  // Consumes every token up to the end of the input.
  void Run();

 private:
  // An insertion mode: handles tok_ and returns whether it was consumed;
  // false means reprocess it in the (new) current mode.
  using Mode = bool (TreeBuilder::*)();

  enum class Scope { kDefault, kListItem, kButton, kTable };

  // Where a node goes: before `before` in `parent`, or appended if null.
  struct Place {
    Node* parent;
    Node* before;
  };

  // Insertion modes (insertion_modes.cc).
  bool InitialMode();
  bool BeforeHtmlMode();
  bool BeforeHeadMode();
  bool InHeadMode();
  bool InHeadNoscriptMode();
  bool AfterHeadMode();
  bool InBodyMode();
  bool TextMode();
  bool InTableMode();
  bool InTableTextMode();
  bool InCaptionMode();
  bool InColumnGroupMode();
  bool InTableBodyMode();
  bool InRowMode();
  bool InCellMode();
  bool InTemplateMode();
  bool AfterBodyMode();
  bool InFramesetMode();
  bool AfterFramesetMode();
  bool AfterAfterBodyMode();
  bool AfterAfterFramesetMode();

  // Pieces of the in-body rules (in_body.cc).
  bool InBodyStartTag();
  bool InBodyEndTag();
  void InBodyCharacters();
  bool InBodyEof();
  void AnyOtherEndTag();
  // The adoption agency algorithm for the formatting end tag in tok_ (or
  // the start tag that implies it).
  void AdoptionAgency();
  // The "anything else" rule of "in table": in body, foster parenting.
  bool InTableAnythingElse();

  // Customizable select (select_content.cc): when an option leaves the
  // stack, its select's selectedcontent element gets a copy of the
  // selected option's content.
  void OptionPopped(const Node* option);
  // Notes the select of a selectedcontent element just inserted.
  void ElementInserted(const Node* element);

  // Foreign content (foreign_content.cc).
  bool UseForeignRules() const;
  bool ForeignContent();
  void AdjustSvgTagName(Node* element) const;
  void AdjustAttributes(Node* element, Namespace ns) const;

  // The stack of open elements (tree_builder.cc).
  Node* Current() const { return stack_.back(); }
  Node* AdjustedCurrent() const;
  bool InScope(Tag tag, Scope scope) const;
  bool HeadingInScope() const;
  bool OnStack(const Node* node) const;
  void Push(Node* element);
  void Pop();
  // Keep the records below when `element` is put at `index` of the stack,
  // or taken off it.
  void Joined(Node* element, size_t index);
  void Left(Node* element);
  // The index of `node` on the stack, searched from `*hint` down (entries
  // only ever move down the stack); `*hint` becomes the answer.
  size_t IndexBelow(const Node* node, size_t* hint) const;
  // Whether an HTML element, or a foreign one, named `tag` is open.
  bool Open(Tag tag) const { return OpenOf(tag) != nullptr && !OpenOf(tag)->empty(); }
  bool OpenForeign(Tag tag) const {
    size_t i = static_cast<size_t>(tag);
    return i < open_foreign_.size() && open_foreign_[i] > 0;
  }
  // The open HTML elements named `tag`, bottom to top, with index hints;
  // null if none was ever open.
  using Positions = std::vector<std::pair<const Node*, size_t>>;
  Positions* OpenOf(Tag tag) const {
    size_t i = static_cast<size_t>(tag);
    return i < open_html_.size() ? &open_html_[i] : nullptr;
  }
  // The stack index of the topmost element in `positions`, or -1.
  long TopIndex(Positions* positions) const;
  void PopUntil(Tag tag);  // pops up to and including the HTML element `tag`
  void PopUntilHeading();
  void Remove(const Node* node);  // from the stack
  int StackIndex(const Node* node) const;
  // Whether `node` is on the stack and in the default scope.
  bool InScopeNode(const Node* node) const;
  void GenerateImpliedEndTags(Tag except = Tag::kUnknown);
  void GenerateAllImpliedEndTagsThoroughly();
  void ClosePElement();
  void CloseCell();
  void ClearStackBackToTableContext();
  void ClearStackBackToTableBodyContext();
  void ClearStackBackToTableRowContext();
  void ResetInsertionMode();

  // The list of active formatting elements; a null entry is a marker. All
  // changes but in-place replacements by a copy go through these, which
  // keep ark_counts_.
  void PushFormatting(Node* element);  // with the "Noah's Ark" clause
  void PushMarker();
  void EraseFormatting(size_t index);
  void InsertFormatting(size_t index, Node* element);
  // Key of ark_counts_: the element's name and attributes, and how many
  // markers precede it in the list.
  static uint64_t ArkKey(const Node* element, size_t markers);
  size_t MarkersBefore(size_t index) const;
  void ReconstructFormatting();
  void ClearFormattingToMarker();
  void RemoveFormatting(const Node* node);
  // The index of the formatting element named `tag` after the last marker, or -1.
  int FindFormatting(Tag tag, std::string_view name) const;
  int FindFormattingNode(const Node* node) const;

  // Tree edits.
  Node* NewNode(NodeType type);
  Node* CreateElement(Namespace ns);  // from tok_
  Place AppropriatePlace(Node* override_target = nullptr) const;
  Node* InsertElement(Namespace ns);  // creates, inserts, pushes
  Node* InsertHtmlElement() { return InsertElement(Namespace::kHtml); }
  // Inserts an HTML element made for a start tag that the input lacks.
  Node* InsertSynthetic(Tag tag);
  // A new element with the same name, namespace and attributes.
  Node* CloneElement(const Node* element);
  // Adds the attributes of tok_ that `element` does not have yet.
  void AddMissingAttributes(Node* element);
  void InsertComment(Node* parent = nullptr);
  void InsertCharacters(std::string_view text);
  void AppendText(Node* text_node, std::string_view more);
  void InsertRawText(Tokenizer::State state);  // title, style, ...
  void SetDoctype();                           // quirks mode from tok_ (doctype.cc)

  bool IsStart(Tag t) const { return tok_.type == TokenType::kStartTag && tok_.tag == t; }
  bool IsEnd(Tag t) const { return tok_.type == TokenType::kEndTag && tok_.tag == t; }
  bool IsStartOneOf(std::initializer_list<Tag> tags) const;
  bool IsEndOneOf(std::initializer_list<Tag> tags) const;
  // The value of the token's attribute `name`, if it has one.
  std::optional<std::string_view> Attr(std::string_view name) const;
  // The white space characters of `text` (a view of it when that is all).
  std::string_view WhitespaceOnly(std::string_view text);
  // Drops leading white space from a character token; true if any remains.
  bool SkipLeadingWhitespace();
  // Splits off and inserts leading white space; true if more characters remain.
  bool InsertLeadingWhitespace();

  Document* doc_;
  Arena* arena_;
  Tokenizer* tokenizer_;
  Token tok_;

  std::vector<Node*> stack_;
  // Open elements counted by tag, and the open formatting elements, so that
  // most questions about a deep stack are answered without walking it.
  mutable std::vector<Positions> open_html_;
  std::vector<uint32_t> open_foreign_;
  // Open formatting elements and open scope boundaries (bottom to top)
  // with hints of their stack index: the adoption agency asks where they
  // are on stacks of any depth.
  mutable std::unordered_map<const Node*, size_t> open_formatting_;
  mutable Positions boundaries_;
  std::vector<Node*> formatting_;
  size_t markers_ = 0;
  // How many entries of the list have each ArkKey, so that the "Noah's Ark"
  // clause only scans the list when three look alike.
  std::unordered_map<uint64_t, uint32_t> ark_counts_;
  std::vector<Mode> template_modes_;
  Mode mode_;
  Mode original_mode_ = nullptr;
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  Node* context_ = nullptr;
  bool scripting_ = true;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  bool stopped_ = false;
  // The selects that hold a selectedcontent element: only their options
  // need the copying.
  std::unordered_set<const Node*> selects_with_content_;
  std::vector<std::string_view> pending_table_text_;
  // Capacity of text node buffers grown in the arena, so that many small
  // appends cost amortised constant time.
  std::unordered_map<const Node*, size_t> text_capacity_;
  // The html and body elements once they have gained attributes from later
  // tags: their attribute names and array capacity, so that a page full
  // of such tags costs linear time and space.
  struct GrownAttributes {
    std::unordered_set<std::string_view> names;
    size_t capacity = 0;
  };
  std::unordered_map<const Node*, GrownAttributes> grown_attributes_;
};

// Parse with the scripting flag given (Parse always enables it).
std::unique_ptr<Document> ParseDocument(std::string_view bytes, bool scripting);

// The HTML fragment parsing algorithm: parses `bytes` as the content of an
// element named `context_name` in `context_ns`. The parsed nodes are the
// children of the returned document's html element.
std::unique_ptr<Document> ParseFragment(std::string_view bytes, std::string_view context_name,
                                        Namespace context_ns, bool scripting);

}  // namespace velkan::html

#endif  // VELKAN_HTML_TREE_BUILDER_H_
