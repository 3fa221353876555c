#include "kavri/support/async/notifier.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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
  // The contexts whose shutdown service knows this notifier (a handful: the server's reactors).
  std::vector<asio::execution_context*> contexts;
};

namespace {

asio::execution_context* context_of(const asio::any_io_executor& executor) {
  return &asio::query(executor, asio::execution::context);
}

// A waiting coroutine's frame is owned by its handler, which this notifier keeps; the frame often owns what
// owns the notifier (a stream holding its broadcast's receiver). An execution context destroys the handlers
// still queued in it when it shuts down, but never sees these: this service of the context drops the waits
// meant to run on it, so the frames and what they hold are freed instead of kept by each other for good.
class NotifierWaits final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit NotifierWaits(asio::execution_context& context) : service(context) {}

  void watch(const std::shared_ptr<AsyncNotifier::Impl>& impl) {
    std::lock_guard lock(mutex_);
    std::erase_if(notifiers_, [](const std::weak_ptr<AsyncNotifier::Impl>& known) { return known.expired(); });
    notifiers_.push_back(impl);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<AsyncNotifier::Impl>> notifiers;
    {
      std::lock_guard lock(mutex_);
      notifiers.swap(notifiers_);
    }
    asio::execution_context* self = &context();
    for (const auto& known : notifiers) {
      const std::shared_ptr<AsyncNotifier::Impl> impl = known.lock();
      if (!impl) continue;
      std::vector<AsyncNotifier::Impl::Waiter> dropped;
      {
        std::lock_guard lock(impl->mutex);
        std::erase(impl->contexts, self);
        for (auto it = impl->waiters.begin(); it != impl->waiters.end();) {
          if (context_of(it->second.executor) != self) {
            ++it;
            continue;
          }
          dropped.push_back(std::move(it->second));
          it = impl->waiters.erase(it);
        }
      }
      // The context runs nothing any more, so its slots can be cleared here; the handlers go outside the
      // lock, since the frames they free may end this very notifier.
      for (auto& waiter : dropped)
        if (waiter.slot.is_connected()) waiter.slot.clear();
      dropped.clear();
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<AsyncNotifier::Impl>> notifiers_;
};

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

AsyncNotifier::AsyncNotifier() : impl_(std::make_shared<Impl>()) {}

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
  const std::shared_ptr<AsyncNotifier::Impl>& shared = notifier.impl();
  AsyncNotifier::Impl& impl = *shared;
  std::unique_lock lock(impl.mutex);
  if (impl.version != seen) {
    const std::uint64_t version = impl.version;
    lock.unlock();
    complete({std::move(executor), slot, std::move(handler)}, {}, version);
    return;
  }
  const std::uint64_t id = impl.next_id++;
  if (slot.is_connected()) {
    slot.assign([weak = std::weak_ptr<AsyncNotifier::Impl>(shared), id](asio::cancellation_type) {
      const std::shared_ptr<AsyncNotifier::Impl> impl = weak.lock();
      if (!impl) return;  // the notifier is gone; its end completed every wait
      AsyncNotifier::Impl::Waiter cancelled;
      std::uint64_t version = 0;
      {
        std::lock_guard inner(impl->mutex);
        auto found = impl->waiters.find(id);
        if (found == impl->waiters.end()) return;  // already woken; its completion is on its way
        cancelled = std::move(found->second);
        impl->waiters.erase(found);
        version = impl->version;
      }
      complete(std::move(cancelled), asio::error::operation_aborted, version);
    });
  }
  asio::execution_context* context = context_of(executor);
  const bool known = std::find(impl.contexts.begin(), impl.contexts.end(), context) != impl.contexts.end();
  if (!known) impl.contexts.push_back(context);
  impl.waiters.emplace(id, AsyncNotifier::Impl::Waiter{std::move(executor), slot, std::move(handler)});
  lock.unlock();
  if (!known) asio::use_service<NotifierWaits>(*context).watch(shared);
}

}  // namespace kavri::support::async
