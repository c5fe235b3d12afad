// velkan-extract prints the text that velkan would store for saved pages:
// getContent of each FILE decoded to UTF-8 as a fetched page is, with the
// selector "body" unless told otherwise.
//
//   velkan-extract [--selector SEL] [--charset LABEL] [--raw] [--repeat N] FILE...
//
// --charset stands in for the charset of the page's Content-Type field;
// --raw hands getContent the bytes undecoded.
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
#include "encoding/decode.h"

namespace {

constexpr char kUsage[] =
    "usage: velkan-extract [--selector SEL] [--charset LABEL] [--raw] [--repeat N] FILE...\n";

struct Options {
  std::string selector = "body";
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
    } else if (arg == "--selector" || arg == "--repeat" || arg == "--charset") {
      if (i + 1 == argc) return std::string(arg) + " needs a value";
      std::string_view value = argv[++i];
      if (arg == "--selector") {
        options->selector = value;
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
  Options options;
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
      text = velkan::article::getContent(
          options.raw ? page : velkan::encoding::DecodeToUtf8(page, options.content_type),
          options.selector);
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
