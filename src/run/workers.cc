#include "run/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "common/console.h"

namespace velkan::run {

void ForEachRow(size_t rows, int workers,
                const std::function<void(size_t row, int worker)>& handle) {
  if (workers <= 1) {
    for (size_t row = 0; row < rows; ++row) handle(row, 0);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&](int worker) {
    for (size_t row; (row = next.fetch_add(1)) < rows;) {
      console::RowLines lines;
      handle(row, worker);
    }
  };
  const size_t threads = std::min(rows, static_cast<size_t>(workers));
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    try {
      pool.emplace_back(work, static_cast<int>(i));
    } catch (const std::system_error&) {
      break;  // the threads there are take every row between them
    }
  }
  if (pool.empty()) work(0);
}

}  // namespace velkan::run
