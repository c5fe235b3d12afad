// DecodeToUtf8 turns the bytes of a fetched page into UTF-8 text before its
// extraction, so that nothing stored or sent for a brief holds bytes that
// are not UTF-8. Stateless and safe to call from any thread.
//
//   std::string text = encoding::DecodeToUtf8(page.body, page.content_type);
#ifndef VELKAN_ENCODING_DECODE_H_
#define VELKAN_ENCODING_DECODE_H_

#include <string>
#include <string_view>

namespace velkan::encoding {

// The page `bytes` as UTF-8, by the first rule that applies:
//   1. bytes that are valid UTF-8 after an optional UTF-8 BOM come back
//      unchanged, whatever any label says;
//   2. otherwise the encoding is the first of: a BOM (UTF-8 or UTF-16), the
//      charset parameter of `content_type` (the response's Content-Type
//      field; empty when there was none), a <meta> charset found by the HTML
//      standard's prescan of the first 1024 bytes, an XML declaration's
//      encoding; labels are read by the Encoding Standard's label table;
//   3. with no usable declaration, a detector chooses among UTF-8, GB18030,
//      Big5, Shift_JIS, EUC-KR and windows-1252, GB18030 on a close call.
// Each malformed sequence becomes one U+FFFD; the result is always valid
// UTF-8.
std::string DecodeToUtf8(std::string_view bytes, std::string_view content_type);

// The Encoding Standard's name of the encoding that DecodeToUtf8 reads
// `bytes` in ("GBK", "windows-1252"); empty when they are UTF-8 already
// and come back unchanged.
std::string_view EncodingOf(std::string_view bytes, std::string_view content_type);

// Whether `label` names an encoding in the Encoding Standard's label table
// (e.g. "gb2312", " Latin1 "); a charset parameter with another label is
// passed over.
bool IsKnownLabel(std::string_view label);

}  // namespace velkan::encoding

#endif  // VELKAN_ENCODING_DECODE_H_
