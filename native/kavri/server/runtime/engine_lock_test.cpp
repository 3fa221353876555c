/*
 * Exercises the first-come, first-served lock with blocking threads and coroutines claiming it
 * side by side. Most cases take the lock first, let claims pile up behind it, check the queue
 * length, and then release and compare what was recorded. The log or counter usually lives inside
 * the locked value, so its entries show the order of holding, not the order of starting. The later
 * cases end a claim early, by stopping its task or destroying its executor, and check that the
 * lock still reaches the next claimant or becomes free.
 */
#include "kavri/server/runtime/engine_lock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kavri/support/async/task_async.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"

namespace kavri::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Polls, because a thread blocked in the lock cannot announce that it has queued. The current
// holder is not counted, only the claims behind it.
void wait_until_queued(const Locked<Log>& locked, std::size_t n) {
  while (locked.waiting() < n) std::this_thread::sleep_for(1ms);
}

TEST(FifoLock, CoroutinesAndBlockingCallersAreServedInArrivalOrder) {
  Locked<Log> log;
  asio::io_context io;
  // Keeps io.run() from returning before the first coroutine is spawned, when the context has no
  // work yet.
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });

  std::vector<std::thread> blocking;
  log.with([&](Log&) {  // held while the others queue up behind it
    for (int i = 0; i < 6; ++i) {
      const std::string name = (i % 2 ? "thread " : "coroutine ") + std::to_string(i);
      if (i % 2) {
        blocking.emplace_back([&log, name] { log.with([&](Log& l) { l.push_back(name); }); });
      } else {
        // The name is captured by value because the loop's string is gone before the coroutine
        // gets the lock.
        asio::co_spawn(io, [&log, name]() -> asio::awaitable<void> {
          // Suspends inside the lock: the next claim must still wait for the release.
          auto body = [&](Log& l) -> asio::awaitable<void> {
            asio::steady_timer pause(co_await asio::this_coro::executor, 2ms);
            co_await pause.async_wait(asio::use_awaitable);
            l.push_back(name);
          };
          // co_with only builds a lazy awaitable; the claim is made when it is awaited on the next
          // line.
          auto locked = log.co_with(std::move(body));
          co_await std::move(locked);
        }, asio::detached);
      }
      // Fixes the arrival order: claim i must be queued before claim i + 1 starts. At i = 2 this
      // waits for three waiters; without it, threads and coroutines would race for their places.
      wait_until_queued(log, static_cast<std::size_t>(i + 1));
    }
  });
  // Thread 5 is last in the queue, so once it has joined, each coroutine body has already written
  // its entry. Only then may the work guard go and let the runner finish.
  for (auto& t : blocking) t.join();
  work.reset();
  runner.join();
  EXPECT_EQ(log.with([](Log& l) { return l; }),
            (Log{"coroutine 0", "thread 1", "coroutine 2", "thread 3", "coroutine 4", "thread 5"}));
}

TEST(FifoLock, OneHolderAtATimeUnderMixedContention) {
  struct Counter {
    int holders = 0;  // plain ints: only the lock keeps them consistent
    int overlaps = 0;
    int total = 0;
  };
  Locked<Counter> counter;
  // Inside the lock holders goes 0, 1, 0. A second entrant before the decrement would see 2 and be
  // counted as an overlap.
  auto enter = [](Counter& c) {
    if (++c.holders != 1) ++c.overlaps;
    ++c.total;
    --c.holders;
  };
  constexpr int kThreads = 4, kCoroutines = 64, kEach = 500;
  asio::thread_pool pool(4);
  for (int i = 0; i < kCoroutines; ++i)
    asio::co_spawn(pool, [&]() -> asio::awaitable<void> {
      for (int n = 0; n < kEach; ++n) {
        auto locked = counter.co_with(enter);
        co_await std::move(locked);
      }
    }, asio::detached);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int n = 0; n < kEach; ++n) counter.with(enter);
    });
  for (auto& t : threads) t.join();
  // Waits for the spawned coroutines to finish; reading the counter earlier would miss entries.
  // The expected total is (4 + 64) * 500 = 34000.
  pool.join();
  const Counter end = counter.with([](Counter& c) { return c; });
  EXPECT_EQ(end.overlaps, 0);
  EXPECT_EQ(end.total, (kThreads + kCoroutines) * kEach);
}

TEST(FifoLock, AWithdrawnClaimDoesNotHoldUpTheOthers) {
  // Withdraws the first, the middle and the last claim in turn, since each leaves a different gap
  // in the queue.
  for (int stopped = 0; stopped < 3; ++stopped) {
    asio::io_context io;
    Locked<Log> log;
    Log withdrawn;  // only touched on this thread, which runs `io`
    std::vector<support::async::TaskHandle> tasks;
    log.with([&](Log&) {
      for (int i = 0; i < 3; ++i) {
        const std::string name = "c" + std::to_string(i);
        tasks.push_back(support::async::TaskHandle::spawn(io.get_executor(), [&, name]() -> asio::awaitable<void> {
          auto locked = log.co_with([&](Log& l) { l.push_back(name); });
          try {
            co_await std::move(locked);
          } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), asio::error::operation_aborted);
            withdrawn.push_back(name);
          }
        }));
      }
      // Runs the ready handlers without blocking, which brings all three coroutines to their wait
      // while this thread holds the lock.
      io.poll();
      ASSERT_EQ(log.waiting(), 3u);
      tasks[stopped].stop();
      // Delivers the abort while the lock is still held, so a withdrawal must not depend on a
      // release.
      io.poll();
      EXPECT_EQ(withdrawn, Log{"c" + std::to_string(stopped)});
      EXPECT_EQ(log.waiting(), 2u);
    });
    io.run();
    Log expected{"c0", "c1", "c2"};
    // With stopped = 1 the survivors are c0 and c2, still in their original order.
    expected.erase(expected.begin() + stopped);
    EXPECT_EQ(log.with([](Log& l) { return l; }), expected) << "stopped " << stopped;
  }
}

TEST(FifoLock, AClaimCancelledAfterItsGrantReleasesTheLockAtItsNextWait) {
  asio::io_context io;
  FifoLock lock;
  Log order;
  asio::cancellation_signal cancel;
  lock.lock();
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto held = co_await co_lock(lock);
    order.push_back("first holds");
    // A timer that does not expire, so only the cancellation can end the wait on it.
    asio::steady_timer never(io, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);  // throws: the task was cancelled meanwhile
    order.push_back("not reached");
  }, asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto held = co_await co_lock(lock);
    order.push_back("second holds");
  }, asio::detached);
  io.poll();
  ASSERT_EQ(lock.waiting(), 2u);
  lock.unlock();  // granted to the first, whose resumption is still queued on the executor
  // Arrives after the grant, so co_lock still succeeds and "first holds" is logged. The next wait
  // throws, and unwinding destroys held, which passes the lock to the second coroutine.
  cancel.emit(asio::cancellation_type::terminal);
  io.run();
  EXPECT_EQ(order, (Log{"first holds", "second holds"}));
  EXPECT_TRUE(lock.try_lock());
}

TEST(FifoLock, AGrantDroppedWithItsExecutorPassesTheLockOn) {
  FifoLock lock;
  bool resumed = false;
  {
    // The context lives in an inner scope so that it is destroyed before the lock its pending
    // grant refers to.
    asio::io_context io;
    lock.lock();
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      auto held = co_await co_lock(lock);
      resumed = true;
    }, asio::detached);
    io.poll();
    lock.unlock();  // the grant now waits on an executor that never runs again
  }
  EXPECT_FALSE(resumed);
  // Succeeds only if destroying the undelivered grant gave the lock back; resumed shows that the
  // coroutine body did not continue.
  EXPECT_TRUE(lock.try_lock());
}

}  // namespace
}  // namespace kavri::server
