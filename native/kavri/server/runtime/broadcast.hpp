// A multi-receiver channel that keeps up to the last `capacity` values. Sending never waits for receivers; a
// receiver that falls further behind than the ring holds is told how many values it lost and then goes on
// with the oldest value still kept. Values reach every receiver in the order they were sent.
//
// A value is kept only while a receiver that was there when it was sent has yet to take it: a receiver
// gets only what is sent after it subscribed, so a value every receiver has taken (or one sent to nobody)
// is let go at once, and a burst of large values (terminal output) leaves nothing behind once read.
//
// Use a cheap-to-copy T (the server sends shared pointers to stored events), since each receiver gets a copy.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/support/async/notifier.hpp"

namespace kavri::server {

// The receiver missed `count` values because it fell behind.
struct Lagged {
  std::uint64_t count;
  bool operator==(const Lagged&) const = default;
};
// Nothing to receive right now (try_recv, or a timed wait ran out).
struct Empty {
  bool operator==(const Empty&) const = default;
};
// The sender is gone and everything sent has been received.
struct Closed {
  bool operator==(const Closed&) const = default;
};

template <class T>
using RecvResult = std::variant<T, Lagged, Empty, Closed>;

template <class T>
class Broadcast {
  struct Slot {
    std::optional<T> value;
    std::size_t waiting = 0;  // receivers that have yet to take it
  };
  struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap), ring(cap) {}
    std::mutex mutex;
    std::condition_variable ready;
    const std::size_t capacity;
    std::vector<Slot> ring;
    std::uint64_t sent = 0;  // values sent so far; value n sits at ring[n % capacity] while it is kept
    std::size_t receivers = 0;
    bool closed = false;
    support::async::AsyncNotifier changed;  // raised on every send and on close, for coroutine receivers

    std::uint64_t oldest() const { return sent > capacity ? sent - capacity : 0; }
    // One receiver less waits for value n (still in the ring); the last one lets it go.
    void done_with(std::uint64_t n) {
      Slot& slot = ring[n % capacity];
      if (slot.waiting > 0 && --slot.waiting == 0) slot.value.reset();
    }
  };

 public:
  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)), next_(other.next_) {}
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        release();
        shared_ = std::move(other.shared_);
        next_ = other.next_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Takes the next value, or says why there is none, without waiting.
    RecvResult<T> try_recv() {
      std::lock_guard lock(shared_->mutex);
      return take_locked();
    }
    // Waits until there is a value, a lag to report, or the channel is closed and drained.
    RecvResult<T> recv() {
      std::unique_lock lock(shared_->mutex);
      shared_->ready.wait(lock, [&] { return next_ < shared_->sent || shared_->closed; });
      return take_locked();
    }
    // As recv, but gives Empty when `timeout` passes first.
    template <class Rep, class Period>
    RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
      std::unique_lock lock(shared_->mutex);
      shared_->ready.wait_for(lock, timeout, [&] { return next_ < shared_->sent || shared_->closed; });
      return take_locked();
    }
    // For coroutine receivers: read `notifier().version()`, then `try_recv`; on Empty wait for a change of
    // that version (runtime/broadcast_async.hpp does this).
    const support::async::AsyncNotifier& notifier() const { return shared_->changed; }

    // Values sent but not yet taken by this receiver (those already lost included).
    std::uint64_t pending() const {
      std::lock_guard lock(shared_->mutex);
      return shared_->sent - next_;
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<Shared> shared, std::uint64_t next) : shared_(std::move(shared)), next_(next) {}

    RecvResult<T> take_locked() {
      Shared& s = *shared_;
      if (next_ >= s.sent) return s.closed ? RecvResult<T>(Closed{}) : RecvResult<T>(Empty{});
      const std::uint64_t oldest = s.oldest();
      if (next_ < oldest) {
        // What was lost was written over: its slots now hold later values.
        const std::uint64_t lost = oldest - next_;
        next_ = oldest;
        return Lagged{lost};
      }
      Slot& slot = s.ring[next_++ % s.capacity];
      if (slot.waiting == 1) {
        slot.waiting = 0;
        T value = std::move(*slot.value);
        slot.value.reset();
        return value;
      }
      --slot.waiting;
      return *slot.value;
    }

    // Lets go of what this receiver has yet to take.
    void release() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      for (std::uint64_t n = std::max(next_, shared_->oldest()); n < shared_->sent; ++n) shared_->done_with(n);
      --shared_->receivers;
      shared_.reset();
    }

    std::shared_ptr<Shared> shared_;
    std::uint64_t next_;
  };

  explicit Broadcast(std::size_t capacity) : shared_(std::make_shared<Shared>(capacity == 0 ? 1 : capacity)) {}
  ~Broadcast() { close(); }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  // A receiver that gets every value sent from now on.
  Receiver subscribe() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->receivers;
    return Receiver(shared_, shared_->sent);
  }

  void send(T value) {
    send_unwoken(std::move(value));
    wake();
  }

  // As send, but the receivers waiting for a value are woken only by the next wake() (or send): a sender
  // inside a lock others queue for keeps the values in their order there and wakes the receivers once it
  // let go, so that the wake-ups (one per receiver) are not paid with the lock held. try_recv sees the
  // value at once.
  void send_unwoken(T value) {
    std::lock_guard lock(shared_->mutex);
    Slot& slot = shared_->ring[shared_->sent % shared_->capacity];
    slot.waiting = shared_->receivers;
    if (slot.waiting > 0)
      slot.value = std::move(value);
    else
      slot.value.reset();
    ++shared_->sent;
  }

  // Wakes the receivers waiting for a value.
  void wake() {
    shared_->ready.notify_all();
    shared_->changed.notify();
  }

  // Receivers drain what is left and then see Closed.
  void close() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
    }
    shared_->ready.notify_all();
    shared_->changed.notify();
  }

  std::size_t capacity() const { return shared_->capacity; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kavri::server
