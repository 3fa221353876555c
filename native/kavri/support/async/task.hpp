// Tasks that can be asked to stop. A stop takes effect at the task's next suspension point (its next
// co_await of an asynchronous operation); a task that has already finished is not affected.
//
// Holding, stopping and asking a handle need this header only; `TaskHandle::spawn` is defined in
// task_async.hpp, which the code that starts tasks includes.
#pragma once

#include <memory>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::support::async {

class TaskHandle {
 public:
  TaskHandle() = default;

  // Asks the task to stop. The request is delivered on the task's executor (inline when the caller already
  // runs there, which is how a connection stops its own streams before it queues anything else).
  void stop() const;
  bool finished() const;
  explicit operator bool() const { return state_ != nullptr; }

  // Starts `body` on `executor` and returns at once. The executor should serialise the task with the
  // code that stops it (a strand, or a single-threaded context). `body` is an awaitable<void>, or a
  // callable returning one, which is kept alive while the task runs (so a lambda coroutine's captures
  // stay valid; never pass the result of calling a capturing lambda).
  template <class Body>
  static TaskHandle spawn(boost::asio::any_io_executor executor, Body&& body);

  struct State;  // task_async.hpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavri::support::async
