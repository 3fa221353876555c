#include "kavri/provider/reactor.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/core/time/time.hpp"
#include "kavri/provider/answers.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/session_limit.hpp"
#include "kavri/provider/settle.hpp"
#include "kavri/support/async/keyed_lanes.hpp"
#include "kavri/support/async/wait_async.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/store/store/error.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/random.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
namespace log = support::log;

namespace {

constexpr std::string_view kLogTarget = "kavri_provider::reactor";
constexpr std::int64_t kCatchUpPage = 500;

using ThreadSet = std::set<std::string, std::less<>>;

asio::awaitable<ThreadSet> live_set(std::shared_ptr<SessionTable> sessions) {
  auto collecting = sessions->co_with([](SessionMap& map) {
    ThreadSet live;
    for (const auto& [thread, session] : map) live.insert(thread);
    return live;
  });
  co_return co_await std::move(collecting);
}

// Hands one event to its thread's lane unless it was handed on already (the log's read-back after a lag and
// the broadcast can both deliver it).
void handle_in_order(const std::shared_ptr<ProviderReactor>& reactor, server::StoredEvent event,
                     std::uint64_t& last_handled) {
  if (!event || event->sequence <= last_handled) return;
  last_handled = event->sequence;
  if (event->aggregate_kind != contracts::OrchestrationAggregateKind::Thread) {
    reactor->lanes->skip(event->sequence);  // the handler acts on thread events only
    return;
  }
  std::string thread = event->aggregate_id;
  reactor->lanes->post(std::move(thread), event->sequence, [reactor, event]() -> asio::awaitable<void> {
    auto handling = handle_provider_event(reactor, event);
    std::optional<std::string> failure = co_await std::move(handling);
    if (failure) log::warn(kLogTarget, "provider reactor", {{"error", *failure}});
  });
}

// The events a lagged receiver lost, read back from the log by sequence and handled in order. Reading goes
// on to the log's end: what the receiver still holds of it is then skipped as already handled.
asio::awaitable<void> catch_up(const std::shared_ptr<ProviderReactor>& reactor, std::uint64_t& last_handled) {
  for (;;) {
    auto fetching = server::async_fetch_events_after(reactor->port, static_cast<std::int64_t>(last_handled),
                                                     kCatchUpPage);
    auto page = co_await std::move(fetching);
    if (!page) {
      log::warn(kLogTarget, "could not read the events the provider reactor missed",
                {{"error", store::store_error_display(page.error())}});
      co_return;
    }
    if (page->empty()) co_return;
    for (auto& event : *page)
      handle_in_order(reactor, std::make_shared<const contracts::OrchestrationEvent>(std::move(event)), last_handled);
  }
}

enum class ReactorWoke : std::uint8_t { changed, tick };

bool coin_flip() {
  std::byte b{};
  if (!support::default_random().fill(std::span<std::byte>(&b, 1))) return false;
  return (std::to_integer<unsigned>(b) & 1U) != 0;
}

// Waits until the receiver's notifier moves past `seen` or the timer fires.
asio::awaitable<ReactorWoke> wait_for_change_or(server::EventBroadcast::Receiver& receiver, std::uint64_t seen,
                                         asio::steady_timer& timer) {
  // The notifier's wait is bound to the timer's executor (the reactor's strand): an operation of the group
  // without an executor of its own would complete on another thread.
  auto group = asio::experimental::make_parallel_group(
      support::async::async_wait_changed(receiver.notifier(), seen, asio::bind_executor(timer.get_executor(), asio::deferred)),
      timer.async_wait(asio::deferred));
  auto waiting = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, changed_error, version, timer_error] = co_await std::move(waiting);
  (void)version;
  (void)timer_error;
  co_return (order[0] == 0 && !changed_error) ? ReactorWoke::changed : ReactorWoke::tick;
}

}  // namespace

asio::awaitable<void> settle_stranded_turns(std::shared_ptr<ProviderReactor> reactor) {
  auto collecting = live_set(reactor->sessions);
  ThreadSet live = co_await std::move(collecting);
  auto querying = server::async_run_read_model_query(
      reactor->port, [live](const contracts::OrchestrationReadModel& model) {
        return server::query_busy_threads(model, live);
      });
  std::vector<std::string> stranded = co_await std::move(querying);
  for (std::string& thread : stranded) {
    auto settling = settle_cut_off_turn(reactor->port, thread, TurnCutOff::ServerRestart);
    std::optional<std::string> failure = co_await std::move(settling);
    if (failure)
      log::warn(kLogTarget, "could not settle stranded turn", {{"thread_id", thread}, {"error", *failure}});
    else
      log::info(kLogTarget, "settled a turn stranded without a live session", {{"thread_id", thread}});
  }
  // The approvals and questions the agents of the last run asked died with them: closed, so that no thread
  // keeps offering an answer that can reach no one.
  auto closing = close_unanswerable_requests(
      reactor, [live = std::move(live)](std::string_view thread) { return !live.contains(thread); });
  co_await std::move(closing);
}

asio::awaitable<void> settle_stale_turns(std::shared_ptr<ProviderReactor> reactor, std::int64_t now_ms) {
  // Copies of the entries' handles: the open-turn question is asked after the table is free again.
  auto copying = reactor->sessions->co_with([](SessionMap& map) {
    std::map<std::string, LiveSessionHandles, std::less<>> snapshot;
    for (const auto& [thread, session] : map)
      if (session) snapshot.emplace(thread, split_session_handles(*session));
    return snapshot;
  });
  auto snapshot = co_await std::move(copying);
  ThreadSet live;
  for (const auto& [thread, handles] : snapshot) live.insert(thread);
  // A thread whose lane is at work may be launching its session: not settled behind its back.
  auto busy = [&reactor](const std::string& thread) { return reactor->lanes && reactor->lanes->busy(thread); };
  const auto cutoff = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)) - kStaleSessionAge;
  auto querying = server::async_run_read_model_query(
      reactor->port, [live = std::move(live), cutoff](const contracts::OrchestrationReadModel& model) {
        return server::query_stale_busy_threads(model, live, cutoff);
      });
  std::vector<std::pair<std::string, bool>> stale = co_await std::move(querying);

  ThreadSet lost;
  for (auto& [thread, has_live_session] : stale) {
    if (busy(thread)) continue;
    if (!has_live_session) {
      lost.insert(thread);
      auto settling = settle_cut_off_turn(reactor->port, thread, TurnCutOff::SessionLost);
      std::optional<std::string> failure = co_await std::move(settling);
      if (failure)
        log::warn(kLogTarget, "could not settle lost turn", {{"thread_id", thread}, {"error", *failure}});
      else
        log::warn(kLogTarget, "settled a turn whose provider session was gone", {{"thread_id", thread}});
      continue;
    }
    auto found = snapshot.find(thread);
    if (found == snapshot.end()) continue;
    auto asking = session_has_open_turn(found->second);
    const bool open = co_await std::move(asking);
    if (open) continue;  // the agent is still working on it, however old the record is
    auto settling = settle_finished_turn(reactor->port, thread);
    std::optional<std::string> failure = co_await std::move(settling);
    if (failure)
      log::warn(kLogTarget, "could not settle finished turn", {{"thread_id", thread}, {"error", *failure}});
    else
      log::warn(kLogTarget, "settled a turn the provider had already finished", {{"thread_id", thread}});
  }
  // What the vanished agents had asked went with them, as at start-up.
  if (lost.empty()) co_return;
  auto closing = close_unanswerable_requests(
      reactor, [lost = std::move(lost)](std::string_view thread) { return lost.contains(thread); });
  co_await std::move(closing);
}

asio::awaitable<void> run_provider_reactor(std::shared_ptr<ProviderReactor> reactor,
                                           server::EventBroadcast::Receiver receiver) {
  {
    auto settling = settle_stranded_turns(reactor);
    co_await std::move(settling);
  }
  auto executor = co_await asio::this_coro::executor;
  reactor->lanes = support::async::KeyedLanes::create(executor);
  asio::steady_timer timer(executor);
  auto next_tick = std::chrono::steady_clock::now() + reactor->settle_period;
  std::uint64_t last_handled = reactor->subscribed_after;

  for (;;) {
    const std::uint64_t seen = receiver.notifier().version();
    const bool tick_due = std::chrono::steady_clock::now() >= next_tick;
    const bool item_ready = receiver.pending() > 0;
    // Both ready: either may go first, so neither starves the other.
    const bool take_tick = tick_due && (!item_ready || coin_flip());
    if (take_tick) {
      // A late tick is taken once; the next one is due a whole period after it.
      next_tick = std::chrono::steady_clock::now() + reactor->settle_period;
      auto settling = settle_stale_turns(reactor, core::now_ms());
      co_await std::move(settling);
      // Sessions kept past the limit while their turns ran stop once those turns are over.
      auto limiting = enforce_live_session_limit(reactor, std::string());
      co_await std::move(limiting);
      continue;
    }
    server::RecvResult<server::StoredEvent> next = receiver.try_recv();
    if (auto* event = std::get_if<server::StoredEvent>(&next)) {
      handle_in_order(reactor, std::move(*event), last_handled);
    } else if (const auto* lagged = std::get_if<server::Lagged>(&next)) {
      log::warn(kLogTarget, "provider reactor lagged", {{"skipped", lagged->count}});
      auto catching = catch_up(reactor, last_handled);
      co_await std::move(catching);
    } else if (std::holds_alternative<server::Closed>(next)) {
      auto draining = reactor->lanes->drain();  // the runtime is gone: what is under way ends first
      co_await std::move(draining);
      co_return;
    } else {
      timer.expires_at(next_tick);
      auto waiting = wait_for_change_or(receiver, seen, timer);
      co_await std::move(waiting);
    }
  }
}

}  // namespace kavri::provider
