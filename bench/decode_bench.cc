// decode_bench measures the decoding of page bytes to UTF-8 on saved pages:
//   - how many extracted texts are not valid UTF-8 without the step
//     (getContent of the raw bytes, as the text was stored before) and with
//     it (target: none);
//   - that every page whose bytes are UTF-8 gives the same text both ways;
//   - which encoding each page that is not UTF-8 was read in;
//   - the step's cost per MB of the pages that are not UTF-8, beside the
//     extraction's on the same pages, and the cost of the UTF-8 check alone
//     on the pages that are UTF-8.
//
//   decode_bench [--seconds S] [DIR...]
//
// DIR defaults to ../shared/pages and ../shared/quality/cwced; each *.html
// in it is a page. No Content-Type: the pages' own declarations decide.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "article/content.h"
#include "encoding/decode.h"
#include "encoding/decoder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Pages(const fs::path& dir) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".html") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> pages;
  for (const auto& p : paths) pages.push_back(ReadFile(p));
  return pages;
}

// Milliseconds per MB of `bytes` for `work` over all `pages`, repeated for
// at least `seconds`.
double MsPerMb(const std::vector<const std::string*>& pages, size_t bytes, double seconds,
               const std::function<void(const std::string&)>& work) {
  if (pages.empty()) return 0;
  int rounds = 0;
  const auto start = Clock::now();
  do {
    for (const std::string* page : pages) work(*page);
    ++rounds;
  } while (std::chrono::duration<double>(Clock::now() - start).count() < seconds);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return elapsed * 1000 / (static_cast<double>(bytes) * rounds / 1e6);
}

void Measure(const fs::path& dir, double seconds) {
  const std::vector<std::string> pages = Pages(dir);
  size_t raw_invalid = 0, decoded_invalid = 0, utf8_pages = 0, same = 0;
  size_t legacy_bytes = 0, utf8_bytes = 0;
  std::map<std::string, int> chosen;
  std::vector<const std::string*> legacy, utf8;
  std::vector<std::string> decoded_legacy;
  for (const std::string& bytes : pages) {
    const std::string raw = velkan::article::getContent(bytes, "body");
    const std::string decoded = velkan::encoding::DecodeToUtf8(bytes, "");
    const std::string text = velkan::article::getContent(decoded, "body");
    raw_invalid += !velkan::encoding::IsUtf8(raw);
    decoded_invalid += !velkan::encoding::IsUtf8(text);
    const std::string_view encoding = velkan::encoding::EncodingOf(bytes, "");
    if (encoding.empty()) {
      ++utf8_pages;
      same += raw == text;
      utf8.push_back(&bytes);
      utf8_bytes += bytes.size();
    } else {
      ++chosen[std::string(encoding)];
      legacy.push_back(&bytes);
      legacy_bytes += bytes.size();
      decoded_legacy.push_back(decoded);
    }
  }
  std::printf("%s: %zu pages\n", dir.string().c_str(), pages.size());
  std::printf("  texts not valid UTF-8: %zu without decoding, %zu with\n", raw_invalid,
              decoded_invalid);
  std::printf("  pages in UTF-8: %zu, of which %zu give the same text\n", utf8_pages, same);
  std::printf("  pages not UTF-8: %zu, read as", legacy.size());
  for (const auto& [name, n] : chosen) std::printf(" %s=%d", name.c_str(), n);
  std::printf("\n");

  std::vector<const std::string*> decoded_ptrs;
  for (const std::string& d : decoded_legacy) decoded_ptrs.push_back(&d);
  const double decode = MsPerMb(legacy, legacy_bytes, seconds, [](const std::string& page) {
    volatile size_t n = velkan::encoding::DecodeToUtf8(page, "").size();
    (void)n;
  });
  const double extract = MsPerMb(decoded_ptrs, legacy_bytes, seconds, [](const std::string& d) {
    volatile size_t n = velkan::article::getContent(d, "body").size();
    (void)n;
  });
  const double check = MsPerMb(utf8, utf8_bytes, seconds, [](const std::string& page) {
    volatile size_t n = velkan::encoding::DecodeToUtf8(page, "").size();
    (void)n;
  });
  std::printf("  pages not UTF-8 (%.2f MB): decoding %.2f ms/MB, extraction %.2f ms/MB\n",
              static_cast<double>(legacy_bytes) / 1e6, decode, extract);
  std::printf("  pages in UTF-8 (%.2f MB): the check and copy %.2f ms/MB\n",
              static_cast<double>(utf8_bytes) / 1e6, check);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1;
  std::vector<fs::path> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      dirs.emplace_back(arg);
    }
  }
  if (dirs.empty()) {
    dirs = {fs::path(VELKAN_SHARED_DIR) / "pages", fs::path(VELKAN_SHARED_DIR) / "quality/cwced"};
  }
  for (const fs::path& dir : dirs) Measure(dir, seconds);
  return 0;
}
