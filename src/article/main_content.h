// FindMainContent picks the article out of a parsed page: the paragraphs and
// headings that a reader would call its text, without the menus, headers,
// footers, side columns, forms, comment sections, share and related-article
// blocks, style sheets, templates and hidden elements around it. It works on
// the tree alone and keeps nothing between calls; any thread may call it on
// its own document.
#ifndef VELKAN_ARTICLE_MAIN_CONTENT_H_
#define VELKAN_ARTICLE_MAIN_CONTENT_H_

#include <optional>
#include <string>

#include "html/node.h"

namespace velkan::article {

// The article's blocks, one line each, in document order; nullopt when the
// page holds nothing that looks like an article (a list page, an error page,
// a page of links). Lines are not yet tidied by TrimHtml.
std::optional<std::string> FindMainContent(const html::Document& doc);

}  // namespace velkan::article

#endif  // VELKAN_ARTICLE_MAIN_CONTENT_H_
