#pragma once
// A flag a task raises once, and the wait of the tasks that stop when it is raised.
#include <memory>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/notifier.hpp"

namespace kavri::net {

struct RaisedSignal {
  bool raised = false;
  support::async::AsyncNotifier notifier;
  void raise() {
    raised = true;
    notifier.notify();
  }
};

// Completes once `signal` is raised (at once when it already is).
support::async::Awaitable<void> wait_raised(std::shared_ptr<RaisedSignal> signal);

}  // namespace kavri::net
