#include "encoding/decoder.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "util/str/utf8.h"

namespace velkan::encoding {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

unsigned char Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

void AppendCodePoint(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The bytes of the longest start of a UTF-8 sequence at the front of `s`,
// at least 1: the Encoding Standard's UTF-8 decoder turns those into one
// U+FFFD and goes on with the byte after them.
size_t MalformedUtf8Length(std::string_view s) {
  const unsigned char lead = Byte(s, 0);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  while (k <= need && k < s.size() && Byte(s, k) >= lo && Byte(s, k) <= hi) {
    lo = 0x80, hi = 0xBF;
    ++k;
  }
  return k;
}

void DecodeUtf8(std::string_view s, Decoded* out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && Byte(s, run) < 0x80) ++run;
    out->text.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    uint32_t cp;
    if (const size_t n = util::DecodeUtf8(s.substr(i), &cp)) {
      out->text.append(s.substr(i, n));
      i += n;
    } else {
      out->text.append(kReplacement);
      ++out->errors;
      i += MalformedUtf8Length(s.substr(i));
    }
  }
}

// x-user-defined: ASCII, and the bytes 0x80 to 0xFF as U+F780 to U+F7FF.
void DecodeUserDefined(std::string_view s, Decoded* out) {
  for (size_t i = 0; i < s.size(); ++i) {
    AppendCodePoint(Byte(s, i) < 0x80 ? Byte(s, i) : 0xF700 + Byte(s, i), &out->text);
  }
}

// Single bytes that the standard's index maps and glibc's table does not.
std::optional<uint32_t> StandardOnlyByte(const Encoding& encoding, unsigned char b) {
  if (encoding.name == "windows-1252") {
    // Undefined in windows-1252; the standard gives the C1 control of the
    // same number.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return b;
  } else if (encoding.shape == Encoding::Shape::kGb18030) {
    if (b == 0x80) return 0x20AC;  // GBK's euro sign
  } else if (encoding.name == "Shift_JIS") {
    if (b == 0x80) return 0x80;
  }
  return std::nullopt;
}

bool IsDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }

// Whether `b` starts a two-byte sequence of a double-byte encoding.
bool IsLead(const Encoding& encoding, unsigned char b) {
  if (b < 0x81 || b == 0xFF) return false;
  if (encoding.name == "Shift_JIS") return b <= 0x9F || (b >= 0xE0 && b <= 0xFC);
  return true;
}

// How many bytes of `rest`, which starts with a sequence that iconv refused,
// one U+FFFD stands for, as the standard's decoders count them: a lead byte
// with a trail that cannot follow it is an error of its own when the trail
// is ASCII (which is then decoded), and of both bytes otherwise.
size_t MalformedLength(const Encoding& encoding, std::string_view rest) {
  const unsigned char lead = Byte(rest, 0);
  switch (encoding.shape) {
    case Encoding::Shape::kUtf16Le:
    case Encoding::Shape::kUtf16Be:
      return rest.size() < 2 ? rest.size() : 2;
    case Encoding::Shape::kGb18030:
      if (rest.size() >= 2 && IsDigit(Byte(rest, 1))) {
        // A four-byte form: wrong in its third or fourth byte, only the
        // first is the error.
        const bool whole = rest.size() >= 4 && Byte(rest, 2) >= 0x81 && Byte(rest, 2) <= 0xFE &&
                           IsDigit(Byte(rest, 3));
        return whole ? 4 : 1;
      }
      [[fallthrough]];
    case Encoding::Shape::kDoubleByte:
      if (!IsLead(encoding, lead)) return 1;
      return rest.size() >= 2 && Byte(rest, 1) >= 0x80 ? 2 : 1;
    default:
      return 1;
  }
}

// The output buffer that iconv writes into.
class Output {
 public:
  explicit Output(size_t expected) : buffer_(expected + 16, '\0') {}

  char** Tail() {
    tail_ = buffer_.data() + used_;
    return &tail_;
  }
  size_t* Room() {
    room_ = buffer_.size() - used_;
    return &room_;
  }
  // After an iconv call: takes in what it wrote.
  void Commit() { used_ = static_cast<size_t>(tail_ - buffer_.data()); }
  void Grow() { buffer_.resize(buffer_.size() * 2); }
  void Append(std::string_view s) {
    if (buffer_.size() - used_ < s.size()) buffer_.resize(used_ + s.size() + buffer_.size());
    buffer_.replace(used_, s.size(), s);
    used_ += s.size();
  }
  std::string Take() {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

 private:
  std::string buffer_;
  size_t used_ = 0;
  char* tail_ = nullptr;
  size_t room_ = 0;
};

// The iconv descriptors of one thread, one per table, kept open: opening
// one loads glibc's module for its table and closing the last one unloads
// it, which costs more than decoding a page.
class IconvCache {
 public:
  IconvCache() = default;
  IconvCache(const IconvCache&) = delete;
  IconvCache& operator=(const IconvCache&) = delete;
  ~IconvCache() {
    for (const auto& [name, cd] : open_) iconv_close(cd);
  }

  // The descriptor from `from` to UTF-8, in its initial state; null when
  // glibc has no such table.
  iconv_t Get(std::string_view from) {
    for (const auto& [name, cd] : open_) {
      if (name == from) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
      }
    }
    iconv_t cd = iconv_open("UTF-8", std::string(from).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    open_.emplace_back(from, cd);
    return cd;
  }

 private:
  std::vector<std::pair<std::string_view, iconv_t>> open_;
};

void DecodeWithIconv(std::string_view bytes, const Encoding& encoding, Decoded* out) {
  thread_local IconvCache cache;
  iconv_t cd = cache.Get(encoding.iconv_name);
  if (cd == nullptr) {
    // glibc without this table (a system without its gconv modules): the
    // text stays readable where it is ASCII.
    DecodeUtf8(bytes, out);
    return;
  }
  Output output(bytes.size() * 3 / 2);
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    const size_t rc = iconv(cd, &in, &left, output.Tail(), output.Room());
    output.Commit();
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      output.Grow();
      continue;
    }
    if (errno != EILSEQ) {  // EINVAL: a sequence cut off by the end
      output.Append(kReplacement);
      ++out->errors;
      break;
    }
    const std::string_view rest(in, left);
    size_t skip = 1;
    if (const auto cp = StandardOnlyByte(encoding, Byte(rest, 0))) {
      std::string mapped;
      AppendCodePoint(*cp, &mapped);
      output.Append(mapped);
    } else {
      output.Append(kReplacement);
      ++out->errors;
      skip = MalformedLength(encoding, rest);
    }
    in += skip;
    left -= skip;
  }
  // A stateful decoder may hold back characters until the end.
  while (iconv(cd, nullptr, nullptr, output.Tail(), output.Room()) == static_cast<size_t>(-1) &&
         errno == E2BIG) {
    output.Commit();
    output.Grow();
  }
  output.Commit();
  out->text = output.Take();
}

}  // namespace

Decoded Decode(std::string_view bytes, const Encoding& encoding) {
  Decoded out;
  switch (encoding.shape) {
    case Encoding::Shape::kUtf8:
      out.text.reserve(bytes.size());
      DecodeUtf8(bytes, &out);
      break;
    case Encoding::Shape::kReplacement:
      // The standard's guard against encodings that smuggle markup past
      // a filter: the whole input is one error.
      if (!bytes.empty()) {
        out.text = kReplacement;
        out.errors = 1;
      }
      break;
    case Encoding::Shape::kUserDefined:
      DecodeUserDefined(bytes, &out);
      break;
    default:
      DecodeWithIconv(bytes, encoding, &out);
      break;
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (Byte(bytes, i) < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    const size_t n = util::DecodeUtf8(bytes.substr(i), &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace velkan::encoding
