#include "kavri/support/async/notifier.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "kavri/support/async/wait_async.hpp"

namespace kavri::support::async {

namespace asio = boost::asio;

struct AsyncNotifier::Impl {
  mutable std::mutex mutex;
  std::uint64_t version = 0;
  std::uint64_t next_id = 0;
  struct Waiter {
    boost::asio::any_io_executor executor;
    boost::asio::cancellation_slot slot;
    WaitHandler handler;
  };
  std::unordered_map<std::uint64_t, Waiter> waiters;
};

namespace {

// The handler runs on its own executor. Its cancellation slot is cleared there too: slots are not
// thread-safe, and cancellation of a connection's tasks is emitted on that same executor.
void complete(AsyncNotifier::Impl::Waiter waiter, boost::system::error_code ec, std::uint64_t version) {
  asio::post(waiter.executor, [slot = waiter.slot, handler = std::move(waiter.handler), ec, version]() mutable {
    if (slot.is_connected()) slot.clear();
    handler(ec, version);
  });
}

// True when `executor` is a strand that the calling thread is running in.
bool runs_in_this_strand(const asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>())
    return strand->running_in_this_thread();
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>())
    return strand->running_in_this_thread();
  return false;
}

// A waiter woken from within its own strand resumes at once; any other is posted as usual.
void complete_here(AsyncNotifier::Impl::Waiter waiter, std::uint64_t version) {
  if (!runs_in_this_strand(waiter.executor)) {
    complete(std::move(waiter), {}, version);
    return;
  }
  if (waiter.slot.is_connected()) waiter.slot.clear();
  waiter.handler(boost::system::error_code{}, version);
}

}  // namespace

AsyncNotifier::AsyncNotifier() : impl_(std::make_unique<Impl>()) {}

AsyncNotifier::~AsyncNotifier() {
  std::unordered_map<std::uint64_t, Impl::Waiter> left;
  {
    std::lock_guard lock(impl_->mutex);
    left.swap(impl_->waiters);
  }
  for (auto& [id, waiter] : left) complete(std::move(waiter), asio::error::operation_aborted, impl_->version);
}

std::uint64_t AsyncNotifier::version() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->version;
}

void AsyncNotifier::notify() const {
  std::unordered_map<std::uint64_t, Impl::Waiter> woken;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(impl_->mutex);
    version = ++impl_->version;
    woken.swap(impl_->waiters);
  }
  for (auto& [id, waiter] : woken) complete(std::move(waiter), {}, version);
}

void AsyncNotifier::notify_here() const {
  std::unordered_map<std::uint64_t, Impl::Waiter> woken;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(impl_->mutex);
    version = ++impl_->version;
    woken.swap(impl_->waiters);
  }
  for (auto& [id, waiter] : woken) complete_here(std::move(waiter), version);
}

void start_wait_changed(const AsyncNotifier& notifier, std::uint64_t seen, asio::any_io_executor executor,
                        asio::cancellation_slot slot, WaitHandler handler) {
  AsyncNotifier::Impl& impl = notifier.impl();
  std::unique_lock lock(impl.mutex);
  if (impl.version != seen) {
    const std::uint64_t version = impl.version;
    lock.unlock();
    complete({std::move(executor), slot, std::move(handler)}, {}, version);
    return;
  }
  const std::uint64_t id = impl.next_id++;
  if (slot.is_connected()) {
    slot.assign([&impl, id](asio::cancellation_type) {
      AsyncNotifier::Impl::Waiter cancelled;
      std::uint64_t version = 0;
      {
        std::lock_guard inner(impl.mutex);
        auto found = impl.waiters.find(id);
        if (found == impl.waiters.end()) return;  // already woken; its completion is on its way
        cancelled = std::move(found->second);
        impl.waiters.erase(found);
        version = impl.version;
      }
      complete(std::move(cancelled), asio::error::operation_aborted, version);
    });
  }
  impl.waiters.emplace(id, AsyncNotifier::Impl::Waiter{std::move(executor), slot, std::move(handler)});
}

}  // namespace kavri::support::async
