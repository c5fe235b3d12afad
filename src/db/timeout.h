// How long a MySQL connection waits on its server. VELKAN_DB_TIMEOUT
// (seconds, default 300) bounds each read and each write, the server's
// greeting, the login and the Cloud SQL tunnel's TLS handshake included, so
// that a server paused for less than that is waited for; the connect itself
// (until the server's side takes the connection) is bounded by the smaller
// of 30 s and that. A wait that runs out fails its statement as a lost
// connection does.
//
// LoadTimeoutSetting reads the variable once at start-up, before the first
// connection; the bounds may then be read from any thread.
#ifndef VELKAN_DB_TIMEOUT_H_
#define VELKAN_DB_TIMEOUT_H_

#include <chrono>

#include "common/error.h"

namespace velkan::db {

inline constexpr long kDefaultTimeoutSeconds = 300;

// Fails, naming the variable, when it is set to anything but a whole number
// of seconds from 1 to 2000000; the bounds then stay as they were.
Error LoadTimeoutSetting();

// The bound of one read or one write.
std::chrono::seconds IoTimeout();
// The bound of a connect.
std::chrono::seconds ConnectTimeout();

}  // namespace velkan::db

#endif  // VELKAN_DB_TIMEOUT_H_
