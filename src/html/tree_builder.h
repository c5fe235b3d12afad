// TreeBuilder is the tree construction stage of the HTML standard: it takes
// tokens from a Tokenizer and builds the document, one member function per
// insertion mode. Internal to the parser; Parse is the public entry.
#ifndef VELKAN_HTML_TREE_BUILDER_H_
#define VELKAN_HTML_TREE_BUILDER_H_

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/active_formatting_elements.h"
#include "html/elements.h"
#include "html/node.h"
#include "html/open_elements.h"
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

  using Scope = OpenElements::Scope;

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
    return !open_.empty() && AdjustedCurrent()->ns != Namespace::kHtml;
  }
  // Whether tok_ goes to the foreign content rules, given that the
  // adjusted current node is foreign.
  bool UseForeignRules() const;
  bool ForeignContent();
  void AdjustSvgTagName(Node* element) const;
  void AdjustAttributes(Node* element, Namespace ns) const;

  // The stack of open elements (open_), and what the tree builder does when
  // an element leaves it (tree_builder.cc).
  Node* Current() const { return open_.Top(); }
  Node* AdjustedCurrent() const {
    return context_ != nullptr && open_.size() == 1 ? context_ : open_.Top();
  }
  void Push(Node* element) { open_.Push(element); }
  void Pop() { Left(open_.Pop()); }
  // Takes `element` off the stack if it is open.
  void RemoveOpen(const Node* element) {
    Index index = open_.IndexOf(element);
    if (index != kNotFound) Left(open_.RemoveAt(index));
  }
  // Called for each element that leaves the stack.
  void Left(const Node* element) {
    if (element->IsHtml(Tag::kOption)) OptionPopped(element);
  }
  void PopUntil(Tag tag);  // pops up to and including the HTML element `tag`
  void PopUntilHeading();
  void GenerateImpliedEndTags(Tag except = Tag::kUnknown);
  void GenerateAllImpliedEndTagsThoroughly();
  void ClosePElement();
  void CloseCell();
  void ClearStackBackToTableContext();
  void ClearStackBackToTableBodyContext();
  void ClearStackBackToTableRowContext();
  void ResetInsertionMode();

  // Reconstructing the active formatting elements (formatting_), which
  // inserts copies. Nothing to do, mostly: the last entry is a marker or
  // still open.
  void ReconstructFormatting() {
    if (!formatting_.empty() && formatting_.back() != nullptr &&
        !open_.Contains(formatting_.back())) {
      ReopenFormatting();
    }
  }
  // Reopens the entries after the last marker or open one.
  void ReopenFormatting();

  // The checking build recomputes the records of the stack and the list by
  // a plain walk after each token (see tree_builder.cc).
  void CheckBookkeeping();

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

  OpenElements open_;
  ActiveFormattingElements formatting_;
  uint64_t tokens_ = 0;  // handled so far, for CheckBookkeeping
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
