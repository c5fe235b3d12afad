/*
 * Chooses the text that is kept of a page, either the whole body or the article alone. At start-up
 * the mode and the site table are read into one process-wide object, which callers get by
 * reference. The extraction functions do not look at that object: mode and table are passed in as
 * arguments. In article mode the page is parsed once, and each attempt that yields no text hands
 * the same document to the next.
 */
#include "article/extract.h"

#include <fstream>
#include <sstream>

#include "article/content.h"
#include "article/main_content.h"
#include "common/env.h"
#include "html/parser.h"
#include "util/http/url.h"
#include "util/str/quote.h"
#include "util/str/str.h"

namespace velkan::article {
namespace {

ExtractSettings settings;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale; bytes of other characters stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

Result<SiteTable> ReadSiteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file is no read failure here: the failed insertion marks `text`, not `in`, and the
  // parser gets an empty string.
  if (!in || in.bad()) {
    return {{}, Error("VELKAN_SITES: cannot read " + util::Quote(path))};
  }
  auto [selectors, err] = ParseSiteSelectors(text.str());
  if (err) return {{}, Error("VELKAN_SITES: " + util::Quote(path) + ": " + err.message())};
  return {MakeSiteTable(selectors), Error()};
}

const std::string* Find(const SiteTable& sites, std::string_view host) {
  auto it = sites.find(std::string(host));
  return it == sites.end() ? nullptr : &it->second;
}

}  // namespace

Result<ExtractSettings> ReadExtractSettings() {
  ExtractSettings read;
  const std::string mode = Getenv("VELKAN_EXTRACT");
  if (mode == "article") {
    read.mode = ExtractMode::kArticle;
  } else if (!mode.empty() && mode != "body") {
    return {{}, Error("VELKAN_EXTRACT: want \"body\" or \"article\", got " + util::Quote(mode))};
  }
  // The table is read in body mode too, so a bad file stops start-up even when no lookup would use
  // it.
  const std::string path = Getenv("VELKAN_SITES");
  if (!path.empty()) {
    auto [sites, err] = ReadSiteFile(path);
    if (err) return {{}, err};
    read.sites = std::move(sites);
  } else {
    auto [selectors, err] = ParseSiteSelectors(domJson);
    if (err) return {{}, err};
    read.sites = MakeSiteTable(selectors);
  }
  return {std::move(read), Error()};
}

Error LoadExtractSettings() {
  auto [read, err] = ReadExtractSettings();
  if (err) return err;
  // Assigned only after everything was read, so an error leaves the earlier settings whole.
  settings = std::move(read);
  return Error();
}

const ExtractSettings& extractSettings() { return settings; }

SiteTable MakeSiteTable(const SiteSelectors& selectors) {
  SiteTable table;
  for (const auto& [host, selector] : selectors) table[Lower(host)] = selector;
  return table;
}

const std::string* SelectorForUrl(const SiteTable& sites, std::string_view url) {
  if (sites.empty()) return nullptr;
  auto [parsed, err] = util::ParseUrl(url);
  if (err) return nullptr;
  std::string host = Lower(parsed.Hostname());
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return nullptr;
  if (const std::string* found = Find(sites, host)) return found;
  std::string_view rest = host;
  if (rest.starts_with("www.")) {
    if (const std::string* found = Find(sites, rest.substr(4))) return found;
  }
  // Drops one label per turn: "a.b.example.com" tries "b.example.com", "example.com", then "com",
  // so a bare "com" entry would match every host under it.
  for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    rest.remove_prefix(dot + 1);
    if (const std::string* found = Find(sites, rest)) return found;
  }
  return nullptr;
}

std::string ArticleText(std::string_view page, std::string_view url, const SiteTable& sites) {
  std::unique_ptr<html::Document> doc = html::Parse(page);
  if (const std::string* selector = SelectorForUrl(sites, url)) {
    // This may detach scripts from `doc`, which the later attempts then search without them.
    std::string text = util::TrimHtml(SelectedText(*doc, *selector));
    if (!text.empty()) return text;
  }
  if (std::optional<std::string> text = FindMainContent(*doc)) {
    std::string trimmed = util::TrimHtml(*text);
    if (!trimmed.empty()) return trimmed;
  }
  return util::TrimHtml(SelectedText(*doc, "body"));
}

std::string ExtractText(ExtractMode mode, std::string_view page, std::string_view url,
                        const SiteTable& sites) {
  if (mode == ExtractMode::kBody) return getContent(page, "body");
  return ArticleText(page, url, sites);
}

}  // namespace velkan::article
