/*
 * Lends MySQL connections out as leases and takes them back. Take reuses an idle connection or
 * opens a new one; a Lease ends in Put, which keeps or closes the connection, or in Drop, which
 * closes it. One mutex guards the idle list, the limits and the counters, and open_ counts idle,
 * leased and still connecting ones, so a path that closes a connection must lower it exactly once.
 * The setters, Take and Put collect connections to close in a vector declared before the lock, so
 * that they are destroyed after the mutex is released.
 */
#include "db/pool.h"

#include <algorithm>

namespace velkan::db {

Result<std::shared_ptr<Pool>> Pool::Open(std::string_view dsn) {
  auto [parsed, err] = ParseDsn(dsn);
  if (err) return {nullptr, err};
  return {std::make_shared<Pool>(std::move(parsed)), Error()};
}

Pool::Pool(Dsn dsn) : dsn_(std::move(dsn)) {}

Pool::~Pool() = default;

void Pool::SetMaxIdleConns(int n) {
  std::vector<std::unique_ptr<Conn>> doomed;
  std::lock_guard<std::mutex> lock(mu_);
  max_idle_ = std::max(n, 0);
  ShrinkIdleLocked(doomed);
}

void Pool::SetMaxOpenConns(int n) {
  std::vector<std::unique_ptr<Conn>> doomed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    max_open_ = std::max(n, 0);
    ShrinkIdleLocked(doomed);
  }
  // A higher limit may make room for several waiters at once, so all of them check again. Leased
  // connections above a lower limit are not closed; Take just waits until the count has fallen.
  freed_.notify_all();
}

void Pool::ShrinkIdleLocked(std::vector<std::unique_ptr<Conn>>& doomed) {
  // The reduced value is stored: an idle limit of 10 under an open limit of 5 becomes 5 and stays
  // 5 if the open limit is raised later.
  if (max_open_ > 0) max_idle_ = std::min(max_idle_, max_open_);
  while (static_cast<int>(idle_.size()) > max_idle_) {
    doomed.push_back(std::move(idle_.back().conn));
    idle_.pop_back();
    --open_;
  }
}

void Pool::SetConnMaxLifetime(std::chrono::nanoseconds d) {
  std::vector<std::unique_ptr<Conn>> doomed;
  std::lock_guard<std::mutex> lock(mu_);
  max_lifetime_ = std::max(d, std::chrono::nanoseconds(0));
  SweepLocked(Clock::now(), doomed);
}

bool Pool::Expired(Clock::time_point created, Clock::time_point now) const {
  return max_lifetime_.count() > 0 && now - created >= max_lifetime_;
}

void Pool::SweepLocked(Clock::time_point now, std::vector<std::unique_ptr<Conn>>& doomed) {
  auto expired = [&](const Idle& i) { return Expired(i.created, now); };
  for (auto& i : idle_) {
    if (expired(i)) doomed.push_back(std::move(i.conn));
  }
  size_t before = idle_.size();
  // The loop above left a null pointer in each expired entry, and that is what marks it for
  // removal here.
  idle_.erase(std::remove_if(idle_.begin(), idle_.end(), [](const Idle& i) { return !i.conn; }),
              idle_.end());
  int closed = static_cast<int>(before - idle_.size());
  open_ -= closed;
  closed_expired_ += closed;
}

Result<Pool::Lease> Pool::Take() {
  // Connections to close go out of scope after the lock is released.
  std::vector<std::unique_ptr<Conn>> doomed;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    SweepLocked(Clock::now(), doomed);
    while (!idle_.empty()) {
      // The connection given back last is taken first. It stays counted in open_, since it only
      // changes from idle to leased.
      Idle i = std::move(idle_.back());
      idle_.pop_back();
      if (i.conn->Alive()) return {Lease(this, std::move(i.conn), i.created), Error()};
      doomed.push_back(std::move(i.conn));
      --open_;
    }
    if (max_open_ <= 0 || open_ < max_open_) break;
    // The wait releases the mutex, so on waking everything is checked afresh: another caller may
    // have taken the connection or the place.
    freed_.wait(lock);
  }
  ++open_;  // reserve the place while connecting without the lock
  lock.unlock();
  // Taken before connecting, so the time spent on the connection's setup counts towards its
  // lifetime.
  Clock::time_point created = Clock::now();
  auto [conn, err] = Conn::Open(dsn_);
  if (err) {
    lock.lock();
    --open_;
    lock.unlock();
    // The reserved place is free again; without this call a waiter could sleep on although there
    // is room.
    freed_.notify_one();
    return {Lease(), err};
  }
  return {Lease(this, std::move(conn), created), Error()};
}

void Pool::Put(std::unique_ptr<Conn> conn, Clock::time_point created) {
  std::vector<std::unique_ptr<Conn>> doomed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    Clock::time_point now = Clock::now();
    SweepLocked(now, doomed);
    bool expired = Expired(created, now);
    // A connection is kept only if it is within its lifetime, still usable and below the idle
    // limit.
    if (expired || !conn->usable() || static_cast<int>(idle_.size()) >= max_idle_) {
      doomed.push_back(std::move(conn));
      --open_;
      if (expired) ++closed_expired_;
    } else {
      idle_.push_back({std::move(conn), created});
    }
  }
  freed_.notify_one();
}

void Pool::Drop(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    --open_;
  }
  conn.reset();
  freed_.notify_one();
}

Pool::Stats Pool::stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {open_, static_cast<int>(idle_.size()), closed_expired_};
}

Error Pool::Ping() {
  auto [lease, err] = Take();
  if (err) return err;
  return lease->Ping();
}

Result<ExecResult> Pool::Exec(std::string_view sql, std::span<const Value> args) {
  auto [lease, err] = Take();
  if (err) return {{}, err};
  return lease->Exec(sql, args);
}

Result<Rows> Pool::Query(std::string_view sql, std::span<const Value> args) {
  auto [lease, err] = Take();
  if (err) return {{}, err};
  // A Lease can only be moved; sharing it lets the callback own it and be copied. If the query
  // fails, the last reference goes here and the connection returns to the pool.
  auto held = std::make_shared<Lease>(std::move(lease));
  auto [rows, qerr] = (*held)->Query(sql, args);
  if (qerr) return {{}, qerr};
  rows.OnDone([held] { held->Release(); });
  return {std::move(rows), Error()};
}

// ---- Lease ----

Pool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), conn_(std::move(other.conn_)), created_(other.created_) {
  other.pool_ = nullptr;
}

Pool::Lease& Pool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back to its pool before the new one takes its place.
    Release();
    pool_ = other.pool_;
    conn_ = std::move(other.conn_);
    created_ = other.created_;
    other.pool_ = nullptr;
  }
  return *this;
}

Pool::Lease::~Lease() { Release(); }

void Pool::Lease::Discard() {
  if (pool_ && conn_) pool_->Drop(std::move(conn_));
  pool_ = nullptr;
}

void Pool::Lease::Release() {
  if (pool_ && conn_) pool_->Put(std::move(conn_), created_);
  // Clearing the pool makes a second call do nothing, so the destructor can follow an explicit
  // Release or Discard.
  pool_ = nullptr;
}

}  // namespace velkan::db
