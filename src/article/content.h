// getContent turns the bytes of an article page into the plain text that is
// stored for the article and sent for its brief.
#ifndef VELKAN_ARTICLE_CONTENT_H_
#define VELKAN_ARTICLE_CONTENT_H_

#include <string>
#include <string_view>

#include "html/node.h"

namespace velkan::article {

// Parses `body`, drops its script and noscript elements and returns the text
// of the elements that the CSS selector `dom` picks ("body" when empty):
// every text node's data in document order, nothing added, tidied by
// TrimHtml. When that text is empty (nothing matched, or `dom` does not
// parse) it is the text of the body elements instead. Never fails.
std::string getContent(std::string_view body, std::string_view dom);

// The text of the elements of `doc` that `dom` picks, scripts and noscripts
// left out, as getContent collects it but neither tidied nor falling back to
// the body: empty when nothing matches or `dom` does not parse. May detach
// the scripts from `doc`.
std::string SelectedText(html::Document& doc, std::string_view dom);

}  // namespace velkan::article

#endif  // VELKAN_ARTICLE_CONTENT_H_
