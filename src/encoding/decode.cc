#include "encoding/decode.h"

#include "encoding/decoder.h"
#include "encoding/detect.h"
#include "encoding/sniff.h"

namespace velkan::encoding {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The encoding of bytes that are not UTF-8, with the length of a BOM that
// is not part of the text in *skip.
const Encoding& ChooseEncoding(std::string_view bytes, std::string_view content_type,
                               size_t* skip) {
  *skip = 0;
  size_t bom = 0;
  if (const Encoding* e = SniffBom(bytes, &bom)) {
    // A UTF-8 BOM stays, as it does on bytes that are UTF-8 throughout.
    if (e->shape != Encoding::Shape::kUtf8) *skip = bom;
    return *e;
  }
  if (const Encoding* e = CharsetOfContentType(content_type)) return *e;
  if (const Encoding* e = PrescanForMeta(bytes)) return *e;
  if (const Encoding* e = XmlDeclaration(bytes)) return *e;
  return DetectEncoding(bytes);
}

bool IsUtf8Page(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  return IsUtf8(bytes);
}

}  // namespace

std::string DecodeToUtf8(std::string_view bytes, std::string_view content_type) {
  if (IsUtf8Page(bytes)) return std::string(bytes);
  size_t skip;
  const Encoding& encoding = ChooseEncoding(bytes, content_type, &skip);
  std::string text = Decode(bytes.substr(skip), encoding).text;
  // The decoders' tables are glibc's: whatever they hold, what leaves here
  // is UTF-8.
  if (!IsUtf8(text)) text = Decode(text, Utf8()).text;
  return text;
}

std::string_view EncodingOf(std::string_view bytes, std::string_view content_type) {
  if (IsUtf8Page(bytes)) return "";
  size_t skip;
  return ChooseEncoding(bytes, content_type, &skip).name;
}

bool IsKnownLabel(std::string_view label) { return LookUpLabel(label) != nullptr; }

}  // namespace velkan::encoding
