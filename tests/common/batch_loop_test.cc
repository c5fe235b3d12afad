/*
 * Checks when the batch loop stops, by recording the argument of every pass.
 */
#include "common/batch_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace velkan {
namespace {

TEST(BatchLoopTest, RunsPassesUntilTheValueStaysPut) {
  struct Case {
    int64_t stop;  // the pass returns its argument + 100, up to this
    std::vector<int64_t> calls;
  } cases[] = {
      {4000, {4000}},
      {4100, {4000, 4100, 4100}},
      {4200, {4000, 4100, 4100, 4200, 4200}},
  };
  // For stop 4200 the start, 4000, is expected once, but each value reached after it, 4100 and
  // 4200, twice.
  for (const auto& c : cases) {
    std::vector<int64_t> calls;
    DriveBatches(4000, [&](int64_t v) {
      calls.push_back(v);
      return std::min(v + 100, c.stop);
    });
    EXPECT_EQ(calls, c.calls) << c.stop;
  }
}

}  // namespace
}  // namespace velkan
