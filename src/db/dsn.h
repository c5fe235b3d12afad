// Dsn is a parsed MySQL connection string of the form
//
//   user:password@net(address)/database?name=value&name=value
//
// How a string is read (the rules of Go's go-sql-driver/mysql, so that a
// string written for it means the same here):
//  - The LAST '/' separates the database and parameters from the rest.
//  - Before that slash, the LAST '@' ends the user information; inside it
//    the FIRST ':' ends the user name. So a user name cannot hold ':', and
//    a password may hold '@', ':', '?', '(' and ')', and '/' too as long as
//    the database and parameters hold none. Without '@' there is no user
//    and no password.
//  - Between the '@' and the slash stands the network, optionally followed
//    by the address in parentheses; the character before the slash must
//    then be ')'. An empty network means tcp.
//  - After the slash, the FIRST '?' starts the parameters; the database is
//    everything before it and may be empty (no default database).
//  - Parameter values are URL-decoded (%XX, and '+' as a space).
// Addresses:
//  - tcp: "host:port", "[v6-address]:port", or "host" alone (port 3306). An
//    empty host is the local host 127.0.0.1; an empty port (as in "host:")
//    is 3306; no address at all is 127.0.0.1:3306. The connection always
//    uses TCP, even to "localhost".
//  - unix: the socket's path; empty means /tmp/mysql.sock.
//  - any other network: handed to the dialer registered for it (dial.h).
// Parameters understood: parseTime (true/false; accepted for compatibility
// — time columns always arrive as text), charset (a character set name,
// applied at login and with SET NAMES right after it). Any other parameter
// is an error.
//
// Errors say what is wrong without quoting any part of the string: in a
// string that is misread, a piece of the password may stand anywhere.
#ifndef VELKAN_DB_DSN_H_
#define VELKAN_DB_DSN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace velkan::db {

struct Dsn {
  std::string user;
  std::string password;
  std::string net = "tcp";
  // tcp: host and port; unix and dialled networks: address.
  std::string host;
  uint16_t port = 0;
  std::string address;
  std::string database;
  bool parse_time = false;
  std::string charset;  // empty: utf8mb4 at login, no SET NAMES
};

Result<Dsn> ParseDsn(std::string_view text);

}  // namespace velkan::db

#endif  // VELKAN_DB_DSN_H_
