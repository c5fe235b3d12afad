// The driver loop of the batch programs. `pass` handles one batch and
// returns a value to compare with the one it was given; starting from
// `start`, the loop runs passes as long as the value changes:
//
//   v = start; r = pass(v)
//   while r != v: pass(r); v = r; r = pass(v)
//
// A pass that returns its argument therefore runs exactly once.
#ifndef VELKAN_COMMON_BATCH_LOOP_H_
#define VELKAN_COMMON_BATCH_LOOP_H_

#include <cstdint>
#include <functional>

namespace velkan {

inline void DriveBatches(int64_t start, const std::function<int64_t(int64_t)>& pass) {
  int64_t passed = start;
  int64_t returned = pass(passed);
  while (returned != passed) {
    pass(returned);
    passed = returned;
    returned = pass(passed);
  }
}

}  // namespace velkan

#endif  // VELKAN_COMMON_BATCH_LOOP_H_
