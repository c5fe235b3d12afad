#include "run/settings.h"

#include <sys/stat.h>

#include <charconv>

#include "common/env.h"
#include "util/str/quote.h"

namespace velkan::run {
namespace {

// A number of digits only: no sign, no space.
bool ReadDigits(std::string_view text, int64_t* out) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// The rename at the end of a run needs the folder; a missing one is a
// mistake better shown before the batch than after it.
Error CheckMetricsFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error("VELKAN_METRICS_FILE: no folder " + util::Quote(folder) + " for " +
                 util::Quote(path));
  }
  return {};
}

}  // namespace

std::string Shard::Text() const { return std::to_string(index) + "/" + std::to_string(count); }

Result<Shard> ParseShard(std::string_view text) {
  const size_t slash = text.find('/');
  Shard shard;
  if (slash == std::string_view::npos || !ReadDigits(text.substr(0, slash), &shard.index) ||
      !ReadDigits(text.substr(slash + 1), &shard.count) || shard.count > kMaxShards ||
      shard.index >= shard.count) {
    return {{},
            Error("VELKAN_SHARD: want I/N with 0 <= I < N <= " + std::to_string(kMaxShards) +
                  ", got " + util::Quote(text))};
  }
  return {shard, Error()};
}

Result<RunSettings> ReadRunSettings() {
  RunSettings settings;
  if (Error err = ReadPositiveSetting("VELKAN_WORKERS", kMaxWorkers, &settings.workers)) {
    return {{}, err};
  }
  if (const std::string shard = Getenv("VELKAN_SHARD"); !shard.empty()) {
    auto [parsed, err] = ParseShard(shard);
    if (err) return {{}, err};
    settings.shard = parsed;
  }
  settings.metrics_file = Getenv("VELKAN_METRICS_FILE");
  if (!settings.metrics_file.empty()) {
    if (Error err = CheckMetricsFolder(settings.metrics_file)) return {{}, err};
  }
  return {std::move(settings), Error()};
}

}  // namespace velkan::run
