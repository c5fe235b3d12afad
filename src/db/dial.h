// Networks other than tcp and unix. A component such as the Cloud SQL
// connector registers a dialer for a network name ("cloudsql"); a connection
// string naming that network, "user:pass@cloudsql(project:region:instance)/db",
// then reaches the server through the Unix socket that the dialer returns
// for the address in parentheses.
#ifndef VELKAN_DB_DIAL_H_
#define VELKAN_DB_DIAL_H_

#include <functional>
#include <string>

#include "common/error.h"

namespace velkan::db {

// Given the address part of a connection string, returns the path of a Unix
// socket on which the MySQL server (or a relay to it) answers.
using Dialer = std::function<Result<std::string>(const std::string& address)>;

void RegisterDialer(const std::string& network, Dialer dialer);

// The dialer registered for `network`, or null.
const Dialer* FindDialer(const std::string& network);

}  // namespace velkan::db

#endif  // VELKAN_DB_DIAL_H_
