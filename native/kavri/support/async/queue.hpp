// A bounded first-in first-out queue between coroutines: many senders, one receiver.
//
// - `send` waits while the queue is full (back-pressure, never loss) and fails once the receiver has stopped.
//   Full is `capacity` values, or, for a queue made with a byte budget, values whose sizes add up past it
//   (one value is always let in when the queue is empty, however large).
// - The queue closes when the last Sender is gone: the receiver then takes what is left and sees the end.
// - A task stopped while it waits in `send` or `recv` leaves the wait with operation_aborted; a stopped task
//   never queues anything, even when there is room.
//
// Holding and passing the ends needs this header only; the waiting `send` and `recv` are defined in
// queue_async.hpp, which the coroutine code that calls them includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/notifier.hpp"

namespace kavri::support::async {

template <class T>
class AsyncQueue {
  struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
    std::mutex mutex;
    const std::size_t capacity;
    std::size_t byte_budget = SIZE_MAX;
    std::function<std::size_t(const T&)> size_of;  // set with a byte budget
    std::size_t bytes = 0;                         // of the queued values
    std::deque<T> items;
    std::size_t weigh(const T& value) const { return size_of ? size_of(value) : 0; }
    // Whether `value` of `size` bytes fits now; the mutex is held.
    bool has_room(std::size_t size) const {
      return items.empty() || (items.size() < capacity && size <= byte_budget && bytes <= byte_budget - size);
    }
    void push(T value, std::size_t size) {
      bytes += size;
      items.push_back(std::move(value));
    }
    T pop() {
      T value = std::move(items.front());
      items.pop_front();
      bytes -= weigh(value);
      return value;
    }
    std::size_t senders = 0;
    bool receiver_stopped = false;
    AsyncNotifier not_empty;  // also raised when the last sender goes
    AsyncNotifier not_full;   // also raised when the receiver stops
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : shared_(other.shared_) { retain(); }
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(shared_, other.shared_);
      return *this;
    }
    ~Sender() { reset(); }

    explicit operator bool() const { return shared_ != nullptr; }

    // Queues `value`, waiting for room. False (value dropped) when the receiver has stopped or this
    // sender was released.
    Awaitable<bool> send(T value);  // defined in queue_async.hpp

    // Queues without waiting; false when full or the receiver has stopped.
    bool try_send(T value) {
      if (!shared_) return false;
      Shared& s = *shared_;
      const std::size_t size = s.weigh(value);
      {
        std::lock_guard lock(s.mutex);
        if (s.receiver_stopped || !s.has_room(size)) return false;
        s.push(std::move(value), size);
      }
      s.not_empty.notify();
      return true;
    }

    // Lets go of this sending end now; the queue closes when no sender is left.
    void reset() {
      if (!shared_) return;
      bool last = false;
      {
        std::lock_guard lock(shared_->mutex);
        last = --shared_->senders == 0;
      }
      if (last) shared_->not_empty.notify();
      shared_.reset();
    }

   private:
    friend class AsyncQueue;
    explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { retain(); }
    void retain() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      stop();
      shared_ = std::move(other.shared_);
      return *this;
    }
    ~Receiver() { stop(); }

    // The next value, waiting for one; nothing once every sender is gone and the queue is drained.
    Awaitable<std::optional<T>> recv();  // defined in queue_async.hpp

    // A value that is ready now, without waiting.
    std::optional<T> try_recv() {
      Shared& s = *shared_;
      std::optional<T> value;
      {
        std::lock_guard lock(s.mutex);
        if (s.items.empty()) return std::nullopt;
        value.emplace(s.pop());
      }
      s.not_full.notify();
      return value;
    }

    // True once every sender is gone and nothing is left to take.
    bool finished() const {
      std::lock_guard lock(shared_->mutex);
      return shared_->senders == 0 && shared_->items.empty();
    }

    // Stops receiving: queued values are dropped and every later send fails.
    void stop() {
      if (!shared_) return;
      {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_stopped = true;
        shared_->items.clear();
        shared_->bytes = 0;
      }
      shared_->not_full.notify();
    }

   private:
    friend class AsyncQueue;
    explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> create(std::size_t capacity) {
    auto shared = std::make_shared<Shared>(capacity);
    return {Sender(shared), Receiver(shared)};
  }
  // Also full once the queued values' sizes (`size_of`, taken once as each is queued and again as it
  // leaves, so it must not change meanwhile) would pass `byte_budget`.
  static std::pair<Sender, Receiver> create(std::size_t capacity, std::size_t byte_budget,
                                            std::function<std::size_t(const T&)> size_of) {
    auto shared = std::make_shared<Shared>(capacity);
    shared->byte_budget = byte_budget;
    shared->size_of = std::move(size_of);
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace kavri::support::async
