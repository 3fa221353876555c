/*
 * Drives the notifier, the queue, the task handle and the blocking-job helpers with coroutines on
 * Boost.Asio contexts. Most tests run the context on the test's own thread, which fixes the
 * interleaving: poll() takes every coroutine to the point where it has to wait, the test then
 * notifies, receives or stops, and run() carries on until no work is left. Results are collected
 * in locals that the coroutines capture by reference, so they have to outlive the run. The closing
 * test wraps the executor itself to hold a pool thread at the moment it hands back a result.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/notifier.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace {

namespace asio = boost::asio;
using kavri::support::async::AsyncNotifier;
using kavri::support::async::AsyncQueue;
using kavri::support::async::TaskHandle;
using kavri::support::async::async_wait_changed;

TEST(AsyncNotifier, WaitEndsOnNotifyAndAtOnceWhenAlreadyChanged) {
  asio::io_context io;
  AsyncNotifier notifier;
  std::vector<std::uint64_t> seen;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    // The wait names the version last seen and ends when the current one differs. A new notifier
    // is at 0, so this one suspends.
    seen.push_back(co_await async_wait_changed(notifier, 0));
    seen.push_back(co_await async_wait_changed(notifier, 0));  // already different: no wait
  }, asio::detached);
  // poll() runs what is ready and returns without blocking, so an empty list proves that the first
  // wait is really suspended.
  io.poll();
  EXPECT_TRUE(seen.empty());
  notifier.notify();
  io.run();
  // One notification moves the version from 0 to 1. Both waits return the version they found, not
  // the one they were given.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 1}));
}

TEST(AsyncNotifier, StoppingTheTaskEndsItsWait) {
  asio::io_context io;
  AsyncNotifier notifier;
  bool aborted = false;
  auto task = TaskHandle::spawn(io.get_executor(), [&]() -> asio::awaitable<void> {
    try {
      // Passing the current version guarantees a suspension, so the stop below meets a task that
      // is waiting.
      co_await async_wait_changed(notifier, notifier.version());
    } catch (const boost::system::system_error& e) {
      // A stop reaches the coroutine as an exception from the pending wait, which gives it the
      // chance to unwind.
      aborted = e.code() == asio::error::operation_aborted;
    }
  });
  io.poll();
  EXPECT_FALSE(task.finished());
  task.stop();
  io.run();
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(task.finished());
  notifier.notify();  // nobody waits any more
}

// A task waiting on a notifier that it owns itself (a stream holding its channel) is freed with the context
// it waits on; its wait on another context's notifier stays, and that one still wakes it.
TEST(AsyncNotifier, AContextThatEndsFreesTheTasksWaitingOnIt) {
  struct Channel {
    AsyncNotifier changed;
  };
  // Watches the channel without keeping it alive.
  std::weak_ptr<Channel> gone;
  {
    asio::io_context io;
    auto channel = std::make_shared<Channel>();
    gone = channel;
    // The only strong reference moves into the coroutine, so the notifier lives exactly as long as
    // the suspended task that waits on it. Unless the ending context destroys that task, the two
    // would keep each other alive.
    asio::co_spawn(io, [channel = std::move(channel)]() -> asio::awaitable<void> {
      co_await async_wait_changed(channel->changed, channel->changed.version());
    }, asio::detached);
    io.poll();
    EXPECT_FALSE(gone.expired());
  }
  EXPECT_TRUE(gone.expired());

  AsyncNotifier shared;
  asio::io_context staying;
  bool woken = false;
  {
    asio::io_context ending;
    // Two waiters on one notifier, each suspended on its own context. Only the second sets the
    // flag, so a true flag cannot come from the context that is destroyed.
    for (asio::io_context* io : {&ending, &staying})
      asio::co_spawn(*io, [&shared, &woken, io, &staying]() -> asio::awaitable<void> {
        co_await async_wait_changed(shared, 0);
        if (io == &staying) woken = true;
      }, asio::detached);
    ending.poll();
    staying.poll();
  }
  // By now one registered waiter has lost its context; the notification has to pass it by and
  // still reach the other.
  shared.notify();
  staying.run();
  EXPECT_TRUE(woken);
}

TEST(AsyncNotifier, NotifyHereResumesAWaiterOnTheCallersStrandAtOnceAndPostsAnyOther) {
  asio::io_context io;
  auto here = asio::make_strand(io);
  auto elsewhere = asio::make_strand(io);
  AsyncNotifier notifier;
  std::vector<std::string> log;
  auto wait_on = [&](auto strand, std::string name) {
    asio::co_spawn(strand, [&, name]() -> asio::awaitable<void> {
      // Waiting on the current version lets the helper be used again after the first notification.
      // A fixed 0 would return at once in the second round.
      co_await async_wait_changed(notifier, notifier.version());
      log.push_back(name);
    }, asio::detached);
  };
  wait_on(here, "same strand");
  wait_on(elsewhere, "other strand");
  io.poll();
  // Posting puts the notification on the first waiter's strand. That waiter therefore resumes
  // inside notify_here(), before "notified" is logged, while the other one is queued for its own
  // strand.
  asio::post(here, [&] {
    notifier.notify_here();
    log.push_back("notified");
  });
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"same strand", "notified", "other strand"}));

  // From outside any strand it is a plain notify: every waiter runs later, on its own strand.
  io.restart();
  log.clear();
  wait_on(here, "same strand");
  io.poll();
  notifier.notify_here();
  log.push_back("notified");
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"notified", "same strand"}));
}

TEST(AsyncQueue, AnItemSentOnTheReceiversStrandIsTakenBeforeTheSendReturns) {
  asio::io_context io;
  auto strand = asio::make_strand(io);
  // Room for four values, so neither of the two sends has to wait for space and the order in the
  // log comes from the hand-over alone.
  auto [sender, receiver] = AsyncQueue<int>::create(4);
  std::vector<std::string> log;
  asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
    while (auto value = co_await receiver.recv()) log.push_back("took " + std::to_string(*value));
    log.push_back("closed");
  }, asio::detached);
  // Parks the receiver in recv() before anything is sent; only a receiver that is already waiting
  // can be resumed within the send.
  io.poll();
  // The coroutine owns the only sender. When it ends, the queue closes, the receiver gets an empty
  // value and logs "closed".
  asio::co_spawn(strand, [&, s = std::move(sender)]() mutable -> asio::awaitable<void> {
    for (int i = 1; i <= 2; ++i) {
      EXPECT_TRUE(co_await s.send(i));
      log.push_back("sent " + std::to_string(i));
    }
  }, asio::detached);
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"took 1", "sent 1", "took 2", "sent 2", "closed"}));
}

TEST(AsyncQueue, KeepsOrderWaitsForRoomAndClosesWithTheLastSender) {
  asio::io_context io;
  // Ten values through two places force the sender to wait repeatedly, so the test covers order
  // across suspensions as well as the closing.
  auto [sender, receiver] = AsyncQueue<int>::create(2);
  std::vector<int> got;
  asio::co_spawn(io, [&, s = std::move(sender)]() mutable -> asio::awaitable<void> {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(co_await s.send(i));
  }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    while (auto value = co_await receiver.recv()) got.push_back(*value);
  }, asio::detached);
  io.run();
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(AsyncQueue, AByteBudgetHoldsSendsBackAndAlwaysLetsOneValueIntoAnEmptyQueue) {
  // Ten places, a budget of 8 and the string length as cost. The count limit is not reached here,
  // so each refusal comes from the budget.
  auto [sender, receiver] = AsyncQueue<std::string>::create(
      10, 8, [](const std::string& value) { return value.size(); });
  EXPECT_TRUE(sender.try_send("abcde"));
  EXPECT_TRUE(sender.try_send("fgh"));        // 8 bytes: at the budget
  EXPECT_FALSE(sender.try_send("i"));         // past it
  EXPECT_EQ(receiver.try_recv(), "abcde");
  // Taking the five bytes of "abcde" leaves the three of "fgh"; five more make exactly 8, which
  // still fits.
  EXPECT_TRUE(sender.try_send("ijklm"));
  EXPECT_EQ(receiver.try_recv(), "fgh");
  EXPECT_EQ(receiver.try_recv(), "ijklm");
  // Without this exception a value above the budget could not enter at any time, and its sender
  // would wait for ever.
  EXPECT_TRUE(sender.try_send(std::string(100, 'x')));  // larger than the budget, into an empty queue
  EXPECT_FALSE(sender.try_send("y"));
  // A waiting send goes in once enough has been taken.
  asio::io_context io;
  std::vector<std::string> log;
  asio::co_spawn(io, [&, s = std::move(sender)]() mutable -> asio::awaitable<void> {
    EXPECT_TRUE(co_await s.send("y"));
    log.push_back("sent");
  }, asio::detached);
  // The send suspends because the 100 bytes already exceed the budget. It completes after the next
  // receive empties the queue.
  io.poll();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(receiver.try_recv(), std::string(100, 'x'));
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"sent"}));
  EXPECT_EQ(receiver.try_recv(), "y");
}

TEST(AsyncQueue, SendFailsOnceTheReceiverStopped) {
  asio::io_context io;
  auto [sender, receiver] = AsyncQueue<int>::create(1);
  std::vector<bool> results;
  asio::co_spawn(io, [&, s = std::move(sender)]() mutable -> asio::awaitable<void> {
    results.push_back(co_await s.send(1));
    results.push_back(co_await s.send(2));  // full: waits until the receiver stops
  }, asio::detached);
  io.poll();
  // The first value fills the single place and is not taken, so the second send is suspended here.
  // The stop has to wake it with false; otherwise it would stay pending.
  receiver.stop();
  io.run();
  EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

TEST(AsyncQueue, ManyThreadsSendEverythingExactlyOnce) {
  asio::thread_pool pool(8);
  auto [sender, receiver] = AsyncQueue<int>::create(16);
  // The 16000 values are far more than the 16 places, so senders on several threads compete for
  // room throughout.
  constexpr int kSenders = 8, kEach = 2000;
  for (int t = 0; t < kSenders; ++t) {
    asio::co_spawn(asio::make_strand(pool), [t, s = sender]() mutable -> asio::awaitable<void> {
      // Each value carries its sender: with 2000 per sender, 10003 is value 3 of sender 5, and
      // dividing by kEach gives the 5 back.
      for (int i = 0; i < kEach; ++i) co_await s.send(t * kEach + i);
    }, asio::detached);
  }
  // The coroutines hold copies. Dropping the test's own sender lets the queue close with the last
  // of them; otherwise the receiver would wait for more and done.get() would not return.
  sender.reset();
  // A single coroutine receives, so its two vectors need no lock. The future brings the counts to
  // the test's thread.
  auto done = asio::co_spawn(asio::make_strand(pool), [&]() -> asio::awaitable<std::vector<int>> {
    // Starts at -1 so that the very first value, 0, counts as larger.
    std::vector<int> last(kSenders, -1);
    std::vector<int> count(kSenders, 0);
    while (auto v = co_await receiver.recv()) {
      const int t = *v / kEach;
      // Strict growth also rules out a duplicate, and together with a count of 2000 for each
      // sender it proves that nothing was lost.
      EXPECT_GT(*v, last[t]);  // each sender's values stay in order
      last[t] = *v;
      ++count[t];
    }
    co_return count;
  }, asio::use_future);
  const auto counts = done.get();
  pool.join();
  for (int c : counts) EXPECT_EQ(c, kEach);
}

TEST(TaskHandle, StopBeforeTheNextSendQueuesNothing) {
  asio::io_context io;
  auto [sender, receiver] = AsyncQueue<int>::create(8);
  // With the largest possible time the timer does not expire within the test, so only a stop can
  // end the wait on it.
  asio::steady_timer gate(io, asio::steady_timer::time_point::max());
  auto task = TaskHandle::spawn(io.get_executor(), [&, s = sender]() mutable -> asio::awaitable<void> {
    co_await s.send(1);
    co_await gate.async_wait(asio::use_awaitable);
    co_await s.send(2);
  });
  sender.reset();
  io.poll();
  // The first value is queued and the task waits at the gate. The stop ends it there, so the
  // second send is not reached.
  task.stop();
  io.run();
  EXPECT_EQ(receiver.try_recv(), 1);
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
  // The value sent before the stop stays readable. The queue counts as finished only now, with the
  // senders gone and the last value taken.
  EXPECT_TRUE(receiver.finished());
}

}  // namespace

namespace {

// The job owns a heap string and is moved into the call. The 1000 characters plus the added one
// give 1001, which shows that both the capture and the result survive the change of thread.
TEST(RunBlocking, JobsOwningMemoryRunOnThePoolAndReturnTheirResult) {
  boost::asio::io_context io;
  std::string got;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    std::string owned(1000, 'x');  // a capture that owns heap memory
    auto job = [owned]() { return owned + "!"; };
    got = co_await kavri::support::async::run_blocking(std::move(job));
  }, boost::asio::detached);
  io.run();
  EXPECT_EQ(got.size(), 1001u);
}

}  // namespace

namespace {

TEST(RunBlocking, AJobsExceptionIsRethrownInTheCaller) {
  boost::asio::io_context io;
  std::vector<std::string> caught;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    try {
      // A job with a result and one without are both tried, as there is no value to carry back in
      // the second case but the exception still has to arrive.
      co_await kavri::support::async::run_blocking([]() -> int { throw std::runtime_error("no value"); });
    } catch (const std::runtime_error& e) {
      caught.push_back(e.what());
    }
    try {
      co_await kavri::support::async::run_blocking([] { throw std::runtime_error("no effect"); });
    } catch (const std::runtime_error& e) {
      caught.push_back(e.what());
    }
  }, boost::asio::detached);
  io.run();
  EXPECT_EQ(caught, (std::vector<std::string>{"no value", "no effect"}));
}

TEST(RunBlocking, AStoppedCallerLetsTheJobFinishAndStopsAfterwards) {
  boost::asio::io_context io;
  // Atomic because the pool thread writes it. The job refers to this local, so it has to be done
  // before the test returns.
  std::atomic<bool> job_done{false};
  auto task = kavri::support::async::TaskHandle::spawn(io.get_executor(), [&]() -> boost::asio::awaitable<void> {
    auto job = [&job_done]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      job_done = true;
      return 1;
    };
    co_await kavri::support::async::run_blocking(std::move(job));
  });
  // Lets the task start its job and suspend, so the stop arrives while the result is still
  // pending.
  io.poll();
  task.stop();
  // Returns only after the sleeping job has finished: stopping the waiting coroutine does not
  // abandon a job whose captures may still be in use.
  io.run();
  EXPECT_TRUE(job_done);
  EXPECT_TRUE(task.finished());
}

}  // namespace

namespace {

namespace asio = boost::asio;

// Holds the pool thread the moment it hands anything to the caller's executor, until the test lets it go (at
// most five seconds).
struct HandBackGate {
  // Set before any other thread is involved and only read afterwards, so it needs no lock, unlike
  // the flags below.
  std::thread::id caller_thread;
  std::mutex mutex;
  std::condition_variable changed;
  // True from just before the hand-back is queued until the hold ends; the test reads it to know
  // where the pool thread is.
  bool holding = false;
  bool released = false;
  bool ran_out = false;  // the hold ended because nobody let it go

  void enter() {
    std::lock_guard lock(mutex);
    holding = true;
  }
  // The condition is checked before waiting, so a release that came first is not missed. wait_for
  // returns the condition's value, hence false only when the five seconds passed without a
  // release.
  void hold() {
    std::unique_lock lock(mutex);
    ran_out = !changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    holding = false;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// An I/O context's executor that stops, after queueing, whatever another thread hands it.
template <class Inner>
class GatedExecutor {
 public:
  // Copies and converted executors share one gate, so whichever of them performs the hand-back,
  // the test sees it.
  GatedExecutor(Inner inner, std::shared_ptr<HandBackGate> gate) : inner_(std::move(inner)), gate_(std::move(gate)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return asio::query(inner_, asio::execution::context);
  }
  // The answer is fixed, so require() for the same property below has nothing to change and
  // returns a copy.
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  asio::execution::outstanding_work_t query(asio::execution::outstanding_work_t) const noexcept {
    return asio::query(inner_, asio::execution::outstanding_work);
  }
  GatedExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  // Tracking changes the type of the inner executor, so the result is a new wrapper around it with
  // the same gate. Passing the preference on matters: the tracked inner executor is what counts as
  // outstanding work and keeps run() from returning.
  auto prefer(asio::execution::outstanding_work_t::tracked_t) const {
    return GatedExecutor<std::decay_t<decltype(asio::prefer(inner_, asio::execution::outstanding_work.tracked))>>(
        asio::prefer(inner_, asio::execution::outstanding_work.tracked), gate_);
  }
  auto prefer(asio::execution::outstanding_work_t::untracked_t) const {
    return GatedExecutor<std::decay_t<decltype(asio::prefer(inner_, asio::execution::outstanding_work.untracked))>>(
        asio::prefer(inner_, asio::execution::outstanding_work.untracked), gate_);
  }

  template <class F>
  void execute(F f) const {
    // Work submitted on the caller's own thread passes straight through; holding that thread would
    // block the context that the test runs on it.
    const bool handed_back = std::this_thread::get_id() != gate_->caller_thread;
    if (handed_back) gate_->enter();  // before queueing: the caller may run it at once
    // The function is queued before the hold, so the caller can resume and finish while the
    // submitting thread is still stuck inside this call.
    asio::execution::execute(inner_, std::move(f));
    if (handed_back) gate_->hold();
  }
  // Compares the inner executors only; the gate takes no part in equality.
  bool operator==(const GatedExecutor& other) const noexcept { return inner_ == other.inner_; }
  bool operator!=(const GatedExecutor& other) const noexcept { return !(*this == other); }

 private:
  template <class>
  friend class GatedExecutor;
  Inner inner_;
  std::shared_ptr<HandBackGate> gate_;
};

// An owner may stop and destroy its context once its tasks have ended; so once the pool thread has handed
// the result back, it must hold no work of the caller's context. The caller's context here runs out of work
// while the pool thread is still held in its hand-back.
TEST(RunOnPool, HoldsNoWorkOfTheCallersContextOnceTheResultIsHandedBack) {
  asio::io_context io;
  asio::thread_pool pool(1);
  auto gate = std::make_shared<HandBackGate>();
  gate->caller_thread = std::this_thread::get_id();
  int got = 0;
  // The type-erased executor lets run_on_pool treat the wrapper like any other I/O executor.
  const asio::any_io_executor caller(GatedExecutor<asio::io_context::executor_type>(io.get_executor(), gate));
  asio::co_spawn(caller, [&]() -> asio::awaitable<void> {
    got = co_await kavri::support::async::run_on_pool(pool, [] { return 7; });
  }, asio::detached);
  io.run();  // returns once nothing keeps the context running
  {
    std::lock_guard lock(gate->mutex);
    // Still holding and not timed out means run() ended while the pool thread was inside hold().
    // Had that thread kept work of the context, run() would have lasted until the five seconds
    // were over, and both values would be the opposite.
    EXPECT_TRUE(gate->holding);
    EXPECT_FALSE(gate->ran_out);
  }
  EXPECT_EQ(got, 7);
  // Has to come before the join, which would otherwise wait for the hold to time out.
  gate->release();
  pool.join();
  // No lock is needed here, as the join has ended the only other thread that touches the gate.
  EXPECT_FALSE(gate->ran_out);
}

}  // namespace
