/*
 * Runs Pool against a test server and checks when a connection is kept, reused, closed or waited
 * for. The tests set limits on a fresh pool, take leases or run queries, and then read stats() to
 * see how many connections are open, idle or closed as expired. A connection counts as open while
 * it is leased or idle. A lease gives its connection back when it is destroyed or assigned over,
 * so scopes and the order of statements matter in these tests.
 */
#include "db/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "db/test_dsn.h"
#include "support/free_port.h"
#include "support/test_db.h"

namespace velkan::db {
namespace {

using std::chrono::nanoseconds;

// Opening a pool makes no connection yet: FailedConnectFreesItsPlace opens one for a port where
// nothing listens and sees the error only in Take(). An EXPECT is used because the ASSERT macros
// work only in functions that return void.
std::shared_ptr<Pool> MustOpen(const std::string& text) {
  auto [pool, err] = Pool::Open(text);
  EXPECT_FALSE(err) << err.message();
  return pool;
}

// Returns the server's id for the connection that ran the query, so equal ids from two calls mean
// that the connection was reused. The second Next() reads the result to its end.
int64_t ConnectionId(Pool& pool) {
  auto [rows, err] = pool.Query("SELECT CONNECTION_ID()");
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(rows.Next());
  int64_t id = *rows.Values()[0].int64();
  EXPECT_FALSE(rows.Next());
  return id;
}

TEST(PoolTest, ExpiredConnectionsAreClosedOnReturn) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  pool->SetMaxIdleConns(50);
  pool->SetMaxOpenConns(50);
  // 1800 ns is far shorter than a round trip to the server, so a connection has expired by the
  // time it comes back and is closed, although the idle limit of 50 would let it stay.
  pool->SetConnMaxLifetime(nanoseconds(1800));
  int64_t first = ConnectionId(*pool);
  EXPECT_EQ(pool->stats().open, 0);
  EXPECT_FALSE(pool->Ping());
  int64_t second = ConnectionId(*pool);
  EXPECT_NE(first, second);
  Pool::Stats s = pool->stats();
  EXPECT_EQ(s.open, 0);
  EXPECT_EQ(s.idle, 0);
  // One closing for each use: the first query, the ping and the second query.
  EXPECT_EQ(s.closed_expired, 3);
}

TEST(PoolTest, ExpiredIdleConnectionIsClosedOnTake) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  int64_t first = ConnectionId(*pool);
  EXPECT_EQ(pool->stats().idle, 1);
  EXPECT_EQ(ConnectionId(*pool), first);  // no lifetime: reused
  // The lifetime also applies to the connection that is already idle. After 60 ms it is past its
  // 50 ms, so Take() must close it and open another, which leaves one counted as expired and one
  // as open.
  pool->SetConnMaxLifetime(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  auto [lease, err] = pool->Take();
  ASSERT_FALSE(err);
  EXPECT_EQ(pool->stats().closed_expired, 1);
  EXPECT_EQ(pool->stats().open, 1);
}

TEST(PoolTest, DeadIdleConnectionIsNotHandedOut) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  int64_t first = ConnectionId(*pool);
  testing::AdminConnection admin(env);
  // The server ends the connection while the pool still holds it as idle. The next use has to
  // notice this, drop it from the count and connect again, so the id changes and open stays at 1.
  admin.Exec("KILL " + std::to_string(first));
  int64_t second = ConnectionId(*pool);
  EXPECT_NE(second, first);
  EXPECT_EQ(pool->stats().open, 1);
}

// A connection left inside a transaction is closed, not handed to the next
// user, and its place is free again.
TEST(PoolTest, DiscardedConnectionIsClosedNotReused) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  pool->SetMaxOpenConns(1);
  int64_t first = ConnectionId(*pool);
  {
    auto [lease, err] = pool->Take();
    ASSERT_FALSE(err);
    ASSERT_FALSE(lease->Exec("START TRANSACTION").err);
    lease.Discard();
    // Read while the lease object still exists, so the count must fall in Discard() itself and not
    // in the destructor of the lease.
    Pool::Stats s = pool->stats();
    EXPECT_EQ(s.open, 0);
    EXPECT_EQ(s.idle, 0);
  }
  EXPECT_NE(ConnectionId(*pool), first);
}

TEST(PoolTest, IdleLimit) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  pool->SetMaxIdleConns(1);
  {
    // Three leases held together force three connections, as none is free for reuse. When the
    // vector goes out of scope all three come back: one fills the single idle place and the other
    // two are closed.
    std::vector<Pool::Lease> leases;
    for (int i = 0; i < 3; ++i) {
      auto [lease, err] = pool->Take();
      ASSERT_FALSE(err) << err.message();
      leases.push_back(std::move(lease));
    }
    EXPECT_EQ(pool->stats().open, 3);
  }
  EXPECT_EQ(pool->stats().open, 1);
  EXPECT_EQ(pool->stats().idle, 1);
}

TEST(PoolTest, CallerWaitsWhileTheOpenLimitIsReached) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  pool->SetMaxOpenConns(2);
  auto [a, aerr] = pool->Take();
  auto [b, berr] = pool->Take();
  ASSERT_FALSE(aerr || berr);
  auto third = std::async(std::launch::async, [&] { return pool->Take(); });
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(pool->stats().open, 2);
  // Assigning an empty lease drops the one held in a, and its connection goes to the waiting
  // thread. Since b keeps its own, open remains 2.
  a = Pool::Lease();  // give one back
  ASSERT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto c = third.get();
  EXPECT_FALSE(c.err);
  EXPECT_FALSE(c.value->Ping());
  EXPECT_EQ(pool->stats().open, 2);
}

TEST(PoolTest, OpenLimitHoldsUnderContention) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  auto pool = MustOpen(TestDsn(env, ""));
  pool->SetMaxOpenConns(3);
  pool->SetConnMaxLifetime(nanoseconds(1800));  // every use opens a new connection
  std::atomic<int> in_use{0}, most{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto [lease, err] = pool->Take();
        if (err) {
          ++failures;
          continue;
        }
        // Counted up after Take() and down before the lease is destroyed, so in_use is never above
        // the number of leases really held. Counting down later could include a lease that had
        // already been given back and break the check against 3.
        int now = ++in_use;
        int seen = most.load();
        // Raises most to now unless it is already that high. A failed exchange loads the current
        // value into seen, so the loop ends when this thread has stored its number or another has
        // stored one at least as large.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (lease->Exec("DO SLEEP(0.002)").err) ++failures;
        --in_use;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(most.load(), 3);
  // At least two leases must have overlapped, or the upper limit would have been tested by
  // nothing.
  EXPECT_GE(most.load(), 2);
  EXPECT_EQ(pool->stats().open, 0);
}

// A failed connect gives its place back: with one place, a second attempt
// fails again instead of waiting forever.
TEST(PoolTest, FailedConnectFreesItsPlace) {
  auto env = VELKAN_REQUIRE_TEST_DB();
  // Nothing listens on the unused port, so the attempt fails before the password x plays a part.
  auto pool =
      MustOpen(env.user + ":x@tcp(127.0.0.1:" + std::to_string(testing::UnusedPort()) + ")/");
  pool->SetMaxOpenConns(1);
  for (int i = 0; i < 2; ++i) {
    auto [lease, err] = pool->Take();
    EXPECT_TRUE(err);
    EXPECT_NE(err.message().find("Can't connect"), std::string::npos) << err.message();
  }
  EXPECT_EQ(pool->stats().open, 0);
}

}  // namespace
}  // namespace velkan::db
