/*
 * Reads the encoding that a page declares, from its byte order mark, its Content-Type field, a
 * <meta> element or an XML declaration. The four functions at the end do not call one another;
 * each returns null when its source names no known encoding, so their order is the caller's
 * choice. Labels go through LookUpLabel, and those found in the page's own bytes then through
 * AsPrescanned. For <meta>, a Prescan object moves one cursor, pos_, over the bytes: Run finds the
 * tags, and Meta and GetAttribute take over inside them.
 */
#include "encoding/sniff.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velkan::encoding {
namespace {

// Bounds both the <meta> prescan and the search for the end of an XML declaration.
constexpr size_t kPrescanBytes = 1024;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `s` holds `lower` at `at`, letters in either case.
bool HasAt(std::string_view s, size_t at, std::string_view lower) {
  // Testing `at` first keeps the unsigned subtraction from wrapping round to a huge length.
  if (at > s.size() || s.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (Lower(s[at + i]) != lower[i]) return false;
  }
  return true;
}

size_t FindNoCase(std::string_view s, std::string_view lower, size_t from) {
  for (size_t at = from; at + lower.size() <= s.size(); ++at) {
    if (HasAt(s, at, lower)) return at;
  }
  return std::string_view::npos;
}

size_t SkipSpaces(std::string_view s, size_t pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  return pos;
}

// The prescan's view of a UTF-16 or x-user-defined label: a page whose
// ASCII bytes could be read to find the label is neither.
const Encoding* AsPrescanned(const Encoding* encoding) {
  // An unknown label stays null, so callers can pass LookUpLabel's result straight in.
  if (encoding == nullptr) return nullptr;
  if (encoding->shape == Encoding::Shape::kUtf16Le || encoding->shape == Encoding::Shape::kUtf16Be)
    return &Utf8();
  if (encoding->shape == Encoding::Shape::kUserDefined) return &Windows1252();
  return encoding;
}

// The HTML standard's "algorithm for extracting a character encoding from a
// meta element", on the value of a content attribute.
std::optional<std::string_view> CharsetInContent(std::string_view s) {
  // In "text/html; charset=gb2312" the word is found at 11, the "=" at 18, and the label runs from
  // 19 to the end.
  size_t pos = 0;
  for (;;) {
    const size_t at = FindNoCase(s, "charset", pos);
    if (at == std::string_view::npos) return std::nullopt;
    pos = SkipSpaces(s, at + 7);
    // A "charset" without "=" is passed over and the search goes on from here: "charset
    // charset=gbk" still gives "gbk".
    if (pos == s.size() || s[pos] != '=') continue;
    pos = SkipSpaces(s, pos + 1);
    if (pos == s.size()) return std::nullopt;
    const char c = s[pos];
    if (c == '"' || c == '\'') {
      const size_t close = s.find(c, pos + 1);
      // An opening quote that is never closed yields no label, not the rest of the text.
      if (close == std::string_view::npos) return std::nullopt;
      return s.substr(pos + 1, close - pos - 1);
    }
    size_t end = pos;
    while (end < s.size() && !IsSpace(s[end]) && s[end] != ';') ++end;
    return s.substr(pos, end - pos);
  }
}

struct Attribute {
  std::string name;
  std::string value;
};

// The HTML standard's prescan of a byte stream for its encoding.
class Prescan {
 public:
  // Keeps a view, not a copy: `bytes` must outlive the object.
  explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, kPrescanBytes)) {}

  const Encoding* Run();

 private:
  // The standard's "get an attribute"; false when there is none.
  bool GetAttribute(Attribute* attr);
  bool GetValue(Attribute* attr);
  // A <meta> element's encoding, with pos_ after "<meta".
  const Encoding* Meta();
  bool AtEnd() const { return pos_ >= s_.size(); }

  std::string_view s_;
  size_t pos_ = 0;
};

// Each branch leaves pos_ on the last byte it used, often a ">", because the loop's own ++pos_
// then steps past it.
const Encoding* Prescan::Run() {
  for (; pos_ < s_.size(); ++pos_) {
    if (HasAt(s_, pos_, "<!--")) {
      // The comment's "--" may be those of "<!--".
      const size_t end = s_.find("-->", pos_ + 2);
      if (end == std::string_view::npos) return nullptr;
      pos_ = end + 2;
    } else if (HasAt(s_, pos_, "<meta") && pos_ + 5 < s_.size() &&
               (IsSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
      // Reached only if white space or "/" follows, so "<metadata" is handled as an ordinary tag
      // below.
      pos_ += 5;
      if (const Encoding* found = Meta()) return found;
    } else if (s_[pos_] == '<' && pos_ + 1 < s_.size() &&
               (IsAsciiLetter(s_[pos_ + 1]) ||
                (s_[pos_ + 1] == '/' && pos_ + 2 < s_.size() && IsAsciiLetter(s_[pos_ + 2])))) {
      while (pos_ < s_.size() && !IsSpace(s_[pos_]) && s_[pos_] != '>') ++pos_;
      // The attributes are read just to get past them: a "<meta" or ">" inside a quoted value must
      // not be taken for markup.
      Attribute ignored;
      while (GetAttribute(&ignored)) {
      }
    } else if (HasAt(s_, pos_, "<!") || HasAt(s_, pos_, "</") || HasAt(s_, pos_, "<?")) {
      pos_ = s_.find('>', pos_ + 2);
      // Has to come before the loop's ++pos_, which would wrap npos to 0 and start the scan again.
      if (pos_ == std::string_view::npos) return nullptr;
    }
  }
  return nullptr;
}

// Collects the attributes before it decides, since http-equiv may come after content. A label from
// content counts only along with http-equiv="content-type"; one from a charset attribute needs no
// such partner.
const Encoding* Prescan::Meta() {
  std::vector<std::string> seen;
  bool got_pragma = false;
  std::optional<bool> need_pragma;
  std::optional<const Encoding*> charset;  // set: a label was read, null if unknown
  Attribute attr;
  while (GetAttribute(&attr)) {
    // Of attributes with the same name, the first counts.
    if (std::find(seen.begin(), seen.end(), attr.name) != seen.end()) continue;
    seen.push_back(attr.name);
    if (attr.name == "http-equiv") {
      if (attr.value == "content-type") got_pragma = true;
    } else if (attr.name == "content") {
      // The label is a view into attr.value, so it has to be looked up before the next
      // GetAttribute overwrites that string.
      const auto label = CharsetInContent(attr.value);
      if (label && !charset) {
        charset = LookUpLabel(*label);
        need_pragma = true;
      }
    } else if (attr.name == "charset" && !charset) {
      charset = LookUpLabel(attr.value);
      need_pragma = false;
    }
  }
  if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return nullptr;
  return AsPrescanned(*charset);
}

// Reads one attribute at pos_, its name and value folded to lower case. At a ">" it returns false
// and leaves pos_ there, so further calls stop at the same place.
bool Prescan::GetAttribute(Attribute* attr) {
  while (!AtEnd() && (IsSpace(s_[pos_]) || s_[pos_] == '/')) ++pos_;
  if (AtEnd() || s_[pos_] == '>') return false;
  attr->name.clear();
  attr->value.clear();
  for (;; ++pos_) {
    if (AtEnd()) return false;
    const char c = s_[pos_];
    // An "=" with no name before it is taken as the first character of the name.
    if (c == '=' && !attr->name.empty()) {
      ++pos_;
      return GetValue(attr);
    }
    if (IsSpace(c)) break;
    // pos_ stays on this byte: the next call skips a "/" or ends at a ">".
    if (c == '/' || c == '>') return true;
    attr->name.push_back(Lower(c));
  }
  pos_ = SkipSpaces(s_, pos_);
  if (AtEnd()) return false;
  if (s_[pos_] != '=') return true;  // a name without a value
  ++pos_;
  return GetValue(attr);
}

bool Prescan::GetValue(Attribute* attr) {
  pos_ = SkipSpaces(s_, pos_);
  if (AtEnd()) return false;
  const char first = s_[pos_];
  if (first == '"' || first == '\'') {
    for (++pos_; !AtEnd(); ++pos_) {
      if (s_[pos_] == first) {
        // Steps past the closing quote, or the next call would read it as the start of a name.
        ++pos_;
        return true;
      }
      // The folding is what lets Meta compare "Content-Type" with "content-type".
      attr->value.push_back(Lower(s_[pos_]));
    }
    return false;
  }
  // An empty value; the ">" is left for the next call, which ends the tag.
  if (first == '>') return true;
  for (; !AtEnd(); ++pos_) {
    if (IsSpace(s_[pos_]) || s_[pos_] == '>') return true;
    attr->value.push_back(Lower(s_[pos_]));
  }
  return false;
}

// The value of a parameter of a Content-Type field: a quoted string with
// its escapes undone, or the bytes up to the next ";" without the white
// space around them. *pos comes back at the ";" after it or the end.
std::string ParameterValue(std::string_view s, size_t* pos) {
  // For `"gbk"; q=1` the value is gbk and *pos ends at the ";". A ";" within the quotes does not
  // end the value.
  std::string value;
  size_t i = *pos;
  if (i < s.size() && s[i] == '"') {
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      // The byte after a backslash is taken as it is, so an escaped quote does not close the
      // string.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      value.push_back(s[i]);
    }
    *pos = std::min(s.find(';', i), s.size());
    return value;
  }
  const size_t end = std::min(s.find(';', i), s.size());
  *pos = end;
  value = s.substr(i, end - i);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  return value;
}

}  // namespace

// Sets *length in every case: the size of the mark to strip, or 0 without one.
const Encoding* SniffBom(std::string_view bytes, size_t* length) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    *length = 3;
    return &Utf8();
  }
  if (bytes.starts_with("\xFE\xFF")) {
    *length = 2;
    return &Utf16Be();
  }
  if (bytes.starts_with("\xFF\xFE")) {
    *length = 2;
    return &Utf16Le();
  }
  *length = 0;
  return nullptr;
}

const Encoding* CharsetOfContentType(std::string_view content_type) {
  // Without a ";" this is npos, which is not below the size, so the loop is skipped.
  size_t pos = content_type.find(';');
  while (pos < content_type.size()) {
    // The first ++pos steps over the ";" that pos stands on.
    while (++pos < content_type.size() && (content_type[pos] == ' ' || content_type[pos] == '\t')) {
    }
    const size_t eq = std::min(content_type.find_first_of("=;", pos), content_type.size());
    // A parameter without "=" is skipped; pos lands on its ";" or the end.
    if (eq == content_type.size() || content_type[eq] == ';') {
      pos = eq;
      continue;
    }
    const std::string_view name = content_type.substr(pos, eq - pos);
    pos = eq + 1;
    const std::string value = ParameterValue(content_type, &pos);
    // The first charset parameter counts, known or not.
    if (name.size() == 7 && HasAt(name, 0, "charset")) return LookUpLabel(value);
  }
  return nullptr;
}

const Encoding* PrescanForMeta(std::string_view bytes) { return Prescan(bytes).Run(); }

const Encoding* XmlDeclaration(std::string_view bytes) {
  // The white space at index 5 tells a declaration from "<?xml-stylesheet".
  if (!bytes.starts_with("<?xml") || bytes.size() < 6 || !IsSpace(bytes[5])) return nullptr;
  const std::string_view head = bytes.substr(0, kPrescanBytes);
  const size_t end = head.find("?>");
  if (end == std::string_view::npos) return nullptr;
  // Cut at "?>" so that an "encoding" later in the page is not found.
  const std::string_view decl = head.substr(0, end);
  const size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return nullptr;
  size_t pos = SkipSpaces(decl, at + 8);
  if (pos == decl.size() || decl[pos] != '=') return nullptr;
  pos = SkipSpaces(decl, pos + 1);
  if (pos == decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return nullptr;
  const size_t close = decl.find(decl[pos], pos + 1);
  if (close == std::string_view::npos) return nullptr;
  return AsPrescanned(LookUpLabel(decl.substr(pos + 1, close - pos - 1)));
}

}  // namespace velkan::encoding
