// The workers of a batch: how the rows of one select are handled, one
// after the other or several at once.
#ifndef VELKAN_RUN_WORKERS_H_
#define VELKAN_RUN_WORKERS_H_

#include <cstddef>
#include <functional>

namespace velkan::run {

// Calls `handle(row, worker)` once for every row from 0 to rows - 1 and
// returns when every call has returned.
//
// With one worker the calls run on the calling thread in row order, exactly
// as a plain loop. With more, up to `workers` threads (never more than
// there are rows) each take the next row nobody has taken, so a slow row
// holds up no other; `worker` (0 to workers - 1) tells the thread, for
// state of its own such as a connection. Each row's standard-output lines
// are kept together and written when it ends (console::RowLines), so rows
// end, and print, in any order. `handle` must be safe to call from several
// threads at once.
void ForEachRow(size_t rows, int workers,
                const std::function<void(size_t row, int worker)>& handle);

}  // namespace velkan::run

#endif  // VELKAN_RUN_WORKERS_H_
