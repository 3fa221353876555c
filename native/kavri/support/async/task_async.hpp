// Starting a stoppable task (TaskHandle, task.hpp) on an executor.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <memory>
#include <utility>

#include "kavri/support/async/task.hpp"

namespace kavri::support::async {

struct TaskHandle::State {
  explicit State(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
  boost::asio::any_io_executor executor;
  boost::asio::cancellation_signal signal;
  // Atomic because `finished()` may be asked from a thread other than the one completing the task.
  std::atomic<bool> finished{false};
};

template <class Body>
TaskHandle TaskHandle::spawn(boost::asio::any_io_executor executor, Body&& body) {
  TaskHandle handle;
  handle.state_ = std::make_shared<State>(executor);
  // The completion handler shares the state, so the signal behind the bound slot outlives the task
  // even when the handle is dropped. An exception leaving the body, operation_aborted after a stop
  // included, ends in that handler: it only marks the task finished.
  boost::asio::co_spawn(executor, std::forward<Body>(body),
                        boost::asio::bind_cancellation_slot(
                            handle.state_->signal.slot(),
                            [state = handle.state_](std::exception_ptr) { state->finished.store(true); }));
  return handle;
}

}  // namespace kavri::support::async
