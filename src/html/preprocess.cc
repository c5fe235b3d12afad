/*
 * Drops a leading UTF-8 byte order mark and turns each CRLF pair or lone CR into one LF, returning
 * a view of the input when it has no CR and of `storage` otherwise.
 */
#include <cstring>
#include <string>

#include "html/tokenizer.h"

namespace velkan::html {

std::string_view Preprocess(std::string_view raw, std::string* storage) {
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  const char* p = raw.data();
  const char* end = p + raw.size();
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', raw.size()));
  if (cr == nullptr) return raw;
  storage->clear();
  storage->reserve(raw.size());
  while (cr != nullptr) {
    storage->append(p, cr - p);
    storage->push_back('\n');
    p = cr + 1;
    // CR CR LF thus gives two line feeds, not three.
    if (p < end && *p == '\n') ++p;
    cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
  }
  storage->append(p, end - p);
  return *storage;
}

}  // namespace velkan::html
