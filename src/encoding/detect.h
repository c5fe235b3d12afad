// DetectEncoding guesses the encoding of page bytes that declare none and
// are not valid UTF-8. It is built for a news job with Chinese readers:
// it chooses among UTF-8 (with stray bytes), GB18030, Big5, Shift_JIS,
// EUC-KR and windows-1252, and GB18030 wins a close call. Safe from any
// thread.
#ifndef VELKAN_ENCODING_DETECT_H_
#define VELKAN_ENCODING_DETECT_H_

#include <string_view>

#include "encoding/encoding.h"

namespace velkan::encoding {

const Encoding& DetectEncoding(std::string_view bytes);

}  // namespace velkan::encoding

#endif  // VELKAN_ENCODING_DETECT_H_
