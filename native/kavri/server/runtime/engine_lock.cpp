#include "kavri/server/runtime/engine_lock.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <vector>

#include "kavri/server/runtime/engine_lock_async.hpp"

namespace kavri::server {

namespace asio = boost::asio;

FifoLock::~FifoLock() {
  std::map<std::uint64_t, Completion> left;
  {
    std::lock_guard guard(mutex_);
    left.swap(queue_);
  }
  for (auto& [ticket, complete] : left) complete(false);
}

void FifoLock::lock() {
  struct Turn {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
  } turn;
  const std::uint64_t ticket = enqueue(
      [&turn](bool) {
        // Notified under the turn's own mutex: the waiter cannot return and destroy `turn` before the
        // notification is over.
        std::lock_guard guard(turn.mutex);
        turn.done = true;
        turn.ready.notify_one();
      },
      [](std::uint64_t) {});
  if (ticket == 0) return;
  std::unique_lock guard(turn.mutex);
  turn.ready.wait(guard, [&] { return turn.done; });
}

bool FifoLock::try_lock() {
  std::lock_guard guard(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void FifoLock::unlock() {
  Completion next;
  {
    std::lock_guard guard(mutex_);
    const auto oldest = queue_.begin();
    if (oldest == queue_.end()) {
      held_ = false;
      return;
    }
    next = std::move(oldest->second);
    queue_.erase(oldest);
  }
  next(true);  // the lock passes straight on; it is never free in between
}

std::size_t FifoLock::waiting() const {
  std::lock_guard guard(mutex_);
  return queue_.size();
}

void FifoLock::withdraw(std::uint64_t ticket) {
  Completion withdrawn;
  {
    std::lock_guard guard(mutex_);
    const auto found = queue_.find(ticket);
    if (found == queue_.end()) return;
    withdrawn = std::move(found->second);
    queue_.erase(found);
  }
  withdrawn(false);
}

namespace {

// Resumes a coroutine claim on its own executor. While a granted resumption has not run, it owns the
// lock: should it be dropped unrun (its executor shut down), it passes the lock on instead of keeping it.
class Resume {
 public:
  Resume(FifoLock* granted, asio::cancellation_slot slot, LockHandler handler)
      : owned_(granted), slot_(slot), handler_(std::move(handler)) {}
  Resume(Resume&& other) noexcept
      : owned_(std::exchange(other.owned_, nullptr)), slot_(other.slot_), handler_(std::move(other.handler_)) {}
  Resume& operator=(Resume&&) = delete;
  ~Resume() {
    if (owned_) owned_->unlock();
  }

  void operator()() {
    // Slots are not thread-safe: it is cleared here, on the claim's executor, where cancellation is emitted.
    if (slot_.is_connected()) slot_.clear();
    const bool granted = std::exchange(owned_, nullptr) != nullptr;
    handler_(granted ? boost::system::error_code() : asio::error::operation_aborted);
  }

 private:
  FifoLock* owned_;
  asio::cancellation_slot slot_;
  LockHandler handler_;
};

}  // namespace

void start_async_lock(FifoLock& lock, asio::any_io_executor executor, asio::cancellation_slot slot,
                      LockHandler handler) {
  FifoLock::Completion complete = [&lock, executor = std::move(executor), slot,
                                   handler = std::move(handler)](bool granted) mutable {
    asio::post(executor, Resume(granted ? &lock : nullptr, slot, std::move(handler)));
  };
  const std::uint64_t ticket = lock.enqueue(std::move(complete), [&](std::uint64_t queued) {
    if (slot.is_connected()) slot.assign([&lock, queued](asio::cancellation_type) { lock.withdraw(queued); });
  });
  if (ticket == 0) complete(true);  // the lock was free; still resume through the executor
}

}  // namespace kavri::server
