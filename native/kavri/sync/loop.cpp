/*
 * Pushes the stored events in cycles: a batch is read under the engine lock, sent from the
 * blocking pool with the lock free, and marked under the lock once the service has acknowledged
 * all of it. The outcome of a cycle picks the next step: another cycle at once, a wait for the
 * event broadcast, a back-off sleep, or the end. Marking comes last, so a failure anywhere before
 * it leaves the batch unsynced and the same events are sent again. The batch size and the failure
 * count are locals of the loop and start afresh with each run.
 */
#include "kavri/sync/loop.hpp"

#include <algorithm>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/core/time/time.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/race_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/async/wait_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::sync {

namespace asio = boost::asio;
namespace log = support::log;

namespace {

struct NothingToPush {};
// `through` is the last sequence sent, which may be lower than what the service acknowledged.
struct Pushed {
  std::size_t count = 0;
  std::uint64_t through = 0;
};
using CycleOutcome = std::variant<NothingToPush, Pushed, SyncError>;

// One read, push and mark. The engine lock is held for the read and for the mark only.
asio::awaitable<CycleOutcome> run_cycle(SyncClient client, server::ServerRuntime runtime, std::size_t batch) {
  auto reading = runtime.engine->co_with([batch](server::CommandEngine& engine) {
    return store::read_unsynced_events(engine.store, static_cast<std::int64_t>(batch));
  });
  store::StoreResult<std::vector<contracts::OrchestrationEvent>> read = co_await std::move(reading);
  if (!read) co_return SyncError(SyncStoreError{std::move(read.error())});
  if (read->empty()) co_return NothingToPush{};
  // Both values are taken here because the vector is moved into the push below; `back()` is valid
  // since an empty read has already returned.
  const std::uint64_t through = read->back().sequence;
  const std::size_t count = read->size();

  // Starts as a failure, so that a default `PushAck` can never pass for an answer.
  std::expected<PushAck, SyncError> pushed = std::unexpected(SyncError(SyncHttpError{"the push did not run"}));
  try {
    // The closure owns copies of the client and the events, so the blocking thread uses nothing
    // from this coroutine's frame. An exception from the pool or the push becomes an HTTP error
    // and goes through the usual back-off.
    auto pushing = support::async::run_blocking(
        [client, events = std::move(*read)]() { return push_events(client, events); });
    pushed = co_await std::move(pushing);
  } catch (const std::exception& e) {
    co_return SyncError(SyncHttpError{e.what()});
  }
  if (!pushed) co_return std::move(pushed.error());
  // All or nothing: 41 acknowledged of 57 sent marks none of them, and the whole batch goes again.
  // A higher number than was sent is accepted.
  if (pushed->acked_through < through)
    co_return SyncError(SyncResponseError{"acknowledged " + std::to_string(pushed->acked_through) +
                                          " but sent through " + std::to_string(through)});

  // Marks up to what was sent, not up to `acked_through`. Events stored while the push ran have
  // higher sequences and stay unsynced.
  auto marking = runtime.engine->co_with([through](server::CommandEngine& engine) {
    return store::mark_events_synced(engine.store, core::now_iso(), static_cast<std::int64_t>(through));
  });
  store::StoreResult<std::int64_t> marked = co_await std::move(marking);
  if (!marked) co_return SyncError(SyncStoreError{std::move(marked.error())});
  co_return Pushed{count, through};
}

enum class Woke : std::uint8_t { cycle, closed };

// Waits for a stored event (or a lag report) or for the idle limit. Everything the receiver holds is taken
// at once: one cycle reads whatever the store has, so a burst of events wakes one read, not one per event.
asio::awaitable<Woke> wait_for_events(server::EventBroadcast::Receiver& receiver,
                                      const support::process::TimerSource& timers,
                                      support::process::TimerSource::Instant deadline) {
  for (;;) {
    // The version is read before the receiver is drained, so a value sent after the drain moves it on.
    const std::uint64_t seen = receiver.notifier().version();
    bool woke = false;
    for (;;) {
      server::RecvResult<server::StoredEvent> next = receiver.try_recv();
      if (std::holds_alternative<server::Empty>(next)) break;
      // If events were taken before the close was seen, one more cycle runs for them; the next
      // call then finds only the close and ends the loop.
      if (std::holds_alternative<server::Closed>(next)) co_return woke ? Woke::cycle : Woke::closed;
      woke = true;  // an event, or the notice that some were lost
    }
    // The deadline is an absolute time, so going round again after a wake does not lengthen the
    // wait.
    if (woke || timers.now() >= deadline) co_return Woke::cycle;
    auto waiting = support::async::race_on_strand(
        asio::experimental::wait_for_one(), timers.sleep_until(deadline),
        support::async::async_wait_changed(receiver.notifier(), seen, asio::use_awaitable));
    auto [order, sleep_error, change_error, version] = co_await std::move(waiting);
    (void)sleep_error;
    (void)change_error;
    (void)version;
    // Index 0 is the sleep, so the idle limit was reached. If the notifier came first, the loop
    // goes back to drain the receiver.
    if (order[0] == 0) co_return Woke::cycle;
  }
}

}  // namespace

// With the defaults, 1 failure gives 5 s << 1 = 10 s and 6 give 320 s, cut to 300 s. Holding the
// shift at 6 matters for long runs of failures, where the product would overflow before the cap
// could apply.
std::chrono::milliseconds backoff_after(const CloudSyncOptions& options, std::uint32_t failures) {
  const auto wait = options.backoff_unit * (std::int64_t{1} << std::min<std::uint32_t>(failures, 6));
  return std::min(wait, options.backoff_cap);
}

asio::awaitable<void> run_cloud_sync(SyncClient client, server::ServerRuntime runtime, CloudSyncOptions options) {
  const support::process::TimerSource& timers = options.timers ? *options.timers : support::process::default_timers();
  client.timeout = options.push_timeout;
  // Subscribed before the first read, so an event stored after that read is waiting in the
  // receiver when the loop goes idle.
  server::EventBroadcast::Receiver receiver = runtime.event_broadcast->subscribe();
  std::uint32_t failures = 0;
  std::size_t batch = kMaxPushBatch;
  for (;;) {
    auto cycling = run_cycle(client, runtime, batch);
    CycleOutcome outcome = co_await std::move(cycling);
    if (const auto* pushed = std::get_if<Pushed>(&outcome)) {
      failures = 0;
      // Growth is capped: 256 doubles to 512 and becomes 500. The next cycle starts without a
      // wait, until a read finds nothing.
      batch = std::min(batch * 2, kMaxPushBatch);
      log::debug(kCloudSyncLogTarget, "synced events", {{"count", pushed->count}, {"through", pushed->through}});
      continue;
    }
    if (std::holds_alternative<NothingToPush>(outcome)) {
      failures = 0;
      auto waiting = wait_for_events(receiver, timers, timers.now() + options.idle_read);
      if (co_await std::move(waiting) == Woke::closed) co_return;
      continue;
    }
    const SyncError& error = std::get<SyncError>(outcome);
    if (std::holds_alternative<SyncUnauthorized>(error)) {
      log::warn(kCloudSyncLogTarget, kSessionRejectedMessage);
      co_return;
    }
    // Halving neither waits nor counts as a failure. A batch of one cannot shrink, so its refusal
    // falls through to the back-off below.
    if (std::holds_alternative<SyncTooLarge>(error) && batch >= 2) {
      batch /= 2;
      log::debug(kCloudSyncLogTarget, "batch too large, shrinking", {{"batch", batch}});
      continue;
    }
    ++failures;
    const std::chrono::milliseconds wait = backoff_after(options, failures);
    log::warn(kCloudSyncLogTarget, "cloud sync push failed",
              {{"error", sync_error_display(error)},
               {"wait_secs", static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(wait).count())}});
    auto sleeping = timers.sleep_for(wait);
    // The broadcast is not watched during this sleep, so new events do not cut a back-off short.
    co_await std::move(sleeping);
  }
}

std::optional<support::async::TaskHandle> start_cloud_sync(asio::any_io_executor executor,
                                                           const server::ServerRuntime& runtime,
                                                           const std::filesystem::path& state_dir,
                                                           std::string environment_id, CloudSyncOptions options) {
  std::optional<AccountSession> session = read_account_session(state_dir);
  if (!session) return std::nullopt;
  SyncClient client = new_sync_client(*session, std::move(environment_id));
  log::info(kCloudSyncLogTarget, "cloud sync enabled", {{"url", push_events_url(client)}});
  asio::any_io_executor strand = asio::make_strand(executor);
  // The lambda is `mutable` so that its captures can be moved into the coroutine, which takes them
  // by value and keeps them in its frame. `options.timers` is a plain pointer, so a timer source
  // passed in must outlive the task.
  return support::async::TaskHandle::spawn(
      strand, [client = std::move(client), runtime, options]() mutable {
        return run_cloud_sync(std::move(client), std::move(runtime), options);
      });
}

}  // namespace kavri::sync
