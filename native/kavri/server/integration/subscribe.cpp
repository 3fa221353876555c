/*
 * Serves one client's event stream: it replays stored events after the client's cursor, then
 * forwards live ones until the broadcast closes, the receiver is gone or the store fails. Replayed
 * and live events both go through handle_stream_event, which moves the cursor, folds thread events
 * into a state per thread and sends the resulting items. StreamSubscription holds the cursor, the
 * filter and those states for the whole run. Events have to be handled in rising sequence, since
 * the cursor alone decides what is still to come.
 */
#include "kavri/server/integration/subscribe.hpp"

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/api_threads.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/store/store/error.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::integration {

namespace asio = boost::asio;
namespace c = kavri::contracts;
using streams::StreamSink;

namespace {

using Outcome = StreamOutcome;

// Ends the stream silently: carry_on sends a final error only for a store error.
Outcome gone() { return Outcome{Outcome::Kind::receiver_gone, {}}; }
Outcome store_failed(const store::StoreError& error) {
  return Outcome{Outcome::Kind::store_error, store::store_error_display(error)};
}

// The store counts sequences in signed 64 bits; a cursor beyond them has nothing after it.
std::int64_t store_sequence(std::uint64_t sequence) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A plain cast would turn 2^63 into a negative number, which lies before the first event instead
  // of after the last.
  return static_cast<std::int64_t>(std::min(sequence, kMax));
}

bool is_project_event(const c::OrchestrationEvent& event) {
  // Rests on the order of the enum: each type up to ProjectDeleted is taken for a project event,
  // so a thread type placed among them would go to map_project_event.
  return event.type() <= c::OrchestrationEventType::ProjectDeleted;
}

bool admits(const StreamSubscription& subscription, std::string_view project_id) {
  // No filter admits every project, but an empty one admits none; a client that sends an empty
  // list gets the latter.
  return !subscription.project_filter || subscription.project_filter->contains(project_id);
}

asio::awaitable<std::uint64_t> read_snapshot_sequence(const ServerRuntime& runtime) {
  auto read = [](const c::OrchestrationReadModel& model) { return model.snapshot_sequence; };
  co_return static_cast<std::uint64_t>(co_await async_run_read_model_query(runtime, read));
}

// The thread's state as of just before `event`: rebuilt from its stored events, without items.
asio::awaitable<std::expected<void, store::StoreError>> hydrate(StreamSubscription& subscription,
                                                                 IntegrationStreamState& state,
                                                                 const c::OrchestrationEvent& event) {
  std::int64_t after = 0;
  for (;;) {
    auto page = co_await async_fetch_thread_events_after(subscription.runtime, event.aggregate_id, after, kCatchUpPage);
    if (!page) co_return std::unexpected(page.error());
    for (const c::OrchestrationEvent& earlier : page->events) {
      // Stops short of the event itself, because handle_stream_event applies it afterwards and it
      // would otherwise be folded twice.
      if (earlier.sequence >= event.sequence) co_return std::expected<void, store::StoreError>{};
      apply_event_to_stream_state(state, earlier, subscription.options, false);
    }
    // A page below the limit is the last one. Past this check the page is full, so back() has an
    // event to return.
    if (page->events.size() < static_cast<std::size_t>(kCatchUpPage)) co_return std::expected<void, store::StoreError>{};
    after = static_cast<std::int64_t>(page->events.back().sequence);
  }
}

asio::awaitable<bool> send_stream_item(StreamSubscription& subscription, Json item) {
  co_return co_await streams::send_item(subscription.sender, std::move(item));
}

// The state of the event's thread, made on first sight; null when the thread is not part of the stream.
asio::awaitable<std::expected<IntegrationStreamState*, store::StoreError>> thread_state_for(
    StreamSubscription& subscription, const c::OrchestrationEvent& event) {
  const std::string& id = event.aggregate_id;
  if (subscription.excluded_threads.contains(id)) co_return nullptr;
  if (auto found = subscription.thread_states.find(id); found != subscription.thread_states.end())
    co_return &found->second;
  std::optional<ThreadContextLookup> context;
  if (!support::is_blank(id)) {
    // The id is captured by reference; that holds across the await because the callers keep the
    // event alive until this coroutine has finished.
    auto read = [&id](const c::OrchestrationReadModel& model) { return thread_context_in(model, id); };
    context = co_await async_run_read_model_query(subscription.runtime, std::move(read));
  }
  if (!context || !admits(subscription, context->project_id)) {
    // Remembers the refusal, so later events of this thread cost no query. Threads that are
    // unknown, have a blank id or belong to a project outside the filter all end up here.
    subscription.excluded_threads.insert(id);
    co_return nullptr;
  }
  IntegrationStreamState state = new_stream_state(std::make_shared<const ThreadStreamContext>(
      ThreadStreamContext{std::move(context->project_id), std::move(context->roots)}));
  // A created event opens the thread's history, so there is nothing to rebuild. With any other
  // event the stream has met the thread midway and needs what came before.
  if (!std::holds_alternative<c::ThreadCreated>(event.body)) {
    auto rebuilt = co_await hydrate(subscription, state, event);
    if (!rebuilt) co_return std::unexpected(rebuilt.error());
  }
  // Stored only once the rebuild has succeeded, so a failed read leaves no half-folded state. The
  // caller gets a pointer into the map, good until the entry is erased.
  co_return &subscription.thread_states.emplace(id, std::move(state)).first->second;
}

}  // namespace

std::expected<SubscribeParams, RpcError> decode_subscribe_params(Json params) {
  auto fail = [](std::string text) {
    return std::unexpected(RpcError{RpcErrorCode::invalid_params, std::move(text), std::nullopt});
  };
  // Null means no parameters were given, and every field keeps its default.
  if (params.is_null()) return SubscribeParams{};
  constexpr std::size_t fields = 4;  // the positional form predates `afterItems`
  // An array of five or more values is refused here; shorter arrays and other shapes are left to
  // read_record, whose failure is also reported as invalid params.
  if (params.is_array() && params.size() > fields)
    return fail("invalid length " + std::to_string(params.size()) + ", expected fewer elements in array");
  SubscribeParams record{};
  if (auto st = c::read_record(std::as_const(params), record); !st) return fail(st.error().message());
  return record;
}

std::uint64_t stream_message_length(const SubscribeParams& params) {
  if (!params.max_message_length) return 4000;
  // A length out of range is moved to the nearest bound, not refused: 20 becomes 500 and 200000
  // becomes 100000.
  return std::clamp<std::uint64_t>(*params.max_message_length, 500, 100000);
}

// The cursor gets its real value in start_subscription, which has to run before any event is
// handled.
StreamSubscription new_stream_subscription(ServerRuntime runtime, const SubscribeParams& params, StreamSink sender) {
  StreamSubscription subscription{std::move(runtime), {}, {}, {}, {}, std::move(sender), 0};
  subscription.options = StreamOptions{stream_message_length(params), params.deltas.value_or(false)};
  if (params.project_ids)
    subscription.project_filter.emplace(params.project_ids->begin(), params.project_ids->end());
  return subscription;
}

// `held` is the number of this event's items the client already has; they are left out of what is
// sent. The result is `done` also when the event gives nothing to send.
asio::awaitable<StreamOutcome> handle_stream_event(StreamSubscription& subscription, const c::OrchestrationEvent& event,
                                                   std::size_t held) {
  // Moved even for events that are filtered out or give no items; otherwise
  // drain_events_after_cursor would fetch the same page again and again.
  subscription.cursor = event.sequence;
  if (is_project_event(event)) {
    if (!admits(subscription, event.aggregate_id)) co_return Outcome{};
    std::optional<Json> item = map_project_event(event);
    // A project event gives one item at most, so any `held` above zero means the client has it.
    if (item && held == 0 && !co_await send_stream_item(subscription, std::move(*item))) co_return gone();
    co_return Outcome{};
  }
  auto found = co_await thread_state_for(subscription, event);
  if (!found) co_return store_failed(found.error());
  IntegrationStreamState* state = *found;
  if (!state) co_return Outcome{};
  // All items are built, held ones included, since the state has to take in the whole event.
  std::vector<Json> items = apply_event_to_stream_state(*state, event, subscription.options, true);
  // `state` points into the map and dangles after the erase, so only `items` is used from here on.
  // Excluding the thread keeps a later event from building its state anew.
  if (state->closed) {
    subscription.thread_states.erase(event.aggregate_id);
    subscription.excluded_threads.insert(event.aggregate_id);
  }
  // With 2 held out of 5 items, those at index 2, 3 and 4 are sent; with 5 or more held, none.
  for (std::size_t i = held; i < items.size(); ++i)
    if (!co_await send_stream_item(subscription, std::move(items[i]))) co_return gone();
  co_return Outcome{};
}

// handle_stream_event moves the cursor, so each round reads on from the last event handled. Only
// an empty page ends the loop, which takes in events stored while earlier ones were being sent.
asio::awaitable<StreamOutcome> drain_events_after_cursor(StreamSubscription& subscription) {
  for (;;) {
    auto page = co_await async_fetch_events_after(subscription.runtime, store_sequence(subscription.cursor),
                                                  kCatchUpPage);
    if (!page) co_return store_failed(page.error());
    if (page->empty()) co_return Outcome{};
    for (const c::OrchestrationEvent& event : *page) {
      Outcome outcome = co_await handle_stream_event(subscription, event);
      if (outcome.kind != Outcome::Kind::done) co_return outcome;
    }
  }
}

namespace {

// Handles a replayed page, then whatever was stored meanwhile.
asio::awaitable<StreamOutcome> replay(StreamSubscription& subscription, const std::vector<c::OrchestrationEvent>& page) {
  for (const c::OrchestrationEvent& event : page) {
    Outcome outcome = co_await handle_stream_event(subscription, event);
    if (outcome.kind != Outcome::Kind::done) co_return outcome;
  }
  co_return co_await drain_events_after_cursor(subscription);
}

asio::awaitable<bool> send_marker(StreamSubscription& subscription, std::string_view type,
                                  std::optional<std::string_view> reason) {
  // The marker carries the current cursor, so callers must set the cursor before they send one.
  co_return co_await send_stream_item(subscription, build_stream_marker(type, subscription.cursor, reason));
}

// Ends the stream on a store error; true when the stream goes on.
asio::awaitable<bool> carry_on(StreamSubscription& subscription, Outcome outcome) {
  if (outcome.kind == Outcome::Kind::done) co_return true;
  // The sender is moved away here, so nothing can be sent once this returns false.
  if (outcome.kind == Outcome::Kind::store_error)
    co_await streams::send_final_error(std::move(subscription.sender),
                                       RpcError{RpcErrorCode::internal, std::move(outcome.error), std::nullopt});
  co_return false;
}

// The items of the event at `after` past the first `held`, which the client already has: the event is
// handled again as a stream that met it would have, from the thread's stored history. An event no longer
// stored has nothing to add.
asio::awaitable<StreamOutcome> resume_within_event(StreamSubscription& subscription, std::uint64_t after,
                                                   std::uint64_t held) {
  // Sequence 0 stands before the first event, and `after - 1` would wrap round to the largest
  // number.
  if (after == 0) co_return Outcome{};
  // Asks for the first event past `after - 1`: for 41, the first one above 40. If 41 is not stored
  // the answer may be 45, which the check below turns away because the replay will bring it.
  auto page = co_await async_fetch_events_after(subscription.runtime, store_sequence(after - 1), 1);
  if (!page) co_return store_failed(page.error());
  if (page->empty() || page->front().sequence != after) co_return Outcome{};
  // Keeps a huge count from being cut to a small one where size_t is narrower than 64 bits.
  const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(held, std::numeric_limits<std::size_t>::max()));
  co_return co_await handle_stream_event(subscription, page->front(), skip);
}

// The start: markers and the replay from the client's cursor. False when the stream ends here.
asio::awaitable<bool> start_subscription(StreamSubscription& subscription, std::optional<std::uint64_t> after,
                                         std::optional<std::uint64_t> after_items) {
  const std::uint64_t head = co_await read_snapshot_sequence(subscription.runtime);
  // Holds for each path that does not replay: the live loop then goes on from the head.
  subscription.cursor = head;
  if (!after) co_return co_await send_marker(subscription, "ready", std::nullopt);
  // A client at 50 with the head at 40 cannot be replayed to, so it is told to resync and the
  // stream goes on from 40.
  if (*after > head) {
    if (!co_await send_marker(subscription, "ready", std::nullopt)) co_return false;
    co_return co_await send_marker(subscription, "resync", "unknown-cursor");
  }
  // One event more than the limit is requested: getting it shows that the client is too far
  // behind, while exactly kReplayLimit events are still replayed.
  auto page = co_await async_fetch_events_after(subscription.runtime, store_sequence(*after),
                                                static_cast<std::int64_t>(kReplayLimit + 1));
  if (!page) co_return co_await carry_on(subscription, store_failed(page.error()));
  if (page->size() > kReplayLimit) {
    if (!co_await send_marker(subscription, "ready", std::nullopt)) co_return false;
    co_return co_await send_marker(subscription, "resync", "too-far-behind");
  }
  // Goes back to the client's position before the marker is sent, so "ready" reports where the
  // replay begins.
  subscription.cursor = *after;
  if (!co_await send_marker(subscription, "ready", std::nullopt)) co_return false;
  // The rest of the partly delivered event must go out before the later events. Handling it sets
  // the cursor to `after` once more, so the replay position does not change.
  if (after_items && !co_await carry_on(subscription, co_await resume_within_event(subscription, *after, *after_items)))
    co_return false;
  co_return co_await carry_on(subscription, co_await replay(subscription, *page));
}

// The receiver lost events: re-read them from the store, or start over when too many were lost.
asio::awaitable<bool> recover_from_lag(StreamSubscription& subscription) {
  // The cursor is the last event handled, so the lost ones are those stored after it. Copies still
  // waiting in the receiver are dropped later by the sequence check in
  // run_integration_subscription.
  auto page = co_await async_fetch_events_after(subscription.runtime, store_sequence(subscription.cursor),
                                                static_cast<std::int64_t>(kReplayLimit + 1));
  if (!page) co_return co_await carry_on(subscription, store_failed(page.error()));
  if (page->size() <= kReplayLimit) co_return co_await carry_on(subscription, co_await replay(subscription, *page));
  const std::uint64_t head = co_await read_snapshot_sequence(subscription.runtime);
  // These states miss the skipped events and cannot be folded further. Each is rebuilt from the
  // store when its thread next has an event, and excluded threads are looked up afresh.
  subscription.thread_states.clear();
  subscription.excluded_threads.clear();
  subscription.cursor = head;
  co_return co_await send_marker(subscription, "resync", "lagged");
}

}  // namespace

asio::awaitable<void> run_integration_subscription(ServerRuntime runtime, Json params, StreamSink sink) {
  auto decoded = decode_subscribe_params(std::move(params));
  if (!decoded) {
    co_await streams::send_final_error(std::move(sink), std::move(decoded).error());
    co_return;
  }
  // Taken before the head is read, so an event stored meanwhile comes from the store or the broadcast.
  EventBroadcast::Receiver receiver = runtime.event_broadcast->subscribe();
  // The runtime is moved from here, so the receiver has to be taken from it earlier.
  StreamSubscription subscription = new_stream_subscription(std::move(runtime), *decoded, std::move(sink));
  if (!co_await start_subscription(subscription, decoded->after, decoded->after_items)) co_return;
  for (;;) {
    RecvResult<StoredEvent> next = co_await async_recv<StoredEvent>(receiver);
    // A closed broadcast ends the stream with neither a marker nor an error.
    if (std::holds_alternative<Closed>(next)) co_return;
    if (std::holds_alternative<Lagged>(next)) {
      if (!co_await recover_from_lag(subscription)) co_return;
      continue;
    }
    const StoredEvent& event = std::get<StoredEvent>(next);
    // Events stored between subscribing and the end of the replay arrive twice, from the store and
    // the broadcast. With the cursor at 120, queued events 118 to 120 are skipped and 121 is
    // handled.
    if (event->sequence <= subscription.cursor) continue;
    if (!co_await carry_on(subscription, co_await handle_stream_event(subscription, *event))) co_return;
  }
}

void add_integration_stream_hook(streams::StreamHooks& hooks) {
  // The lambda captures nothing, so its coroutine does not depend on the life of the closure. It
  // holds the state by value, which keeps AppState alive while the stream runs.
  hooks.integration_stream = [](std::shared_ptr<AppState> state, std::string, Json params,
                                StreamSink sink) -> asio::awaitable<void> {
    co_await run_integration_subscription(state->runtime, std::move(params), std::move(sink));
  };
}

}  // namespace kavri::server::integration
