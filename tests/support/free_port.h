// A port on 127.0.0.1 for tests that need an address where nothing answers,
// or one to hand to a server that picks no port of its own.
#ifndef VELKAN_TESTS_SUPPORT_FREE_PORT_H_
#define VELKAN_TESTS_SUPPORT_FREE_PORT_H_

namespace velkan::testing {

// A port on 127.0.0.1 that nothing listens on: it was free a moment ago,
// and the system hands out others before it again.
int UnusedPort();

}  // namespace velkan::testing

#endif  // VELKAN_TESTS_SUPPORT_FREE_PORT_H_
