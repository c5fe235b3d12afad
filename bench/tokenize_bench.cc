// Measures the tokenizer's throughput over the saved pages (preprocessing
// and tokenizing every page, in rounds), and gumbo's full parse of the same
// pages where gumbo is installed. The tokenizer is switched after the start
// tags of the raw text elements as the tree builder switches it, so that
// scripts and style sheets are tokenized as in a real parse.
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
using velkan::html::Tag;
using velkan::html::Tokenizer;
using velkan::html::TokenType;

void Switch(Tag tag, Tokenizer* tokenizer) {
  switch (tag) {
    case Tag::kScript:
      return tokenizer->SetState(Tokenizer::State::kScriptData);
    case Tag::kStyle:
    case Tag::kXmp:
    case Tag::kIframe:
    case Tag::kNoembed:
    case Tag::kNoframes:
    case Tag::kNoscript:
      return tokenizer->SetState(Tokenizer::State::kRawtext);
    case Tag::kTitle:
    case Tag::kTextarea:
      return tokenizer->SetState(Tokenizer::State::kRcdata);
    case Tag::kPlaintext:
      return tokenizer->SetState(Tokenizer::State::kPlaintext);
    default:
      return;
  }
}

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

// Prints gumbo's full parse throughput beside ours, where gumbo is there.
void CompareWithGumbo(const std::vector<std::string>& pages, double seconds, double ours) {
#ifdef VELKAN_HAVE_GUMBO
  double gumbo = Measure("gumbo", pages, seconds, [&] {
    for (const std::string& page : pages) {
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  });
  std::printf("tokenize / gumbo parse: %.1fx\n", ours / gumbo);
#else
  (void)pages, (void)seconds, (void)ours;
  std::printf("gumbo is not installed: no comparison\n");
#endif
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
  std::string storage;
  double ours = Measure("tokenize", pages, seconds, [&] {
    for (const std::string& page : pages) {
      std::string_view input = velkan::html::Preprocess(page, &storage);
      velkan::html::Arena arena;
      Tokenizer tokenizer(input, &arena);
      for (;;) {
        const velkan::html::Token& token = tokenizer.Next();
        if (token.type == TokenType::kEof) break;
        if (token.type == TokenType::kStartTag) Switch(token.tag, &tokenizer);
        ++tokens;
      }
    }
  });
  if (compare) CompareWithGumbo(pages, seconds, ours);
  return tokens == 0;
}
