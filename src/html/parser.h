// Parse builds a document tree from page bytes by the HTML standard's tree
// construction rules, with scripting enabled. It accepts any byte sequence
// and never fails.
#ifndef VELKAN_HTML_PARSER_H_
#define VELKAN_HTML_PARSER_H_

#include <memory>
#include <string_view>

#include "html/node.h"

namespace velkan::html {

std::unique_ptr<Document> Parse(std::string_view bytes);

}  // namespace velkan::html

#endif  // VELKAN_HTML_PARSER_H_
