// integration.subscribe: one stream of the server's event log as integration items. It starts with a "ready"
// marker (and a "resync" when it cannot replay from the client's cursor), replays what the client missed,
// then follows the event broadcast. All items of one event carry that event's sequence as their cursor, so
// `after` alone resumes behind the whole event; a client that went away partway through one names with
// `afterItems` how many of that event's items it holds and gets the rest first (the same items when it asks
// with the same `projectIds`, `maxMessageLength` and `deltas`). Each thread it meets gets its own reduced
// state, rebuilt from the thread's stored events on first sight. The engine lock is taken only around each
// read, never while an item is sent; a receiver that falls behind the broadcast catches up from the store.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/integration/api_params.hpp"
#include "kavri/server/integration/stream_state.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server::integration {

struct SubscribeParams {
  std::optional<std::vector<std::string>> project_ids;
  std::optional<std::uint64_t> max_message_length;
  std::optional<bool> deltas;
  std::optional<std::uint64_t> after;
  std::optional<std::uint64_t> after_items;  // of the event at `after`, the items the client already holds
};
KAVRI_DESCRIBE(SubscribeParams, "struct SubscribeParams",
               field_or_null("projectIds", &T::project_ids, kOptional).with(StringListCodec{}),
               field_or_null("maxMessageLength", &T::max_message_length, kOptional),
               field_or_null("deltas", &T::deltas, kOptional), field_or_null("after", &T::after, kOptional),
               field_or_null("afterItems", &T::after_items, kOptional));

// null means every default; an object or a positional array of at most four (`afterItems` is named only);
// anything else is refused with `invalid_params` and the reader's text.
std::expected<SubscribeParams, RpcError> decode_subscribe_params(support::Json params);
// 4000 when absent, else bounded to 500..100000.
std::uint64_t stream_message_length(const SubscribeParams& params);

inline constexpr std::size_t kReplayLimit = 5000;
inline constexpr std::int64_t kCatchUpPage = 500;

struct StreamSubscription {
  ServerRuntime runtime;
  StreamOptions options;
  std::unordered_map<std::string, IntegrationStreamState> thread_states;
  std::unordered_set<std::string> excluded_threads;
  std::optional<std::set<std::string, std::less<>>> project_filter;
  streams::StreamSink sender;
  std::uint64_t cursor = 0;
};

StreamSubscription new_stream_subscription(ServerRuntime runtime, const SubscribeParams& params,
                                           streams::StreamSink sender);

// What handling an event or draining the store came to; an error holds the store's text.
struct StreamOutcome {
  enum class Kind { done, receiver_gone, store_error } kind = Kind::done;
  std::string error;
};

// Moves the cursor to the event, then sends its project item or its thread's items, less the first `held`.
support::async::Awaitable<StreamOutcome> handle_stream_event(StreamSubscription& subscription,
                                                             const contracts::OrchestrationEvent& event,
                                                             std::size_t held = 0);
// Handles the stored events after the cursor, a page at a time, until none are left.
support::async::Awaitable<StreamOutcome> drain_events_after_cursor(StreamSubscription& subscription);

// The body of one integration.subscribe call.
support::async::Awaitable<void> run_integration_subscription(ServerRuntime runtime, support::Json params,
                                                             streams::StreamSink sink);

// Serves integration.subscribe from the hooks' stream table.
void add_integration_stream_hook(streams::StreamHooks& hooks);

}  // namespace kavri::server::integration
