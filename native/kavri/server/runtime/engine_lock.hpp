// The engine lock: one mutex granted strictly first come, first served, so that a burst of dispatches
// cannot starve a query or the other way round. Coroutines wait for it without holding a thread
// (engine_lock_async.hpp); the few blocking callers (start-up, replay, tests) queue in the same line.
// `Locked<T>` keeps a value reachable only under it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

namespace kavri::server {

class FifoLock {
 public:
  FifoLock() = default;
  FifoLock(const FifoLock&) = delete;
  FifoLock& operator=(const FifoLock&) = delete;
  ~FifoLock();  // claims still queued are withdrawn

  // Blocks the calling thread until every earlier claim has had its turn. Not for a thread that runs
  // coroutines which may be queued ahead of it: they could never resume to pass the lock on.
  void lock();
  // Takes the lock only when it is free and nobody is queued.
  bool try_lock();
  // Hands the lock straight to the oldest queued claim, or frees it.
  void unlock();

  // Claims queued behind the holder (for diagnostics and tests).
  std::size_t waiting() const;

  // A queued claim learns its outcome here: true once it holds the lock, false when it was withdrawn.
  // Called without the internal mutex held.
  using Completion = std::move_only_function<void(bool granted)>;

  // Queues a claim, or takes the lock at once when it is free (then answers 0 and leaves `complete`
  // untouched). `on_queued` runs under the internal mutex with the claim's ticket (never 0), so a
  // withdrawal set up there cannot miss the claim.
  template <class OnQueued>
  std::uint64_t enqueue(Completion&& complete, OnQueued&& on_queued) {
    std::lock_guard guard(mutex_);
    if (!held_) {
      held_ = true;
      return 0;
    }
    const std::uint64_t ticket = ++last_ticket_;
    queue_.emplace(ticket, std::move(complete));
    std::forward<OnQueued>(on_queued)(ticket);
    return ticket;
  }
  // Withdraws a queued claim and calls its completion with false. A claim already granted (or
  // withdrawn) is left alone: its own completion is on its way. The order of the others is kept.
  void withdraw(std::uint64_t ticket);

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
  std::uint64_t last_ticket_ = 0;
  std::map<std::uint64_t, Completion> queue_;  // ticket order is arrival order
};

template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs `body` with the value while holding the lock, and returns its result. Nothing that refers into
  // the value may leave `body`. Blocks the calling thread while it waits.
  template <class F>
  decltype(auto) with(F&& body) {
    std::lock_guard guard(lock_);
    return std::forward<F>(body)(value_);
  }

  // The coroutine form of `with`: an awaitable that waits for the lock without holding a thread, then
  // runs `body` (which may itself return an awaitable) and yields its result. Defined in
  // engine_lock_async.hpp; the Locked must outlive the await.
  template <class F>
  auto co_with(F body);

  // Claims queued behind the holder (for diagnostics and tests).
  std::size_t waiting() const { return lock_.waiting(); }

 private:
  FifoLock lock_;
  T value_;
};

}  // namespace kavri::server
