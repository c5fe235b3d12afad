// Measures the tokenizer's throughput over the saved pages (preprocessing
// and tokenizing every page, in rounds), and gumbo's full parse of the same
// pages where gumbo is installed.
//
//   tokenize_bench [pages_dir] [seconds] [gumbo: 1 to compare, 0 not]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/tokenizer.h"

#ifdef VELKAN_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ReadPages(const std::filesystem::path& dir) {
  std::vector<std::string> pages;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".html") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    pages.push_back(ss.str());
  }
  return pages;
}

// Runs `round` over all pages until `seconds` have passed; prints MB/s.
template <typename F>
double Measure(const char* name, const std::vector<std::string>& pages, double seconds, F round) {
  size_t bytes = 0;
  for (const std::string& p : pages) bytes += p.size();
  round();  // warm up
  int rounds = 0;
  Clock::time_point start = Clock::now();
  double elapsed = 0;
  do {
    round();
    ++rounds;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  double mbps = bytes * static_cast<double>(rounds) / elapsed / 1e6;
  std::printf("%-10s %8.1f MB/s  (%d rounds of %.1f MB)\n", name, mbps, rounds, bytes / 1e6);
  return mbps;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : VELKAN_SHARED_DIR "/pages";
  double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  bool compare = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  std::vector<std::string> pages = ReadPages(dir);
  if (pages.empty()) {
    std::fprintf(stderr, "no .html pages in %s\n", dir.c_str());
    return 1;
  }
  size_t tokens = 0;
  std::string input;
  double ours = Measure("tokenize", pages, seconds, [&] {
    for (const std::string& page : pages) {
      velkan::html::Preprocess(page, &input);
      velkan::html::Arena arena;
      velkan::html::Tokenizer tokenizer(input, &arena);
      while (tokenizer.Next().type != velkan::html::TokenType::kEof) ++tokens;
    }
  });
#ifdef VELKAN_HAVE_GUMBO
  if (!compare) return tokens == 0;
  double gumbo = Measure("gumbo", pages, seconds, [&] {
    for (const std::string& page : pages) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  });
  std::printf("tokenize / gumbo parse: %.1fx\n", ours / gumbo);
#else
  (void)compare;
#endif
  return tokens == 0;
}
