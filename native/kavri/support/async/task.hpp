// Tasks that can be asked to stop. A stop takes effect at the task's next suspension point (its next
// co_await of an asynchronous operation); a task that has already finished is not affected.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <exception>
#include <memory>
#include <utility>

namespace kavri::support::async {

class TaskHandle {
  struct State {
    explicit State(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
    boost::asio::any_io_executor executor;
    boost::asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
  };

 public:
  TaskHandle() = default;

  // Asks the task to stop. The request is delivered on the task's executor (inline when the caller already
  // runs there, which is how a connection stops its own streams before it queues anything else).
  void stop() const {
    if (!state_) return;
    boost::asio::dispatch(state_->executor, [state = state_] {
      if (!state->finished.load()) state->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }
  bool finished() const { return !state_ || state_->finished.load(); }
  explicit operator bool() const { return state_ != nullptr; }

  // Starts `body` on `executor` and returns at once. The executor should serialise the task with the
  // code that stops it (a strand, or a single-threaded context). `body` is an awaitable<void>, or a
  // callable returning one, which is kept alive while the task runs (so a lambda coroutine's captures
  // stay valid; never pass the result of calling a capturing lambda).
  template <class Body>
  static TaskHandle spawn(boost::asio::any_io_executor executor, Body&& body) {
    TaskHandle handle;
    handle.state_ = std::make_shared<State>(executor);
    boost::asio::co_spawn(executor, std::forward<Body>(body),
                          boost::asio::bind_cancellation_slot(
                              handle.state_->signal.slot(),
                              [state = handle.state_](std::exception_ptr) { state->finished.store(true); }));
    return handle;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavri::support::async
