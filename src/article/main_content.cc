#include "article/main_content.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace velkan::article {
namespace {

using html::Node;
using html::NodeType;
using html::Tag;

// How the page's class and id names speak of an element.
enum Hint : uint8_t {
  kNoHint = 0,
  kPositive = 1,        // names an article or its body
  kWeakNegative = 2,    // names page furniture that may wrap the article
  kStrongNegative = 4,  // names what never belongs to the article
  kArticleName = 8,     // names the article's own text
  kEmbed = 16,          // names a post quoted in the article (a "social-embed")
  kLead = 32            // names the article's lead paragraph
};

// Elements whose content is never read as text.
bool IsSkipped(Tag tag) {
  switch (tag) {
    case Tag::kScript:
    case Tag::kNoscript:
    case Tag::kStyle:
    case Tag::kTemplate:
    case Tag::kHead:
    case Tag::kTitle:
    case Tag::kIframe:
    case Tag::kNoembed:
    case Tag::kNoframes:
    case Tag::kTextarea:
    case Tag::kSelect:
    case Tag::kButton:
    case Tag::kSvg:
    case Tag::kMath:
    case Tag::kObject:
    case Tag::kEmbed:
    case Tag::kCanvas:
    case Tag::kAudio:
    case Tag::kVideo:
    case Tag::kInput:
    case Tag::kNav:
    case Tag::kAside:
    case Tag::kFooter:
    case Tag::kMenu:
    case Tag::kDialog:
    case Tag::kFigcaption:
    case Tag::kRt:
    case Tag::kRp:
      return true;
    default:
      return false;
  }
}

bool IsHeading(Tag tag) {
  return tag == Tag::kH1 || tag == Tag::kH2 || tag == Tag::kH3 || tag == Tag::kH4 ||
         tag == Tag::kH5 || tag == Tag::kH6;
}

// Elements that end the line of text before them and start a new one.
bool IsBlock(Tag tag) {
  switch (tag) {
    case Tag::kAddress:
    case Tag::kArticle:
    case Tag::kBlockquote:
    case Tag::kBody:
    case Tag::kCaption:
    case Tag::kCenter:
    case Tag::kDd:
    case Tag::kDetails:
    case Tag::kDir:
    case Tag::kDiv:
    case Tag::kDl:
    case Tag::kDt:
    case Tag::kFieldset:
    case Tag::kFigcaption:
    case Tag::kFigure:
    case Tag::kForm:
    case Tag::kH1:
    case Tag::kH2:
    case Tag::kH3:
    case Tag::kH4:
    case Tag::kH5:
    case Tag::kH6:
    case Tag::kHeader:
    case Tag::kHgroup:
    case Tag::kHtml:
    case Tag::kLegend:
    case Tag::kLi:
    case Tag::kListing:
    case Tag::kMain:
    case Tag::kOl:
    case Tag::kP:
    case Tag::kPlaintext:
    case Tag::kPre:
    case Tag::kSearch:
    case Tag::kSection:
    case Tag::kSummary:
    case Tag::kTable:
    case Tag::kTbody:
    case Tag::kTd:
    case Tag::kTfoot:
    case Tag::kTh:
    case Tag::kThead:
    case Tag::kTr:
    case Tag::kUl:
    case Tag::kXmp:
      return true;
    default:
      return false;
  }
}

bool Contains(std::string_view names, std::string_view word) {
  return names.find(word) != std::string_view::npos;
}

struct Keyword {
  std::string_view word;
  uint8_t hint;
};

// Words that class and id names hold, wherever in the name they stand.
constexpr Keyword kKeywords[] = {
    {"article", kPositive | kArticleName},
    {"entry-content", kPositive | kArticleName},
    {"post-content", kPositive | kArticleName},
    {"post-body", kPositive | kArticleName},
    {"story-body", kPositive | kArticleName},
    {"main-content", kPositive | kArticleName},
    {"entry-body", kPositive | kArticleName},
    {"content", kPositive},
    {"main", kPositive},
    {"body", kPositive},
    {"post", kPositive},
    {"entry", kPositive},
    {"story", kPositive},
    {"text", kPositive},
    {"detail", kPositive},
    {"comment", kStrongNegative},
    {"disqus", kStrongNegative},
    {"share", kStrongNegative},
    {"sharing", kStrongNegative},
    {"social", kStrongNegative},
    {"related", kStrongNegative},
    {"recommend", kStrongNegative},
    {"outbrain", kStrongNegative},
    {"taboola", kStrongNegative},
    {"newsletter", kStrongNegative},
    {"subscri", kStrongNegative},
    {"cookie", kStrongNegative},
    {"disclaimer", kStrongNegative},
    {"consent", kStrongNegative},
    {"breadcrumb", kStrongNegative},
    {"sidebar", kStrongNegative},
    {"aside", kStrongNegative},
    {"advert", kStrongNegative},
    {"sponsor", kStrongNegative},
    {"promo", kStrongNegative},
    {"popup", kStrongNegative},
    {"modal", kStrongNegative},
    {"pagination", kStrongNegative},
    {"pager", kStrongNegative},
    {"footer", kStrongNegative},
    {"masthead", kStrongNegative},
    {"signup", kStrongNegative},
    {"login", kStrongNegative},
    {"popular", kStrongNegative},
    {"trending", kStrongNegative},
    {"readmore", kStrongNegative},
    {"read-more", kStrongNegative},
    {"more-stories", kStrongNegative},
    {"embed", kEmbed},
    {"intro", kLead},
    {"standfirst", kLead},
    {"summary", kLead},
    {"abstract", kLead},
    {"nav", kWeakNegative},
    {"menu", kWeakNegative},
    {"banner", kWeakNegative},
    {"widget", kWeakNegative},
    {"header", kWeakNegative},
    {"byline", kWeakNegative},
    {"author", kWeakNegative},
    {"meta", kWeakNegative},
    {"toolbar", kWeakNegative},
    {"tools", kWeakNegative},
    {"print", kWeakNegative},
    {"rss", kWeakNegative},
    {"tags", kWeakNegative},
    {"keyword", kWeakNegative},
    {"hidden", kWeakNegative},
    {"caption", kWeakNegative},
    {"legend", kWeakNegative},
    {"copyright", kWeakNegative},
    {"contact", kWeakNegative},
    {"credit", kWeakNegative},
};

// kKeywords by first letter, so that one pass over the names finds them all.
class KeywordIndex {
 public:
  KeywordIndex() {
    for (const Keyword& k : kKeywords) by_letter_[Letter(k.word[0])].push_back(&k);
  }
  uint8_t HintOf(std::string_view names) const {
    uint8_t hint = kNoHint;
    for (size_t i = 0; i < names.size(); ++i) {
      unsigned char c = names[i];
      if (c < 'a' || c > 'z') continue;
      for (const Keyword* k : by_letter_[Letter(c)]) {
        if (names.compare(i, k->word.size(), k->word) == 0) hint |= k->hint;
      }
    }
    return hint;
  }

 private:
  static size_t Letter(char c) { return static_cast<size_t>(c - 'a'); }
  std::vector<const Keyword*> by_letter_[26];
};

// Whether a class or id token names an advertisement: "ad", "ads", "ad-slot",
// "top_ad" and the like, but not "head" or "shadow".
bool HasAdToken(std::string_view names) {
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find_first_of(" -_", start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view token = names.substr(start, end - start);
    if (token == "ad" || token == "ads" || token == "advertisement" || token == "adsbygoogle") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Whether a class or id token names a lead: "lead", "article-lead",
// "lead_text", but not "leaderboard".
bool HasLeadToken(std::string_view names) {
  for (size_t at = names.find("lead"); at != std::string_view::npos;
       at = names.find("lead", at + 1)) {
    size_t end = at + 4;
    if (end == names.size() || !(names[end] >= 'a' && names[end] <= 'z')) return true;
  }
  return false;
}

// The hint of an element's lower-cased class and id names.
uint8_t HintOf(std::string_view names) {
  static const KeywordIndex index;
  if (names.empty()) return kNoHint;
  uint8_t hint = index.HintOf(names);
  // A post quoted from a social site is part of the article.
  if (hint & kEmbed) hint &= ~kStrongNegative;
  if (HasLeadToken(names)) hint |= kLead;
  return hint | (HasAdToken(names) ? kStrongNegative : kNoHint);
}

bool LooksHidden(std::string_view style) {
  std::string compact;
  for (char c : style) {
    if (c != ' ' && c != '\t' && c != '\n') compact.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return Contains(compact, "display:none") || Contains(compact, "visibility:hidden");
}

// Appends the lower-cased class or id names, leaving out those that do not
// say what the element is: a post's categories and tags
// ("category-social-media"), what it lacks ("no-caption"), and the hooks of
// its scripts ("js-readmore").
void AppendNames(std::string_view text, std::string* out) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(start, end - start);
    start = end + 1;
    if (token.empty() || token.starts_with("category-") || token.starts_with("tag-") ||
        token.starts_with("no-") || token.starts_with("js-") || token.starts_with("js_")) {
      continue;
    }
    if (!out->empty()) out->push_back(' ');
    for (char c : token) out->push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
}

// What the walk learns of an element's attributes.
struct AttributeFacts {
  bool hidden = false;
  bool marker = false;     // declares itself the article or the page's main part
  bool furniture = false;  // declares itself navigation, a banner or the like
  uint8_t hint = kNoHint;
};

// `with_names`: whether the class and id names are read for a hint.
AttributeFacts FactsOf(const Node& node, bool with_names) {
  AttributeFacts facts;
  thread_local std::string names;
  names.clear();
  const html::Attribute* attrs = node.attrs();
  for (uint32_t i = 0; i < node.num_attrs(); ++i) {
    std::string_view name = attrs[i].name();
    std::string_view value = attrs[i].value();
    if (name == "class" || name == "id") {
      // An id of many words is the slug of a heading's text, not a name.
      bool slug = name == "id" && std::count(value.begin(), value.end(), '-') > 5;
      if (with_names && !slug) AppendNames(value, &names);
    } else if (name == "hidden") {
      facts.hidden = true;
    } else if (name == "style") {
      facts.hidden = facts.hidden || LooksHidden(value);
    } else if (name == "aria-hidden") {
      facts.hidden = facts.hidden || value == "true";
    } else if (name == "itemprop") {
      facts.marker = facts.marker || Contains(value, "articleBody") || value == "text";
    } else if (name == "role") {
      facts.marker = facts.marker || value == "main" || value == "article";
      facts.furniture = value == "navigation" || value == "banner" || value == "contentinfo" ||
                        value == "complementary" || value == "search" || value == "menu";
    }
  }
  facts.hint = HintOf(names);
  return facts;
}

struct Element {
  int32_t parent;
  Tag tag;
  uint8_t hint;
  // Marked as the article, or named so plainly that an excluded element
  // around it does not exclude it.
  bool rescue;
  bool excluded = false;
  uint32_t first_block;
  uint32_t end_block = 0;
  // Over the blocks inside that are not excluded:
  double content = 0;  // sum of the blocks' content scores
  double score = 0;    // the blocks' weights: prose for, boilerplate against
  uint64_t bytes = 0;
  uint64_t link_bytes = 0;
};

struct Block {
  uint32_t owner;  // innermost element around the block
  uint32_t text_begin;
  uint32_t text_end;
  uint32_t bytes = 0;       // bytes of text, spaces aside
  uint32_t link_bytes = 0;  // of those, bytes inside links
  uint32_t punct = 0;       // sentence and clause marks, Chinese ones included
  bool heading = false;
  bool ends_in_link = false;  // the last character is a link's
  double content = 0;
};

// The length of the sentence or clause mark at the start of `s`, 0 if none.
size_t PunctuationAt(std::string_view s) {
  unsigned char c = s[0];
  if (c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?') return 1;
  if (s.size() < 3) return 0;
  unsigned char c1 = s[1], c2 = s[2];
  // … (U+2026)
  if (c == 0xE2 && c1 == 0x80 && c2 == 0xA6) return 3;
  // 。 、 (U+3002, U+3001)
  if (c == 0xE3 && c1 == 0x80 && (c2 == 0x82 || c2 == 0x81)) return 3;
  // ！ ， ： ； ？ (U+FF01, U+FF0C, U+FF1A, U+FF1B, U+FF1F)
  if (c == 0xEF && c1 == 0xBC &&
      (c2 == 0x81 || c2 == 0x8C || c2 == 0x9A || c2 == 0x9B || c2 == 0x9F))
    return 3;
  return 0;
}

// One walk over the tree: the elements that may hold text, in document
// order, and the lines of text between their boundaries.
class BlockWalk {
 public:
  explicit BlockWalk(const html::Document& doc) { Walk(doc.root()); }

  std::vector<Element>& elements() { return elements_; }
  std::vector<Block>& blocks() { return blocks_; }
  std::string_view TextOf(const Block& b) const {
    return std::string_view(text_).substr(b.text_begin, b.text_end - b.text_begin);
  }

 private:
  void Walk(const Node* root) {
    const Node* node = root->first_child;
    while (node != nullptr) {
      bool descend = false;
      if (node->type == NodeType::kText) {
        AddText(node->data());
      } else if (node->type == NodeType::kElement) {
        descend = Enter(*node) && node->first_child != nullptr;
        if (!descend) Leave(*node);
      }
      if (descend) {
        node = node->first_child;
        continue;
      }
      while (node->next_sibling == nullptr && node->parent != root && node->parent != nullptr) {
        node = node->parent;
        Leave(*node);
      }
      node = node->next_sibling;
    }
    EndBlock();
  }

  // False when the element's content is not to be read.
  bool Enter(const Node& node) {
    if (IsSkipped(node.tag) || node.ns != html::Namespace::kHtml) {
      skipped_.push_back(&node);
      return false;
    }
    if (node.tag == Tag::kBr || node.tag == Tag::kHr) {
      EndBlock();
      return false;
    }
    AttributeFacts facts = FactsOf(node, IsBlock(node.tag));
    if (facts.hidden || facts.furniture) {
      skipped_.push_back(&node);
      return false;
    }
    if (node.tag == Tag::kA) ++links_open_;
    if (!IsBlock(node.tag)) return true;
    EndBlock();
    Element e;
    e.parent = open_.empty() ? -1 : static_cast<int32_t>(open_.back());
    e.tag = node.tag;
    e.hint = facts.hint;
    // A page's header is furniture; an article's own holds its title and lead.
    if (node.tag == Tag::kForm || (node.tag == Tag::kHeader && articles_open_ == 0)) {
      e.hint |= kWeakNegative;
    }
    e.rescue = !(e.hint & kStrongNegative) &&
               (facts.marker || node.tag == Tag::kArticle || node.tag == Tag::kMain ||
                (e.hint & kArticleName) || (e.hint & kLead));
    e.first_block = static_cast<uint32_t>(blocks_.size());
    if (node.tag == Tag::kArticle) ++articles_open_;
    open_.push_back(static_cast<uint32_t>(elements_.size()));
    elements_.push_back(e);
    return true;
  }

  void Leave(const Node& node) {
    if (!skipped_.empty() && skipped_.back() == &node) {
      skipped_.pop_back();
      return;
    }
    if (node.type != NodeType::kElement) return;
    if (node.tag == Tag::kA && links_open_ > 0) --links_open_;
    if (!IsBlock(node.tag) || node.tag == Tag::kBr || node.tag == Tag::kHr) return;
    EndBlock();
    elements_[open_.back()].end_block = static_cast<uint32_t>(blocks_.size());
    if (node.tag == Tag::kArticle) --articles_open_;
    open_.pop_back();
  }

  void AddText(std::string_view data) {
    if (open_.empty()) return;
    for (size_t i = 0; i < data.size();) {
      unsigned char c = data[i];
      bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
      size_t n = 1;
      if (c == 0xC2 && i + 1 < data.size() && static_cast<unsigned char>(data[i + 1]) == 0xA0) {
        space = true;
        n = 2;
      }
      if (space) {
        pending_space_ = true;
        i += n;
        continue;
      }
      if (pending_space_ && text_.size() > block_begin_) text_.push_back(' ');
      pending_space_ = false;
      size_t mark = PunctuationAt(data.substr(i));
      if (mark > 0) {
        ++punct_;
        n = mark;
      }
      text_.append(data, i, n);
      bytes_ += n;
      if (links_open_ > 0) link_bytes_ += n;
      ends_in_link_ = links_open_ > 0;
      i += n;
    }
  }

  void EndBlock() {
    pending_space_ = false;
    if (bytes_ > 0 && !open_.empty()) {
      Block b;
      b.owner = open_.back();
      b.text_begin = static_cast<uint32_t>(block_begin_);
      b.text_end = static_cast<uint32_t>(text_.size());
      b.bytes = bytes_;
      b.link_bytes = link_bytes_;
      b.punct = punct_;
      b.ends_in_link = ends_in_link_;
      b.heading = IsHeading(elements_[b.owner].tag);
      blocks_.push_back(b);
    } else {
      text_.resize(block_begin_);
    }
    block_begin_ = text_.size();
    bytes_ = link_bytes_ = punct_ = 0;
    ends_in_link_ = false;
  }

  std::vector<Element> elements_;
  std::vector<Block> blocks_;
  std::string text_;
  std::vector<uint32_t> open_;
  std::vector<const Node*> skipped_;
  int links_open_ = 0;
  int articles_open_ = 0;  // <article> elements open around the walk
  size_t block_begin_ = 0;
  uint32_t bytes_ = 0;
  uint32_t link_bytes_ = 0;
  uint32_t punct_ = 0;
  bool pending_space_ = false;
  bool ends_in_link_ = false;
};

double LinkDensity(uint64_t link_bytes, uint64_t bytes) {
  return bytes == 0 ? 1.0 : static_cast<double>(link_bytes) / static_cast<double>(bytes);
}

// Whether a block reads as a teaser for another page: a headline link with
// its summary, or a summary cut short after a link.
bool LooksLikeTeaser(const Block& b, std::string_view text) {
  // A link inside a paragraph that trails off is no teaser's link.
  if (b.link_bytes == 0 || (!b.ends_in_link && b.link_bytes * 10 < b.bytes)) return false;
  return text.ends_with("...") || text.ends_with("\xE2\x80\xA6");
}

// Whether a block announces what follows it: a heading, or a line that
// ends in a colon ("Read also:").
bool Introduces(const Block& b, std::string_view text) {
  return b.heading || text.ends_with(":") || text.ends_with("\xEF\xBC\x9A");
}

// Whether a block is a credit line: "Quelle: ...", "Photo: ...", "来源：...",
// "© 2024 ...".
bool IsCredit(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "source", "sources", "quelle", "quellen", "fuente",  "fonte", "photo",    "photos",   "foto",
      "fotos",  "bild",    "bilder", "credit",  "credits", "来源",  "图片来源", "责任编辑", "编辑"};
  // A copyright notice may run to a few sentences.
  if (text.size() <= 300 && (text.starts_with("\xC2\xA9") || text.starts_with("Copyright") ||
                             text.starts_with("(c)") || text.starts_with("(C)"))) {
    return true;
  }
  if (text.size() > 150) return false;
  size_t colon = text.find(':');
  size_t wide = text.find("\xEF\xBC\x9A");  // ：
  size_t end = std::min(colon, wide);
  if (end == std::string_view::npos || end > 16) return false;
  std::string word(text.substr(0, end));
  while (!word.empty() && word.back() == ' ') word.pop_back();
  for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// How much a block reads like article prose: longer, punctuated, and not
// made of links.
double ContentScore(const Block& b, std::string_view text) {
  double density = LinkDensity(b.link_bytes, b.bytes);
  if (b.bytes < 25 || density > 0.5 || LooksLikeTeaser(b, text)) return 0;
  return (1 + std::min<uint32_t>(b.punct, 20) + std::min(b.bytes / 100.0, 3.0)) * (1 - density);
}

// A block's weight for the element around it: its content score when it
// reads as prose, else a penalty that grows with its length, so that the
// best element holds the most prose for the least boilerplate.
double Weight(const Block& b) {
  if (b.content > 0) return b.content;
  return -(0.5 + b.bytes / 100.0);
}

// What an article must have: blocks of prose of at least `good_block_bytes`
// bytes, `article_bytes` of them in all; with `marked_only`, a top element
// that the page marks as its article.
struct Bar {
  uint32_t good_block_bytes;
  uint64_t article_bytes;
  bool marked_only = false;
};
constexpr Bar kUsualBar = {60, 200};
constexpr Bar kShortLinesBar = {20, 200};
constexpr Bar kShortArticleBar = {60, 100, true};

// A heading shorter than this is a title, never a good block; a longer one
// is a subtitle that reads as the lead.
constexpr uint32_t kTitleBytes = 80;

class Detector {
 public:
  static constexpr int kClimbLevels = 2;

  explicit Detector(BlockWalk& walk)
      : walk_(walk), elements_(walk.elements()), blocks_(walk.blocks()) {
    for (Block& b : blocks_) b.content = ContentScore(b, walk.TextOf(b));
    for (size_t i = 1; i < blocks_.size(); ++i) {
      if (IsCardSummary(i)) blocks_[i].content = 0;
    }
  }

  // Whether block `i` is the summary on a card that links to another page:
  // a heading that is a link, a block or two before it, shares a small
  // element (at most four blocks) with it.
  bool IsCardSummary(size_t i) const {
    const Block& b = blocks_[i];
    if (b.content == 0) return false;
    const int32_t card = elements_[b.owner].parent;
    for (size_t j = i; j-- > 0 && i - j <= 2;) {
      const Block& h = blocks_[j];
      if (!h.heading || h.link_bytes * 10 < h.bytes * 9) continue;
      const int32_t around = elements_[h.owner].parent;
      if (around != card && around != static_cast<int32_t>(b.owner)) continue;
      if (around >= 0 && elements_[around].end_block - elements_[around].first_block <= 4) {
        return true;
      }
    }
    return false;
  }

  std::optional<std::string> Run(bool use_hints, const Bar& bar) {
    Exclude(use_hints);
    Sum();
    int32_t top = Top();
    if (top < 0 || (bar.marked_only && !elements_[top].rescue)) return std::nullopt;
    std::vector<bool> chosen(elements_.size(), false);
    Choose(top, &chosen);
    return Collect(chosen, bar);
  }

 private:
  // Hints exclude what they name as boilerplate, with all it holds except
  // the parts that are plainly the article.
  void Exclude(bool use_hints) {
    for (Element& e : elements_) {
      e.excluded = false;
      if (!use_hints || e.rescue || e.tag == Tag::kBody || e.tag == Tag::kHtml) continue;
      bool strong = e.hint & kStrongNegative;
      bool weak = (e.hint & kWeakNegative) && !(e.hint & kPositive);
      e.excluded = strong || weak || (e.parent >= 0 && elements_[e.parent].excluded);
    }
  }

  void Sum() {
    for (Element& e : elements_) {
      e.content = e.score = 0;
      e.bytes = e.link_bytes = 0;
    }
    for (const Block& b : blocks_) {
      Element& owner = elements_[b.owner];
      if (owner.excluded) continue;
      owner.bytes += b.bytes;
      owner.link_bytes += b.link_bytes;
      owner.content += b.content;
      owner.score += Weight(b);
    }
    for (size_t i = elements_.size(); i-- > 0;) {
      const Element& e = elements_[i];
      if (e.parent < 0) continue;
      Element& p = elements_[e.parent];
      p.bytes += e.bytes;
      p.link_bytes += e.link_bytes;
      p.content += e.content;
      p.score += e.score;
    }
  }

  double FinalScore(const Element& e) const {
    double s = e.score;
    if (s <= 0) return s;
    // The body's names tell the kind of page ("single-post"), not its part.
    if ((e.hint & kPositive) && e.tag != Tag::kBody) s *= 1.25;
    if (e.tag == Tag::kArticle || e.tag == Tag::kMain) s *= 1.25;
    return s;
  }

  int32_t Top() const {
    int32_t top = -1;
    double best = 0;
    for (size_t i = 0; i < elements_.size(); ++i) {
      const Element& e = elements_[i];
      if (e.excluded || e.score <= 0) continue;
      double s = FinalScore(e);
      if (s > best) {
        best = s;
        top = static_cast<int32_t>(i);
      }
    }
    return top;
  }

  // The top element, and the subtrees near it that hold article text too
  // (the rest of an article that an ad block, a figure or the page's
  // components split): at each of a few levels up, the siblings of what is
  // chosen that hold enough prose and few links; and the lead before it.
  void Choose(int32_t top, std::vector<bool>* chosen) const {
    (*chosen)[top] = true;
    const double floor = std::max(5.0, 0.2 * elements_[top].content);
    int32_t at = top;
    for (int level = 0; level < kClimbLevels && elements_[at].parent >= 0; ++level) {
      int32_t parent = elements_[at].parent;
      for (size_t i = parent + 1; i < elements_.size(); ++i) {
        const Element& s = elements_[i];
        if (s.parent < parent) break;
        if (s.parent != parent || s.excluded || static_cast<int32_t>(i) == at) continue;
        if (s.content >= floor && LinkDensity(s.link_bytes, s.bytes) < 0.3) (*chosen)[i] = true;
      }
      at = parent;
    }
    // A lead paragraph before the top element, in the part of the page
    // looked at: it often stands with the title, apart from the body.
    for (int32_t i = at + 1; i < top; ++i) {
      const Element& s = elements_[i];
      if (s.parent < at) break;
      if ((s.hint & kLead) && !s.excluded && s.content > 0 &&
          LinkDensity(s.link_bytes, s.bytes) < 0.3) {
        (*chosen)[i] = true;
      }
    }
  }

  // The smallest element that holds blocks `first` to `last`.
  int32_t Around(uint32_t first, uint32_t last) const {
    int32_t e = static_cast<int32_t>(blocks_[last].owner);
    while (e >= 0 && elements_[e].first_block > first) e = elements_[e].parent;
    return e;
  }

  // Whether block `b` reads as the title of a box: a short line, a
  // heading or one without a sentence mark.
  bool IsBoxTitle(const Block& b) const {
    return b.bytes < kTitleBytes && (b.heading || b.punct == 0);
  }

  // A box after the article (its author's profile, an offer, a teaser for
  // another page) reads like the article's last section: a title line, then
  // one paragraph. A section's title stands among the article's paragraphs;
  // a box's title opens a small element of its own that holds none of them.
  // Marks the box's blocks bad in `kind`.
  void DropClosingBox(const std::vector<uint32_t>& region, std::vector<int8_t>* kind) const {
    std::vector<size_t> good;
    for (size_t i = 0; i < region.size(); ++i) {
      if ((*kind)[i] == 1) good.push_back(i);
    }
    if (good.size() < 3) return;
    const size_t last = good.back(), before = good[good.size() - 2];
    size_t title = before + 1;
    while (title < last && (*kind)[title] != 0) ++title;
    if (title >= last || !IsBoxTitle(blocks_[region[title]])) return;
    int32_t box = Around(region[title], region[last]);
    if (box < 0 || elements_[box].first_block <= region[before]) return;
    const Element& e = elements_[box];
    if (e.end_block - e.first_block > 4) return;
    // The same shape just before it, a title and its paragraph in an
    // element of their own, makes a series: cards, the steps of a guide.
    for (int32_t up = e.parent; up >= 0 && elements_[up].first_block == e.first_block &&
                                elements_[up].end_block == e.end_block;
         up = elements_[up].parent) {
      box = up;
    }
    const int32_t parent = elements_[box].parent;
    int32_t sibling = static_cast<int32_t>(blocks_[region[before]].owner);
    while (sibling >= 0 && elements_[sibling].parent != parent) sibling = elements_[sibling].parent;
    if (sibling >= 0 && elements_[sibling].end_block - elements_[sibling].first_block <= 4 &&
        IsBoxTitle(blocks_[elements_[sibling].first_block])) {
      return;
    }
    for (size_t i = title; i < region.size() && region[i] < e.end_block; ++i) (*kind)[i] = -1;
  }

  std::optional<std::string> Collect(const std::vector<bool>& chosen, const Bar& bar) const {
    // The blocks inside chosen elements, in document order.
    std::vector<uint32_t> region;
    for (size_t i = 0; i < elements_.size(); ++i) {
      if (!chosen[i]) continue;
      const Element& e = elements_[i];
      for (uint32_t b = e.first_block; b < e.end_block; ++b) {
        if (!elements_[blocks_[b].owner].excluded) region.push_back(b);
      }
    }
    // Good blocks are kept, short ones (subheadings, datelines) between good
    // ones and right after the last, link lists never. So the title and
    // byline above the first paragraph go with the page's head.
    std::vector<int8_t> kind(region.size());  // 1 good, 0 short, -1 bad
    for (size_t i = 0; i < region.size(); ++i) {
      const Block& b = blocks_[region[i]];
      double density = LinkDensity(b.link_bytes, b.bytes);
      if (density >= 0.5) {
        kind[i] = -1;
      } else if (IsCredit(walk_.TextOf(b))) {
        kind[i] = 0;
      } else if (b.content > 0 && density < 0.3 && b.punct > 0 && b.bytes >= bar.good_block_bytes &&
                 !(b.heading && b.bytes < kTitleBytes)) {
        kind[i] = 1;
      } else {
        kind[i] = 0;
      }
    }
    DropClosingBox(region, &kind);
    size_t first_good = region.size(), last_good = 0;
    std::vector<int8_t> next_long(region.size());  // the kind of the next block that is not short
    int8_t seen = -1;
    for (size_t i = region.size(); i-- > 0;) {
      next_long[i] = seen;
      if (kind[i] != 0) seen = kind[i];
      if (kind[i] == 1) {
        first_good = i;
        last_good = std::max(last_good, i);
      }
    }
    // Short prose lines right after the last good block (a list of dates, a
    // closing line, a long line without a mark) still belong to the
    // article; the first that is not, or a heading, ends it.
    size_t tail_end = last_good;
    while (tail_end + 1 < region.size()) {
      const Block& b = blocks_[region[tail_end + 1]];
      if (kind[tail_end + 1] != 0 || b.heading ||
          (b.punct == 0 && b.bytes < kUsualBar.good_block_bytes) ||
          b.link_bytes * 10 >= b.bytes * 3) {
        break;
      }
      ++tail_end;
    }
    // A closing line that announces what follows ("Read also:") announces
    // what is not the article.
    while (tail_end > last_good &&
           Introduces(blocks_[region[tail_end]], walk_.TextOf(blocks_[region[tail_end]]))) {
      --tail_end;
    }
    // Short prose lines right before the first good block, beside it in
    // the same element, open the article; a title stands apart.
    size_t lead_begin = first_good;
    if (first_good < region.size()) {
      const int32_t around = elements_[blocks_[region[first_good]].owner].parent;
      while (lead_begin > 0) {
        const Block& b = blocks_[region[lead_begin - 1]];
        const Element& owner = elements_[b.owner];
        if (kind[lead_begin - 1] != 0 || b.heading || b.punct == 0 || b.content <= 0 ||
            b.link_bytes * 10 >= b.bytes * 3 ||
            (owner.parent != around && static_cast<int32_t>(b.owner) != around &&
             b.owner != blocks_[region[first_good]].owner)) {
          break;
        }
        --lead_begin;
      }
    }
    std::string out;
    uint64_t good_bytes = 0;
    for (size_t i = 0; i < region.size(); ++i) {
      const Block& b = blocks_[region[i]];
      // A heading or a "Read also:" over a list of links belongs to the list.
      bool between = i > first_good && i < last_good &&
                     !(Introduces(b, walk_.TextOf(b)) && next_long[i] == -1);
      // Credit lines are the page's, not the article's.
      bool keep =
          kind[i] == 1 ||
          (kind[i] == 0 && !IsCredit(walk_.TextOf(b)) &&
           (between || (i > last_good && i <= tail_end) || (i >= lead_begin && i < first_good)));
      if (!keep) continue;
      if (kind[i] == 1) good_bytes += b.bytes;
      if (!out.empty()) out.push_back('\n');
      out.append(walk_.TextOf(b));
    }
    if (good_bytes < bar.article_bytes) return std::nullopt;
    return out;
  }

  BlockWalk& walk_;
  std::vector<Element>& elements_;
  std::vector<Block>& blocks_;
};

}  // namespace

std::optional<std::string> FindMainContent(const html::Document& doc) {
  BlockWalk walk(doc);
  Detector detector(walk);
  // An article of short lines (a calendar, a list of results) is still
  // better than the whole page; hints that took the article away are not.
  if (auto text = detector.Run(/*use_hints=*/true, kUsualBar)) return text;
  if (auto text = detector.Run(/*use_hints=*/true, kShortLinesBar)) return text;
  if (auto text = detector.Run(/*use_hints=*/false, kUsualBar)) return text;
  // A short post in an element marked as the article is still its text.
  return detector.Run(/*use_hints=*/true, kShortArticleBar);
}

}  // namespace velkan::article
