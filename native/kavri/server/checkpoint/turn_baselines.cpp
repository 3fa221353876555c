/*
 * Tracks which requests, named by sequence number, need no more waiting. Two reactors share the
 * state under one mutex: serve_after and finish change it and then notify, while wait loops over
 * done until it holds or a deadline passes. Until serve_after is called, done is true for every
 * sequence, so it has to come before the waits it should hold back.
 */
#include "kavri/server/checkpoint/turn_baselines.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <iterator>

#include "kavri/support/async/wait_async.hpp"

namespace kavri::server::checkpoint {

namespace asio = boost::asio;

void TurnBaselines::serve_after(std::uint64_t sequence) {
  {
    std::lock_guard lock(mutex_);
    served_ = true;
    served_after_ = sequence;
  }
  changed_.notify();
}

void TurnBaselines::finish(std::uint64_t sequence) {
  {
    std::lock_guard lock(mutex_);
    finished_.insert(sequence);
    // Requests nobody waits for (a server without a provider reactor) must not pile up.
    if (finished_.size() > kKept) {
      // With 4097 entries the lowest 2048 go, and the highest of them becomes the mark at or below
      // which done answers true.
      auto half = std::next(finished_.begin(), static_cast<std::ptrdiff_t>(kKept / 2));
      forgotten_through_ = *std::prev(half);
      finished_.erase(finished_.begin(), half);
    }
  }
  changed_.notify();
}

bool TurnBaselines::done(std::uint64_t sequence) const {
  std::lock_guard lock(mutex_);
  return !served_ || sequence <= served_after_ || sequence <= forgotten_through_ || finished_.contains(sequence);
}

asio::awaitable<bool> TurnBaselines::wait(std::uint64_t sequence, support::process::TimerSource::Clock::duration limit,
                                          const support::process::TimerSource& timers) {
  // Fixed once, so wake-ups for other requests do not extend the limit.
  const auto deadline = timers.now() + limit;
  bool ready = false;
  for (;;) {
    // Read before done(), so that a finish between the check and the wait still shows as a change.
    const std::uint64_t version = changed_.version();
    if (done(sequence)) {
      ready = true;
      break;
    }
    if (timers.now() >= deadline) break;
    auto executor = co_await asio::this_coro::executor;
    // Bound to this coroutine's executor: the group's handlers must not complete on another thread.
    auto changing = support::async::async_wait_changed(changed_, version, asio::bind_executor(executor, asio::deferred));
    auto sleeping = asio::co_spawn(executor, timers.sleep_until(deadline), asio::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(changing), std::move(sleeping));
    auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    co_await std::move(first);
  }
  std::lock_guard lock(mutex_);
  // Dropping the entry keeps the set small, but a later wait for the same sequence may no longer
  // find it done.
  finished_.erase(sequence);
  co_return ready;
}

}  // namespace kavri::server::checkpoint
