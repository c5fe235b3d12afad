// The tunnel to a Cloud SQL instance: a verified TLS connection to its
// server port, and the bridge that lets the MySQL client, which speaks to a
// Unix socket, use it.
#ifndef VELKAN_CLOUDSQL_TUNNEL_H_
#define VELKAN_CLOUDSQL_TUNNEL_H_

#include <openssl/ssl.h>

#include <string>

#include "cloudsql/cert_cache.h"
#include "common/error.h"

namespace velkan::cloudsql {

// The port on which Cloud SQL instances take connectors' TLS connections.
inline constexpr char kServerPort[] = "3307";

// Opens a TLS connection to the instance with its client certificate. The
// server must prove the instance's identity: a certificate chain to the
// instance's server CA, and the instance's DNS name when the certificate
// carries DNS names, else the common name "project:instance". Waits for
// the server's first bytes, so that a refused client certificate shows here.
// The connect is bounded by db::ConnectTimeout(), each later wait (the
// handshake, the first bytes) by db::IoTimeout().
Result<SSL*> ConnectInstance(const InstanceTls& tls);

// Makes a Unix socket in a new private directory (mode 0700) and returns its
// path. A background thread accepts one connection on it, removes the socket
// and the directory, and carries bytes both ways between that connection and
// `tls` until either side closes, or until nothing has moved for
// db::IoTimeout(); then it closes both. Takes ownership of `tls` and its
// socket, also on error. If nobody connects within a minute, the thread
// gives up and cleans up.
Result<std::string> StartRelay(SSL* tls);

}  // namespace velkan::cloudsql

#endif  // VELKAN_CLOUDSQL_TUNNEL_H_
