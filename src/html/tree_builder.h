// TreeBuilder is the tree construction stage of the HTML standard: it takes
// tokens from a Tokenizer and builds the document, one member function per
// insertion mode. Internal to the parser; Parse is the public entry.
#ifndef VELKAN_HTML_TREE_BUILDER_H_
#define VELKAN_HTML_TREE_BUILDER_H_

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/elements.h"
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

  // Open elements, bottom to top.
  using Positions = std::vector<const Node*>;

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
  // Notes the select of a selectedcontent element just inserted (an
  // element of no known tag).
  void ElementInserted(const Node* element);

  // Foreign content (foreign_content.cc).
  bool AdjustedCurrentIsForeign() const {
    return !stack_.empty() && AdjustedCurrent()->ns != Namespace::kHtml;
  }
  // Whether tok_ goes to the foreign content rules, given that the
  // adjusted current node is foreign.
  bool UseForeignRules() const;
  bool ForeignContent();
  void AdjustSvgTagName(Node* element) const;
  void AdjustAttributes(Node* element, Namespace ns) const;

  // The stack of open elements (tree_builder.cc).
  Node* Current() const { return stack_.back(); }
  Node* AdjustedCurrent() const {
    return context_ != nullptr && stack_.size() == 1 ? context_ : stack_.back();
  }
  // Most asks find no element of that name open at all, or find it as the
  // current node, which is in every scope.
  bool InScope(Tag tag, Scope scope) const {
    return Open(tag) && (Current()->IsHtml(tag) || TopInScope(tag, scope));
  }
  // Whether the topmost open element named `tag` is in the scope.
  bool TopInScope(Tag tag, Scope scope) const;
  bool HeadingInScope() const;
  // An element's builder mark: the top bit says that it is in the list of
  // active formatting elements; the rest is zero when it is not open, else
  // one more than a hint of its stack index, from which a search down finds
  // it (entries only ever move down the stack). A stack of 2^31 entries
  // would take hundreds of gigabytes, so the bits suffice.
  static constexpr uint32_t kInFormatting = uint32_t{1} << 31;
  static uint32_t& Mark(const Node* element) { return const_cast<Node*>(element)->builder_mark_; }
  static bool OnStack(const Node* element) { return (Mark(element) & ~kInFormatting) != 0; }
  static bool InFormattingList(const Node* element) { return (Mark(element) & kInFormatting) != 0; }
  void Push(Node* element) {
    stack_.push_back(element);
    Joined(element, stack_.size() - 1);
  }
  void Pop() {
    Left(stack_.back());
    stack_.pop_back();
    EditedAt(stack_.size());
  }
  // Keep the position records (see the members) when `element` is put at
  // `index` of the stack, or taken off it.
  void Joined(Node* element, size_t index);
  void Left(Node* element);
  // The list of special elements that `element` belongs in, or null.
  Positions* SpecialsOf(const Node* element) const {
    if (!IsSpecial(element)) return nullptr;
    bool walked =
        element->ns == Namespace::kHtml &&
        (element->tag == Tag::kAddress || element->tag == Tag::kDiv || element->tag == Tag::kP);
    return walked ? &address_div_p_ : &specials_;
  }
  // The stack index of the open element `open`, searched down from its
  // hint, which becomes the answer.
  size_t IndexOf(const Node* open) const {
    uint32_t& mark = Mark(open);
    size_t i = std::min<size_t>((mark & ~kInFormatting) - 1, stack_.size() - 1);
    while (stack_[i] != open) --i;
    mark = (mark & kInFormatting) | static_cast<uint32_t>(i + 1);
    return i;
  }
  // Adds `element`, just put at `index` of the stack, to `positions`, which
  // stay in stack order: the adoption agency puts copies below the top.
  void AddPosition(Positions* positions, const Node* element, size_t index) const {
    if (index + 1 == stack_.size()) {  // a push: the others are all below
      positions->push_back(element);
    } else {
      InsertPosition(positions, element, index);
    }
  }
  void InsertPosition(Positions* positions, const Node* element, size_t index) const;
  static void RemovePosition(Positions* positions, const Node* element) {
    if (positions->back() == element) {
      positions->pop_back();
    } else {
      ErasePosition(positions, element);
    }
  }
  static void ErasePosition(Positions* positions, const Node* element);
  // Whether an HTML element, or a foreign one, named `tag` is open.
  bool Open(Tag tag) const {
    Positions* open = OpenOf(tag);
    return open != nullptr && !open->empty();
  }
  // The open foreign elements named `name` (ASCII case-insensitively),
  // bottom to top; null if there are none.
  Positions* OpenForeign(std::string_view name) const;
  // The index of the topmost HTML element on the stack.
  size_t TopHtmlIndex() const;
  // Records that the stack changed at `index` and above.
  void EditedAt(size_t index) { html_below_valid_ = std::min(html_below_valid_, index); }
  // The open HTML elements named `tag` (`name` when the tag is unknown),
  // bottom to top; for an unknown tag null if there are none.
  Positions* OpenOf(Tag tag, std::string_view name = {}) const {
    if (tag == Tag::kUnknown) return OpenUnknown(name);
    return &open_html_[static_cast<size_t>(tag)];
  }
  Positions* OpenOf(const Node* element) const {
    return element->tag == Tag::kUnknown ? OpenUnknown(element->data()) : OpenOf(element->tag);
  }
  Positions* OpenUnknown(std::string_view name) const;
  // The stack index of the topmost element in `positions`, or -1.
  long TopIndex(Positions* positions) const {
    if (positions == nullptr || positions->empty()) return -1;
    return static_cast<long>(IndexOf(positions->back()));
  }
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
  void PushMarker() { InsertFormatting(formatting_.size(), nullptr); }
  void EraseFormatting(size_t index);
  // Puts `entry` (null: a marker) at `index`; `hash` is its ElementHash
  // if known.
  void InsertFormatting(size_t index, Node* entry, uint64_t hash = 0);
  // Counts the entry at `index`, after `markers` markers, in ark_counts_.
  void CountFormatting(size_t index, size_t markers, uint64_t hash = 0);
  // Puts `copy` in the place of the entry at `index`.
  void ReplaceFormatting(size_t index, Node* copy);
  // The hash of an element's name, namespace and attributes (in any order);
  // never 0.
  static uint64_t ElementHash(const Node* element);
  // Key of ark_counts_: an ElementHash and how many markers precede the
  // entry. Keys that collide only cost a scan of the list.
  static uint64_t ArkKey(uint64_t hash, size_t markers);
  size_t MarkersBefore(size_t index) const;
  // Nothing to do, mostly: the last entry is a marker or still open.
  void ReconstructFormatting() {
    if (!formatting_.empty() && formatting_.back() != nullptr && !OnStack(formatting_.back())) {
      ReopenFormatting();
    }
  }
  // Reopens the entries after the last marker or open one.
  void ReopenFormatting();
  void ClearFormattingToMarker();
  void RemoveFormatting(const Node* node);
  // The index of the formatting element named `tag` after the last marker, or -1.
  int FindFormatting(Tag tag, std::string_view name) const;
  int FindFormattingNode(const Node* node) const;

  // Tree edits.
  Node* NewNode(NodeType type);
  Node* CreateElement(Namespace ns);  // from tok_
  Place AppropriatePlace(Node* override_target = nullptr) const {
    Node* target = override_target != nullptr ? override_target : Current();
    return foster_parenting_ ? FosteredPlace(target) : Place{target, nullptr};
  }
  // The place for what would go into `target` while foster parenting is on.
  Place FosteredPlace(Node* target) const;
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

  bool IsStart(Tag t) const { return tok_->type == TokenType::kStartTag && tok_->tag == t; }
  bool IsEnd(Tag t) const { return tok_->type == TokenType::kEndTag && tok_->tag == t; }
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
  // The token being handled: the tokenizer's own, which the insertion
  // modes may edit (the rules turn some tags into others).
  Token* tok_ = nullptr;

  std::vector<Node*> stack_;
  // Where open elements of interest are on the stack, so that scope checks,
  // end tags and the adoption agency answer without walking a deep stack:
  // HTML elements by tag (by name when unknown), foreign elements by name,
  // special elements, scope boundaries and formatting elements.
  struct NoCaseHash {
    size_t operator()(std::string_view s) const;
  };
  struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
  };
  mutable std::array<Positions, internal::kTagTableSize> open_html_;
  mutable std::unordered_map<std::string_view, Positions> open_unknown_;
  mutable std::unordered_map<std::string_view, Positions, NoCaseHash, NoCaseEqual> open_foreign_;
  // Special elements in two lists: HTML address, div and p, which the list
  // item rules walk past, and all the others.
  mutable Positions address_div_p_;
  mutable Positions specials_;
  mutable Positions boundaries_;
  // For each stack index, the index of the nearest HTML element at or
  // below it; entries from html_below_valid_ up are recomputed on demand.
  mutable std::vector<size_t> html_below_;
  mutable size_t html_below_valid_ = 0;

  std::vector<Node*> formatting_;
  // The ElementHash of each entry counted in ark_counts_, else 0 (always
  // for markers); a copy put in place of an entry has the same.
  std::vector<uint64_t> formatting_hashes_;
  size_t markers_ = 0;
  // The "Noah's Ark" clause compares an element with the entries after the
  // last marker. A short list is simply scanned. From kCountedEntries on,
  // every entry is counted in ark_counts_, by ArkKey, so that the clause
  // only scans when three look alike. The list grows by one entry at a
  // time, so all are counted exactly when it reaches that size.
  static constexpr size_t kCountedEntries = 16;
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
  bool allow_cdata_ = false;  // as last told to the tokenizer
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
