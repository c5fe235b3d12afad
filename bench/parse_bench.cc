// Measures the full parse (preprocessing, tokenizing, tree construction)
// over the saved pages: throughput in rounds, and the memory a parsed
// document holds (its arena and its copy of the input) against the page.
//
//   parse_bench [pages_dir] [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/parser.h"

namespace {

using Clock = std::chrono::steady_clock;

// The .html files of one directory are read into memory before the clock starts, which keeps disk
// reads out of the throughput. A first, untimed pass parses each page once and sums the memory
// held, for the whole set and for pages of 64 KiB or more. Timed rounds over the same pages
// follow. With no pages the program stops with status 1.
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

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : VELKAN_SHARED_DIR "/pages";
  double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  std::vector<std::string> pages = ReadPages(dir);
  if (pages.empty()) {
    std::fprintf(stderr, "no pages in %s\n", dir.c_str());
    return 1;
  }
  size_t bytes = 0, held = 0, large_bytes = 0, large_held = 0;
  double worst = 0, worst_large = 0;
  for (const std::string& page : pages) {
    auto doc = velkan::html::Parse(page);
    size_t mem = doc->arena().BytesReserved() + doc->InputBytesHeld();
    // A 100,000-byte page holding 350,000 bytes gives 3.5; the floor of 1 keeps an empty page from
    // dividing by zero.
    double ratio = static_cast<double>(mem) / static_cast<double>(std::max<size_t>(page.size(), 1));
    bytes += page.size();
    held += mem;
    worst = std::max(worst, ratio);
    if (page.size() >= 64 * 1024) {
      large_bytes += page.size();
      large_held += mem;
      worst_large = std::max(worst_large, ratio);
    }
  }
  size_t rounds = 0;
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    // Each document is destroyed at the end of its statement, so freeing it is timed too.
    for (const std::string& page : pages) velkan::html::Parse(page);
    ++rounds;
    // Time is checked only between rounds, so the last one may overrun; the rate uses the real
    // elapsed time.
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::printf("parse: %zu pages, %.1f MB, %zu rounds, %.0f MB/s\n", pages.size(), bytes / 1e6,
              rounds, static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed / 1e6);
  // The averages divide summed memory by summed sizes, so big pages weigh more, while the worst
  // values are per page.
  std::printf(
      "memory held / page size: all %.2f (worst %.2f), pages >= 64 KiB %.2f (worst %.2f)\n",
      static_cast<double>(held) / static_cast<double>(bytes), worst,
      static_cast<double>(large_held) / static_cast<double>(std::max<size_t>(large_bytes, 1)),
      worst_large);
  return 0;
}
