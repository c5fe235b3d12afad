// velkan-extract prints the text that velkan would store for saved pages:
// getContent of each FILE decoded to UTF-8 as a fetched page is, with the
// selector "body" unless told otherwise, or in article mode the page's
// article (article/extract.h).
//
//   velkan-extract [--extract body|article] [--url URL] [--selector SEL]
//                  [--charset LABEL] [--raw] [--repeat N] FILE...
//
// --extract defaults to VELKAN_EXTRACT, and VELKAN_SITES names the site
// table, as in the batch programs. --url is the address the pages came from,
// for the site table's host lookup. --selector is for body mode only.
// --charset stands in for the charset of the page's Content-Type field;
// --raw hands the extraction the bytes undecoded.
// With more than one FILE each result is followed by a NUL byte. --repeat
// extracts each file N times (for timing) and prints the last result. "-"
// reads standard input. A FILE that cannot be read is reported on standard
// error and has no result; the others are still extracted, and the exit
// status is then 1.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "article/content.h"
#include "article/extract.h"
#include "encoding/decode.h"

namespace {

constexpr char kUsage[] =
    "usage: velkan-extract [--extract body|article] [--url URL] [--selector SEL] [--charset LABEL] "
    "[--raw] [--repeat N] FILE...\n";

struct Options {
  velkan::article::ExtractMode mode = velkan::article::ExtractMode::kBody;
  bool has_selector = false;
  std::string selector = "body";
  std::string url;
  std::string content_type;  // from --charset
  bool raw = false;
  long repeat = 1;
  std::vector<std::string> files;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "velkan-extract: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Fills `options` from the command line; a usage error message when it is wrong.
std::string ParseArgs(int argc, char** argv, Options* options) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (only_files || arg == "-" || !arg.starts_with("-")) {
      options->files.emplace_back(arg);
    } else if (arg == "--") {
      only_files = true;
    } else if (arg == "--raw") {
      options->raw = true;
    } else if (arg == "--selector" || arg == "--repeat" || arg == "--charset" ||
               arg == "--extract" || arg == "--url") {
      if (i + 1 == argc) return std::string(arg) + " needs a value";
      std::string_view value = argv[++i];
      if (arg == "--selector") {
        options->selector = value;
        options->has_selector = true;
        continue;
      }
      if (arg == "--url") {
        options->url = value;
        continue;
      }
      if (arg == "--extract") {
        if (value != "body" && value != "article") {
          return "--extract wants body or article, not \"" + std::string(value) + "\"";
        }
        options->mode = value == "body" ? velkan::article::ExtractMode::kBody
                                        : velkan::article::ExtractMode::kArticle;
        continue;
      }
      if (arg == "--charset") {
        if (!velkan::encoding::IsKnownLabel(value)) {
          return "--charset names no known encoding: \"" + std::string(value) + "\"";
        }
        options->content_type = "text/html; charset=" + std::string(value);
        continue;
      }
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options->repeat);
      if (ec != std::errc() || end != value.data() + value.size() || options->repeat < 1) {
        return "--repeat needs a whole number of at least 1, not \"" + std::string(value) + "\"";
      }
    } else {
      return "unknown option " + std::string(arg);
    }
  }
  if (options->files.empty()) return "no FILE given";
  if (options->has_selector && options->mode == velkan::article::ExtractMode::kArticle) {
    return "--selector is for body mode only";
  }
  return "";
}

// Reads all of `name` ("-" for standard input); false with errno set on failure.
bool ReadAll(const std::string& name, std::string* out) {
  FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !std::ferror(f);
  int saved = errno;
  if (f != stdin) std::fclose(f);
  errno = saved;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (velkan::Error err = velkan::article::LoadExtractSettings()) {
    std::fprintf(stderr, "velkan-extract: %s\n", err.message().c_str());
    return 1;
  }
  const velkan::article::ExtractSettings& settings = velkan::article::extractSettings();
  Options options;
  options.mode = settings.mode;
  if (std::string err = ParseArgs(argc, argv, &options); !err.empty()) return UsageError(err);

  int status = 0;
  for (const std::string& name : options.files) {
    std::string page;
    if (!ReadAll(name, &page)) {
      std::fprintf(stderr, "velkan-extract: %s: %s\n", name.c_str(), std::strerror(errno));
      status = 1;
      continue;
    }
    std::string text;
    for (long i = 0; i < options.repeat; ++i) {
      std::string decoded;
      if (!options.raw) decoded = velkan::encoding::DecodeToUtf8(page, options.content_type);
      std::string_view input = options.raw ? std::string_view(page) : decoded;
      text = options.mode == velkan::article::ExtractMode::kBody
                 ? velkan::article::getContent(input, options.selector)
                 : velkan::article::ArticleText(input, options.url, settings.sites);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (options.files.size() > 1) std::fputc('\0', stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "velkan-extract: writing standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}
