// The settings of how a batch program runs its batch, read once at
// start-up from the environment:
//
//   VELKAN_WORKERS       rows in flight at once, 1 (the default) to 64
//   VELKAN_SHARD         "I/N": only the rows with MOD(id, N) = I,
//                        0 <= I < N <= 1024; unset, every row
//   VELKAN_METRICS_FILE  where the run's figures go at its end; unset,
//                        nowhere
//
// An unset or empty variable keeps the default.
#ifndef VELKAN_RUN_SETTINGS_H_
#define VELKAN_RUN_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::run {

inline constexpr int kMaxWorkers = 64;
inline constexpr int64_t kMaxShards = 1024;

// One of `count` disjoint parts of the table: the rows whose id leaves
// `index` when divided by `count`.
struct Shard {
  int64_t index = 0;
  int64_t count = 1;
  // "I/N", as the setting is written.
  std::string Text() const;
};

struct RunSettings {
  int workers = 1;
  std::optional<Shard> shard;
  std::string metrics_file;
};

// Reads "I/N" in decimal digits only, within the bounds above.
Result<Shard> ParseShard(std::string_view text);

// Reads and checks the three variables. The error names the variable: a
// worker count out of range, a shard not of the form above, or a metrics
// file whose folder does not exist.
Result<RunSettings> ReadRunSettings();

}  // namespace velkan::run

#endif  // VELKAN_RUN_SETTINGS_H_
