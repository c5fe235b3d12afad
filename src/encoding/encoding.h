// Encoding names one character encoding of the Encoding Standard and how
// this library decodes it, and LookUpLabel reads a label (a charset
// parameter, a <meta> charset) by the standard's label table. The table is
// constant: safe from any thread.
#ifndef VELKAN_ENCODING_ENCODING_H_
#define VELKAN_ENCODING_ENCODING_H_

#include <string_view>

namespace velkan::encoding {

struct Encoding {
  // How a decoder gets back on its feet after a malformed sequence (and,
  // for UTF-8, UTF-16 and the two encodings without iconv, who decodes).
  enum class Shape {
    kUtf8,         // our own decoder
    kUtf16Le,      // iconv, two bytes a unit
    kUtf16Be,      //
    kSingleByte,   // iconv, one byte a character
    kDoubleByte,   // iconv, a lead byte and a trail byte
    kGb18030,      // iconv, two or four bytes
    kStateful,     // iconv, escape sequences (ISO-2022-JP)
    kReplacement,  // the standard's "replacement": one U+FFFD for it all
    kUserDefined,  // x-user-defined: our own decoder
  };

  std::string_view name;  // the standard's name, e.g. "GBK"
  Shape shape;
  // glibc's iconv name of the closest table; null where we decode ourselves.
  const char* iconv_name;
};

// The encoding that `label` names: ASCII white space around it is ignored
// and letters match in either case. Null for a label the table lacks.
const Encoding* LookUpLabel(std::string_view label);

// The encodings that the rules and the detector name directly.
const Encoding& Utf8();
const Encoding& Utf16Le();
const Encoding& Utf16Be();
const Encoding& Gb18030();
const Encoding& Big5();
const Encoding& ShiftJis();
const Encoding& EucKr();
const Encoding& Windows1252();

}  // namespace velkan::encoding

#endif  // VELKAN_ENCODING_ENCODING_H_
