// The document tree that the parser builds: nodes linked to parent, children
// and siblings, all living in the document's arena. Texts are views, either
// into the input (where nothing was decoded) or into the arena.
#ifndef VELKAN_HTML_NODE_H_
#define VELKAN_HTML_NODE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "html/arena.h"
#include "html/tag.h"

namespace velkan::html {

enum class NodeType : uint8_t { kDocument, kElement, kText, kComment, kDoctype };

enum class Namespace : uint8_t { kHtml, kSvg, kMathMl };

// Namespaces an attribute can have after foreign-attribute adjustment.
enum class AttrNamespace : uint8_t { kNone, kXlink, kXml, kXmlns };

// Texts in the tree are stored as a pointer and a narrow size, which keeps
// the nodes and attributes of dense pages small. A text whose size reaches
// `long_size` keeps its full view in the arena instead: the pointer points
// to that view and the size field holds `long_size`.
struct PackedText {
  const char* data = nullptr;
  uint32_t size = 0;
};

inline std::string_view UnpackText(PackedText packed, uint32_t long_size) {
  if (packed.size != long_size) return {packed.data, packed.size};
  return *reinterpret_cast<const std::string_view*>(packed.data);
}

// `own_slot`, when not null, is the packed form of a long text whose arena
// view nothing else shares: it is overwritten rather than a new one taken.
inline PackedText PackText(std::string_view text, uint32_t long_size, Arena& arena,
                           const PackedText* own_slot = nullptr) {
  if (text.size() < long_size) return {text.data(), static_cast<uint32_t>(text.size())};
  std::string_view* view =
      own_slot != nullptr && own_slot->size == long_size
          ? reinterpret_cast<std::string_view*>(const_cast<char*>(own_slot->data))
          : arena.New<std::string_view>();
  *view = text;
  return {reinterpret_cast<const char*>(view), long_size};
}

// An attribute in 24 bytes: names of 1 GiB or more and values of 4 GiB or
// more take the long form of packed texts.
class Attribute {
 public:
  Attribute() = default;
  // Inline: the tokenizer makes one for every attribute.
  [[gnu::always_inline]] Attribute(std::string_view name, std::string_view value, Arena& arena) {
    set_name(name, arena);
    set_value(value, arena);
  }

  // The local name; lower case unless adjusted for SVG/MathML.
  std::string_view name() const { return UnpackText({name_, name_size_}, kLongName); }
  std::string_view value() const { return UnpackText({value_, value_size_}, kLongValue); }
  AttrNamespace ns() const { return static_cast<AttrNamespace>(ns_); }

  void set_name(std::string_view name, Arena& arena) {
    PackedText packed = PackText(name, kLongName, arena);
    name_ = packed.data;
    name_size_ = packed.size;
  }
  void set_value(std::string_view value, Arena& arena) {
    PackedText packed = PackText(value, kLongValue, arena);
    value_ = packed.data;
    value_size_ = packed.size;
  }
  void set_ns(AttrNamespace ns) { ns_ = static_cast<uint32_t>(ns); }

 private:
  static constexpr uint32_t kLongName = (uint32_t{1} << 30) - 1;
  static constexpr uint32_t kLongValue = UINT32_MAX;
  const char* name_ = nullptr;
  const char* value_ = nullptr;
  uint32_t value_size_ = 0;
  // The namespace takes the two bits that the name's size leaves.
  uint32_t name_size_ : 30 = 0;
  uint32_t ns_ : 2 = 0;
};

static_assert(sizeof(Attribute) == 24);

// What an element keeps besides its tag, in one arena block: its name
// when that is not its tag's, the attribute count, then the attributes.
// Elements with neither (most of a dense page) need no block at all.
struct alignas(Attribute) AttributeList {
  PackedText name;  // data null: the element's name is its tag's
  uint32_t size = 0;

  Attribute* items() { return reinterpret_cast<Attribute*>(this + 1); }
};

struct Node {
  Node() = default;
  // Never copied whole, so that a node's long data view is its own.
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Set before the data and the attributes, which are stored by type.
  NodeType type = NodeType::kElement;
  Namespace ns = Namespace::kHtml;
  Tag tag = Tag::kUnknown;  // elements: the interned name, kUnknown for others

 private:
  friend class BuilderMark;
  static constexpr uint32_t kLongData = UINT32_MAX;
  // Next to the small fields above: for text, comments and doctypes the
  // size of the packed data. Elements keep theirs in the attribute list and
  // lend the field to the tree builder, which notes there where an open
  // element is on its stack.
  union {
    uint32_t data_size_ = 0;
    uint32_t builder_mark_;
  };

 public:
  // Elements: the local name. Text and comments: the character data.
  // Doctype: the name.
  std::string_view data() const {
    if (type != NodeType::kElement) return UnpackText({data_, data_size_}, kLongData);
    const AttributeList* list = attr_list();
    if (list == nullptr || list->name.data == nullptr) return TagName(tag);
    return UnpackText(list->name, kLongData);
  }
  // `arena` holds the view itself when `text` is too long for the short form.
  void set_data(std::string_view text, Arena& arena) {
    if (type != NodeType::kElement && text.size() < kLongData) {
      data_ = text.data();
      data_size_ = static_cast<uint32_t>(text.size());
      return;
    }
    SetLongDataOrName(text, arena);
  }

  uint32_t num_attrs() const {
    const AttributeList* list = attr_list();
    return list ? list->size : 0;
  }
  Attribute* attrs() const {
    AttributeList* list = attr_list();
    return list ? list->items() : nullptr;
  }
  // Elements: replaces the attributes with room for `capacity` of them,
  // keeping the first `keep` and the name. Returns the new attributes;
  // those past `keep` are storage for the caller to assign.
  Attribute* ReserveAttributes(uint32_t keep, size_t capacity, Arena& arena);
  void set_num_attrs(uint32_t n) { attr_list()->size = n; }
  // Elements: takes `from`'s name and attributes, sharing them, so neither
  // may change them afterwards.
  void ShareElementOf(const Node& from) { data_ = from.data_; }

  Node* parent = nullptr;
  Node* first_child = nullptr;
  Node* next_sibling = nullptr;

  // The other two links come from one stored link, which keeps dense pages
  // small: each child's link to its previous sibling, except the first
  // child's, which points to the last child.
  Node* last_child() const { return first_child ? first_child->prev_ : nullptr; }
  Node* prev_sibling() const {
    return parent == nullptr || parent->first_child == this ? nullptr : prev_;
  }

  bool IsElement(Tag t) const { return type == NodeType::kElement && tag == t; }
  bool IsHtml(Tag t) const { return IsElement(t) && ns == Namespace::kHtml; }
  // The value of the attribute without namespace named `name`, if present.
  std::optional<std::string_view> Attr(std::string_view name) const;

 private:
  friend void InsertBefore(Node* parent, Node* child, Node* reference);
  friend void Detach(Node* node);

  void SetLongDataOrName(std::string_view text, Arena& arena);

  AttributeList* attr_list() const {
    if (type != NodeType::kElement) return nullptr;
    return reinterpret_cast<AttributeList*>(const_cast<char*>(data_));
  }

  // Elements: their AttributeList, or null. Others: the packed data.
  const char* data_ = nullptr;
  Node* prev_ = nullptr;
};

static_assert(sizeof(Node) == 48);

// Tree edits. A node that is inserted is first detached from where it was.
void AppendChild(Node* parent, Node* child);
void InsertBefore(Node* parent, Node* child, Node* reference);  // reference may be null: append
void Detach(Node* node);

// The next node after `node` in document order (depth first, pre-order),
// staying inside the subtree of `root`; null at the end. Iterative, so it
// serves trees of any depth.
inline Node* NextInTree(const Node* root, const Node* node) {
  if (node->first_child) return node->first_child;
  while (node != root) {
    if (node->next_sibling) return node->next_sibling;
    node = node->parent;
  }
  return nullptr;
}

enum class QuirksMode : uint8_t { kNoQuirks, kLimitedQuirks, kQuirks };

// A parsed document. It owns the arena; the tree's texts point into it or
// into the input. The input is the caller's own bytes when preprocessing
// leaves them unchanged, which is the common case and saves a copy of the
// page, so those bytes must outlive the document.
class Document {
 public:
  // `input_size` is the size of the page to be parsed: it sizes the arena.
  explicit Document(size_t input_size = 0);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  Node* root() { return root_; }
  const Node* root() const { return root_; }
  Arena& arena() { return arena_; }

  QuirksMode quirks_mode = QuirksMode::kNoQuirks;
  // The doctype's identifiers (a document has at most one doctype node).
  std::optional<std::string_view> doctype_public_id;
  std::optional<std::string_view> doctype_system_id;

  // The input after preprocessing; views in the tree may point into it.
  std::string_view input() const { return input_; }
  // Takes `bytes` as the input, copying them only when preprocessing
  // changes them.
  void SetInput(std::string_view bytes);
  // Bytes held for the input: zero when it is the caller's.
  size_t InputBytesHeld() const { return own_input_.capacity(); }

 private:
  std::string_view input_;
  std::string own_input_;
  Arena arena_;
  Node* root_;
};

}  // namespace velkan::html

#endif  // VELKAN_HTML_NODE_H_
