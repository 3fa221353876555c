// A change counter that coroutines can wait on. Light on purpose (no Asio here): broadcast channels and the
// auth store embed one; the waiting side lives in async/wait_async.hpp.
#pragma once

#include <cstdint>
#include <memory>

namespace kavri::support::async {

class AsyncNotifier {
 public:
  AsyncNotifier();
  ~AsyncNotifier();  // pending waits complete with operation_aborted
  AsyncNotifier(const AsyncNotifier&) = delete;
  AsyncNotifier& operator=(const AsyncNotifier&) = delete;

  // Read the version before checking the guarded condition, then wait for a change of that version: a
  // notify that lands between the check and the wait is never lost.
  std::uint64_t version() const;
  // Raises the version and wakes every waiter. Callable from any thread.
  void notify() const;
  // As notify, but a waiter on the strand the caller runs in resumes inside this call rather than after a
  // round through the scheduler: a hand-over between two tasks of one connection (an item to its frame
  // writer) then costs no post. Only for callers that hold no lock the waiter could want.
  void notify_here() const;

  struct Impl;
  // Shared with the execution contexts its waiters run on, which drop the waits left when they shut down.
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kavri::support::async
