/*
 * Refuses to build a Cloud SQL pool: Fatal must not return, since no Result follows it.
 */
#include "common/fatal.h"
#include "db/connect.h"

namespace velkan::db {

Result<std::shared_ptr<Pool>> initProxyPool() {
  Fatal(
      "CLOUDSQL_CONNECTION_NAME is set, but the Cloud SQL connector is not part of this build; "
      "unset it to connect over TCP with DB_HOST and DB_PORT");
}

}  // namespace velkan::db
