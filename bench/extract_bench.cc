// extract_bench measures the whole text extraction (parse, detach scripts,
// select "body", collect text, trim) in MB/s of HTML over the saved real
// pages and a few large generated pages, and the memory it takes per page;
// beside it, in the same run, article mode's extraction (ArticleText).
// When built with gumbo it runs gumbo through the same job on the same pages
// in the same run and prints the ratio.
//
//   extract_bench [--seconds S] [--pages DIR] [--each S]
//
// --each S also times every page on its own for S seconds and prints its
// figures and the slowest pages against gumbo.
//
// Memory: "tree" is the document's arena plus its copy of the input; "peak"
// is the most heap in use at once during one extraction (operator new for
// velkan, gumbo's allocator hooks for gumbo), both divided by the page size.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "article/content.h"
#include "article/extract.h"
#include "html/parser.h"
#include "util/str/str.h"

#ifdef VELKAN_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

// Heap in use through operator new, and its high-water mark.
size_t heap_now = 0;
size_t heap_peak = 0;

void CountAlloc(void* p) {
  heap_now += malloc_usable_size(p);
  heap_peak = std::max(heap_peak, heap_now);
}
void CountFree(void* p) { heap_now -= malloc_usable_size(p); }

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  CountAlloc(p);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  CountFree(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Page {
  std::string name;
  std::string bytes;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<Page> RealPages(const fs::path& dir) {
  std::vector<Page> pages;
  if (!fs::is_directory(dir)) return pages;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".html") {
      pages.push_back({entry.path().stem().string(), ReadFile(entry.path())});
    }
  }
  std::sort(pages.begin(), pages.end(),
            [](const Page& a, const Page& b) { return a.name < b.name; });
  return pages;
}

// Repeats `block(i)` until the page holds about `bytes` bytes.
std::string Repeat(size_t bytes, const std::function<std::string(int)>& block) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += block(i);
  return out;
}

std::vector<Page> GeneratedPages() {
  const std::string head =
      "<!DOCTYPE html><html><head><meta charset=utf-8><title>Generated</title>"
      "<style>.a{color:red}</style><script>var x = '<p>' + 1;</script></head><body>\n";
  std::vector<Page> pages;
  pages.push_back({"gen-article",
                   head + Repeat(8 << 20, [](int i) {
                     return "<div class=\"post item-" + std::to_string(i) + "\" data-id=\"" +
                            std::to_string(i) + "\">\n  <h2><a href=\"/news/" + std::to_string(i) +
                            ".html\" title=\"Story\">Headline number " + std::to_string(i) +
                            "</a></h2>\n  <p>Some <b>bold</b> text &amp; an entity&nbsp;here, "
                            "quotes &#8220;like this&#8221; and <i>more</i> words in a line.</p>"
                            "<!-- comment -->\n  <script>track(" +
                            std::to_string(i) + ");</script>\n</div>\n";
                   })});
  pages.push_back(
      {"gen-table", head + "<table>" + Repeat(4 << 20, [](int i) {
                      return "<tr class=row><td>" + std::to_string(i) +
                             "</td><td align=right>12.5</td><td><span>cell</span></td></tr>\n";
                    }) + "</table>"});
  pages.push_back(
      {"gen-chinese-text", head + Repeat(4 << 20, [](int) {
                             return std::string(
                                 "<p>这是一段很长的中文新闻正文，用来测量大段纯文本的解析速度。"
                                 "记者从有关部门获悉，今年以来各项工作稳步推进。</p>\n");
                           })});
  return pages;
}

size_t TotalBytes(const std::vector<Page>& pages) {
  size_t n = 0;
  for (const Page& p : pages) n += p.bytes.size();
  return n;
}

#ifdef VELKAN_HAVE_GUMBO

size_t gumbo_now = 0;
size_t gumbo_peak = 0;

void* GumboAlloc(void*, size_t n) {
  void* p = std::malloc(n);
  gumbo_now += malloc_usable_size(p);
  gumbo_peak = std::max(gumbo_peak, gumbo_now);
  return p;
}
void GumboFree(void*, void* p) {
  if (p == nullptr) return;
  gumbo_now -= malloc_usable_size(p);
  std::free(p);
}

// The text of every text node under `node`, skipping script and noscript
// subtrees, without recursion.
void GumboText(const GumboNode* node, std::string* out) {
  std::vector<const GumboNode*> stack = {node};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        out->append(n->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
      case GUMBO_NODE_DOCUMENT: {
        if (n->type != GUMBO_NODE_DOCUMENT &&
            (n->v.element.tag == GUMBO_TAG_SCRIPT || n->v.element.tag == GUMBO_TAG_NOSCRIPT)) {
          break;
        }
        const GumboVector& children =
            n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
        for (unsigned i = children.length; i > 0; --i) {
          stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
        break;
      }
      default:
        break;
    }
  }
}

// The same job as getContent(page, "body") with gumbo: parse, leave out
// scripts, find the body elements, collect their text, trim.
std::string GumboExtract(const std::string& page) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = GumboAlloc;
  options.deallocator = GumboFree;
  GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
  std::string text;
  std::vector<const GumboNode*> stack = {output->document};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) {
      GumboText(n, &text);
      continue;
    }
    if (n->type != GUMBO_NODE_ELEMENT && n->type != GUMBO_NODE_DOCUMENT) continue;
    const GumboVector& children =
        n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
    for (unsigned i = children.length; i > 0; --i) {
      stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
  }
  gumbo_destroy_output(&options, output);
  return velkan::util::TrimHtml(text);
}

#endif  // VELKAN_HAVE_GUMBO

std::string VelkanExtract(const std::string& page) {
  return velkan::article::getContent(page, "body");
}

// Article mode on the same bytes: the detection, with no site table.
std::string VelkanArticle(const std::string& page) {
  return velkan::article::ArticleText(page, "", {});
}

// MB/s of `extract` over `pages`, repeated for at least `seconds`.
double Throughput(const std::vector<Page>& pages, double seconds,
                  std::string (*extract)(const std::string&)) {
  size_t bytes = 0, sink = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (const Page& p : pages) sink += extract(p.bytes).size();
    bytes += TotalBytes(pages);
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  if (sink == 1) std::puts("");  // keeps the results alive
  return static_cast<double>(bytes) / 1e6 / elapsed;
}

struct Ratios {
  std::vector<double> per_page;
  double total_used = 0, total_page = 0;

  void Add(double used, double page) {
    per_page.push_back(used / page);
    total_used += used;
    total_page += page;
  }
  std::string Summary() {
    std::sort(per_page.begin(), per_page.end());
    char buf[160];
    std::snprintf(buf, sizeof buf, "all pages %.2fx, median %.2fx, 90%% %.2fx, max %.2fx",
                  total_used / total_page, per_page[per_page.size() / 2],
                  per_page[per_page.size() * 9 / 10], per_page.back());
    return buf;
  }
};

void ReportMemory(const char* label, const std::vector<Page>& pages) {
  Ratios tree, peak;
  for (const Page& p : pages) {
    {
      auto doc = velkan::html::Parse(p.bytes);
      tree.Add(static_cast<double>(doc->arena().BytesReserved() + doc->InputBytesHeld()),
               static_cast<double>(p.bytes.size()));
    }
    // Blocks cached by earlier documents would hide what this one takes.
    velkan::html::Arena::ReleaseCachedBlocks();
    size_t base = heap_now;
    heap_peak = heap_now;
    VelkanExtract(p.bytes);
    peak.Add(static_cast<double>(heap_peak - base), static_cast<double>(p.bytes.size()));
  }
  std::printf("%s velkan tree/page: %s\n", label, tree.Summary().c_str());
  std::printf("%s velkan peak/page: %s\n", label, peak.Summary().c_str());
#ifdef VELKAN_HAVE_GUMBO
  Ratios gumbo;
  for (const Page& p : pages) {
    gumbo_peak = gumbo_now = 0;
    GumboExtract(p.bytes);
    gumbo.Add(static_cast<double>(gumbo_peak), static_cast<double>(p.bytes.size()));
  }
  std::printf("%s gumbo  peak/page: %s\n", label, gumbo.Summary().c_str());
#endif
}

// Each page on its own: throughput beside gumbo and tree size, then the
// five pages with the lowest ratio.
void ReportEach(const char* label, const std::vector<Page>& pages, double seconds) {
  struct Row {
    double ratio;
    std::string line;
  };
  std::vector<Row> rows;
  for (const Page& p : pages) {
    const std::vector<Page> one = {p};
    double ours = Throughput(one, seconds, VelkanExtract);
    double theirs = 0;
#ifdef VELKAN_HAVE_GUMBO
    theirs = Throughput(one, seconds, GumboExtract);
#endif
    auto doc = velkan::html::Parse(p.bytes);
    double tree = static_cast<double>(doc->arena().BytesReserved() + doc->InputBytesHeld()) /
                  static_cast<double>(p.bytes.size());
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s each %s %zu bytes: velkan %.1f MB/s, gumbo %.1f MB/s, %.1fx, tree %.2fx",
                  label, p.name.c_str(), p.bytes.size(), ours, theirs,
                  theirs > 0 ? ours / theirs : 0, tree);
    std::puts(buf);
    rows.push_back({theirs > 0 ? ours / theirs : 0, buf});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ratio < b.ratio; });
  for (size_t i = 0; i < rows.size() && i < 5; ++i)
    std::printf("slowest: %s\n", rows[i].line.c_str());
}

void Report(const char* label, const std::vector<Page>& pages, double seconds) {
  if (pages.empty()) return;
  std::printf("%s: %zu pages, %.1f MB\n", label, pages.size(),
              static_cast<double>(TotalBytes(pages)) / 1e6);
  double ours = Throughput(pages, seconds, VelkanExtract);
  std::printf("%s velkan: %8.1f MB/s\n", label, ours);
  double article = Throughput(pages, seconds, VelkanArticle);
  std::printf("%s velkan article mode: %8.1f MB/s (%.2fx of body mode)\n", label, article,
              article / ours);
#ifdef VELKAN_HAVE_GUMBO
  double theirs = Throughput(pages, seconds, GumboExtract);
  std::printf("%s gumbo:  %8.1f MB/s\n", label, theirs);
  std::printf("%s velkan/gumbo: %.1fx\n", label, ours / theirs);
#else
  std::printf("%s gumbo: not built (install libgumbo-dev)\n", label);
#endif
  ReportMemory(label, pages);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  double each = 0;
  fs::path dir = fs::path(VELKAN_SHARED_DIR) / "pages";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (arg == "--pages") {
      dir = argv[i + 1];
    } else if (arg == "--each") {
      each = std::atof(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: extract_bench [--seconds S] [--pages DIR] [--each S]\n");
      return 2;
    }
  }
  std::vector<Page> real = RealPages(dir);
  if (real.empty()) std::fprintf(stderr, "extract_bench: no pages in %s\n", dir.c_str());
  std::vector<Page> generated = GeneratedPages();
  Report("real", real, seconds);
  Report("generated", generated, seconds);
  if (each > 0) {
    ReportEach("real", real, each);
    ReportEach("generated", generated, each);
  }
  return 0;
}
