// Pool keeps MySQL connections to one server for reuse, within limits: at
// most `max_idle` kept idle, at most `max_open` open at once (a caller then
// waits for one to come back), and a maximum lifetime after which a
// connection is closed, whether it is being given back or taken. An idle
// connection is checked for life before it is handed out. Thread-safe.
//
// There is no background work: expired idle connections are closed as a
// side effect of the next Take or give-back.
#ifndef VELKAN_DB_POOL_H_
#define VELKAN_DB_POOL_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/dsn.h"
#include "db/stmt.h"

namespace velkan::db {

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads the connection string; connects nothing yet.
  static Result<std::shared_ptr<Pool>> Open(std::string_view dsn);
  explicit Pool(Dsn dsn);
  // Closes the idle connections; every Lease must be gone by then.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // n <= 0 keeps no idle connection; never more than the open limit.
  // The default is 2.
  void SetMaxIdleConns(int n);
  // n <= 0 means no limit (the default).
  void SetMaxOpenConns(int n);
  // d <= 0 means no limit (the default).
  void SetConnMaxLifetime(std::chrono::nanoseconds d);

  // One connection taken from the pool; given back when destroyed.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    Conn* operator->() const { return conn_.get(); }
    Conn& operator*() const { return *conn_; }
    // Closes the connection instead of giving it back: for one left in a
    // state the next user must not inherit, such as an open transaction.
    void Discard();

   private:
    friend class Pool;
    Lease(Pool* pool, std::unique_ptr<Conn> conn, Clock::time_point created)
        : pool_(pool), conn_(std::move(conn)), created_(created) {}
    void Release();
    Pool* pool_ = nullptr;
    std::unique_ptr<Conn> conn_;
    Clock::time_point created_;
  };

  // An idle connection that is alive and not expired, or a new one.
  // Blocks while the open limit is reached.
  Result<Lease> Take();

  // Takes a connection, exchanges one round trip, gives it back.
  Error Ping();
  // Runs one statement on a connection of its own (see Conn::Exec).
  Result<ExecResult> Exec(std::string_view sql, std::span<const Value> args = {});
  // Runs a query; the connection goes back when the rows are finished.
  Result<Rows> Query(std::string_view sql, std::span<const Value> args = {});

  struct Stats {
    int open = 0;  // connections open, idle or in use
    int idle = 0;
    int64_t closed_expired = 0;  // closed because their lifetime was over
  };
  Stats stats() const;

 private:
  struct Idle {
    std::unique_ptr<Conn> conn;
    Clock::time_point created;
  };

  bool Expired(Clock::time_point created, Clock::time_point now) const;
  // Moves the expired idle connections into `doomed`. Requires mu_.
  void SweepLocked(Clock::time_point now, std::vector<std::unique_ptr<Conn>>& doomed);
  // Applies the idle limit. Requires mu_.
  void ShrinkIdleLocked(std::vector<std::unique_ptr<Conn>>& doomed);
  void Put(std::unique_ptr<Conn> conn, Clock::time_point created);
  void Drop(std::unique_ptr<Conn> conn);

  const Dsn dsn_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::vector<Idle> idle_;
  int open_ = 0;
  int max_idle_ = 2;
  int max_open_ = 0;
  std::chrono::nanoseconds max_lifetime_{0};
  int64_t closed_expired_ = 0;
};

}  // namespace velkan::db

#endif  // VELKAN_DB_POOL_H_
