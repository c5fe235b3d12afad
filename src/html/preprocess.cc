#include <cstring>
#include <string>

#include "html/tokenizer.h"

namespace velkan::html {

void Preprocess(std::string_view raw, std::string* out) {
  out->clear();
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  out->reserve(raw.size());
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p < end) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
    if (cr == nullptr) {
      out->append(p, end - p);
      break;
    }
    out->append(p, cr - p);
    out->push_back('\n');
    p = cr + 1;
    if (p < end && *p == '\n') ++p;
  }
}

}  // namespace velkan::html
