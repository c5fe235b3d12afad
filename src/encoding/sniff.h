// The declarations of a page's encoding, each read the way the HTML and
// Encoding standards read it: a byte order mark, the charset parameter of
// a Content-Type field, a <meta> charset found by the HTML standard's
// prescan, and an XML declaration. Each gives null when it names no
// encoding this library knows. Pure functions: safe from any thread.
#ifndef VELKAN_ENCODING_SNIFF_H_
#define VELKAN_ENCODING_SNIFF_H_

#include <cstddef>
#include <string_view>

#include "encoding/encoding.h"

namespace velkan::encoding {

// The encoding of a byte order mark at the start of `bytes` (UTF-8,
// UTF-16BE or UTF-16LE), with the mark's length in *length.
const Encoding* SniffBom(std::string_view bytes, size_t* length);

// The encoding that the charset parameter of `content_type` names, e.g. of
// `text/html; charset="gbk"`.
const Encoding* CharsetOfContentType(std::string_view content_type);

// The encoding that a <meta charset> or <meta http-equiv="Content-Type"
// content="...; charset=..."> names within the first 1024 bytes, by the HTML
// standard's prescan; a UTF-16 name counts as UTF-8 and x-user-defined as
// windows-1252, as the prescan has it.
const Encoding* PrescanForMeta(std::string_view bytes);

// The encoding of an XML declaration (<?xml ... encoding="..."?>) at the
// start of `bytes`, a UTF-16 name counting as UTF-8.
const Encoding* XmlDeclaration(std::string_view bytes);

}  // namespace velkan::encoding

#endif  // VELKAN_ENCODING_SNIFF_H_
