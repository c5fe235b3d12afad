// Check stops a fuzz run on a broken promise of the code under test, the way
// a sanitizer stops it on a memory fault: libFuzzer saves the input.
#ifndef VELKAN_FUZZ_CHECK_H_
#define VELKAN_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

#endif  // VELKAN_FUZZ_CHECK_H_
