// A value that tasks share and reach only while holding its coroutine mutex (a session's client, its
// mapping state).
#pragma once

#include <memory>
#include <utility>

#include "kavri/support/process/async_mutex.hpp"

namespace kavri::codex {

using support::process::AsyncMutex;

template <class T>
struct AsyncLocked {
  template <class... Args>
  explicit AsyncLocked(Args&&... args) : value(std::forward<Args>(args)...) {}
  AsyncMutex mutex;
  T value;
};

template <class T>
using SharedLocked = std::shared_ptr<AsyncLocked<T>>;

template <class T, class... Args>
SharedLocked<T> make_shared_locked(Args&&... args) {
  return std::make_shared<AsyncLocked<T>>(std::forward<Args>(args)...);
}

}  // namespace kavri::codex
