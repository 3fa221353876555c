#include "kavri/server/methods/streams/orchestration_streams.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/contracts/encode/values.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/shell/shell_lists.hpp"
#include "kavri/core/shell/thread_shell.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/methods/streams/shell_stream_state.hpp"
#include "kavri/server/methods/streams/snapshots.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/async/wait_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::streams {

namespace asio = boost::asio;
namespace c = kavri::contracts;
using support::Json;

namespace {

constexpr std::size_t kEventItemCacheSize = 256;

// The thread-stream items of the most recent broadcast events, each encoded once however many streams send
// it: the slot is filled under the lock, so streams on other threads that ask for the same event meanwhile
// wait for that one encoding instead of making their own. A slot is picked by the sequence and holds the
// event itself, so an event of another server in the process with the same sequence is not taken for it.
class EncodedEvents {
 public:
  template <class Encode>
  EncodedItem find_or_encode(const StoredEvent& event, Encode encode) {
    std::lock_guard lock(mutex_);
    Entry& slot = slots_[event->sequence % kEventItemCacheSize];
    if (slot.event != event) slot = Entry{event, encode(*event)};
    return slot.item;
  }

 private:
  struct Entry {
    StoredEvent event;
    EncodedItem item;
  };
  std::mutex mutex_;
  std::array<Entry, kEventItemCacheSize> slots_;
};

// The shell change of the most recent broadcast events, worked out once however many shell streams deal
// with an event at the same moment: the first claims the event's slot and reads the read model, the others
// wait for its answer instead of each taking the engine lock for the same read. A claim given up (its
// stream stopped mid-read) leaves the slot to the next stream that asks.
class SharedShellChanges {
 public:
  using Change = std::shared_ptr<const SharedShellChange>;
  enum class Claim : std::uint8_t { ready, mine, theirs };

  // Under the lock: the change when it is known; else whether this caller reads it or waits.
  Claim claim(const StoredEvent& event, Change& change, std::uint64_t& seen) {
    std::lock_guard lock(mutex_);
    Entry& slot = slots_[event->sequence % kEventItemCacheSize];
    if (slot.event == event) {
      if (slot.ready) {
        change = slot.change;
        return Claim::ready;
      }
      if (slot.reading) {
        seen = settled_.version();
        return Claim::theirs;
      }
    }
    slot = Entry{event, nullptr, false, true};
    return Claim::mine;
  }
  void settle(const StoredEvent& event, std::optional<Change> change) {
    {
      std::lock_guard lock(mutex_);
      Entry& slot = slots_[event->sequence % kEventItemCacheSize];
      if (slot.event == event && slot.reading) {
        slot.reading = false;
        slot.ready = change.has_value();
        if (change) slot.change = std::move(*change);
      }
    }
    settled_.notify();
  }
  const support::async::AsyncNotifier& settled() const { return settled_; }

 private:
  struct Entry {
    StoredEvent event;
    Change change;
    bool ready = false;
    bool reading = false;
  };
  std::mutex mutex_;
  std::array<Entry, kEventItemCacheSize> slots_;
  support::async::AsyncNotifier settled_;  // raised whenever a claim ends
};

Json kind_item(const char* kind) {
  Json object = Json::object();
  object["kind"] = kind;
  return object;
}

// The store counts sequences in signed 64 bits; a client's sequence beyond them has nothing after it.
std::int64_t store_sequence(std::uint64_t sequence) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(sequence > kMax ? kMax : sequence);
}

RpcError store_rpc_error(const store::StoreError& error) {
  return RpcError{RpcErrorCode::internal, store::store_error_display(error), std::nullopt};
}

bool is_project_event(const c::OrchestrationEvent& event) {
  return event.type() <= c::OrchestrationEventType::ProjectDeleted;
}

// The liveness of a thread-upserted item, looked up with the engine lock released.
asio::awaitable<void> fill_liveness(const ServerRuntime& runtime, c::OrchestrationShellStreamItem& item) {
  auto* upserted = std::get_if<c::ShellThreadUpserted>(&item);
  if (!upserted) co_return;
  std::optional<BackgroundLiveness> liveness =
      co_await async_read_thread_liveness(runtime.liveness, upserted->thread.id.str());
  upserted->thread.background_liveness = shell_liveness(liveness);
}

// Sends a fresh shell snapshot and makes it the stream's starting point.
asio::awaitable<bool> send_shell_snapshot(const ServerRuntime& runtime, ShellStreamState& shown,
                                          std::uint64_t& last_sent, StreamSink& sink) {
  c::OrchestrationShellSnapshot snapshot = co_await build_shell_snapshot(runtime, false);
  shown.reset_from_snapshot(snapshot);
  last_sent = snapshot.snapshot_sequence;
  Json item = kind_item("snapshot");
  item["snapshot"] = c::into_shell_snapshot_value(std::move(snapshot));
  co_return co_await send_item(sink, std::move(item));
}

asio::awaitable<bool> send_shell_item(StreamSink& sink, ShellStreamState& shown,
                                      const c::OrchestrationShellStreamItem& item) {
  if (!shown.filter_shell_item(item)) co_return true;
  Json value = c::encode_shell_stream_item_value(item);
  co_return co_await send_item(sink, std::move(value));
}

// The shell items of one replay page, read under one hold of the engine lock. Every event of the page sees
// the same read model, so the item of an aggregate's first event in the page stands for its later ones
// (the filter would hold those back as repeats).
struct PageItem {
  std::size_t event;  // its position in the page
  c::OrchestrationShellStreamItem item;
};
std::vector<PageItem> shell_items_in_page(const c::OrchestrationReadModel& model,
                                          const std::vector<c::OrchestrationEvent>& page) {
  std::vector<PageItem> items;
  std::unordered_set<std::string_view> seen_projects;
  std::unordered_set<std::string_view> seen_threads;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const c::OrchestrationEvent& event = page[i];
    auto& seen = is_project_event(event) ? seen_projects : seen_threads;
    if (!seen.insert(event.aggregate_id).second) continue;
    if (auto item = shell_item_in(model, event)) items.push_back(PageItem{i, std::move(*item)});
  }
  return items;
}

asio::awaitable<std::optional<c::OrchestrationThreadDetailSnapshot>> thread_snapshot(const ServerRuntime& runtime,
                                                                                     const c::ThreadId& id) {
  co_return co_await build_thread_detail_snapshot(runtime, id.str());
}

RpcError thread_not_found(const c::ThreadId& id) {
  return RpcError{RpcErrorCode::not_found, "thread " + id.str() + " not found", std::nullopt};
}

Json thread_snapshot_item(const c::OrchestrationThreadDetailSnapshot& snapshot) {
  Json item = kind_item("snapshot");
  item["snapshot"] = c::encode_thread_detail_snapshot_value(snapshot);
  return item;
}

}  // namespace

bool is_assistant_message(const c::OrchestrationEvent& event) {
  const auto* sent = std::get_if<c::ThreadMessageSent>(&event.body);
  return sent && sent->role == c::OrchestrationMessageRole::Assistant;
}

std::optional<c::OrchestrationShellStreamItem> shell_item_in(const c::OrchestrationReadModel& model,
                                                             const c::OrchestrationEvent& event) {
  if (is_project_event(event)) {
    const c::OrchestrationProject* project = core::find_project(model, event.aggregate_id);
    if (!project) return std::nullopt;
    if (project->deleted_at) return c::ShellProjectRemoved{event.sequence, project->id};
    return c::ShellProjectUpserted{event.sequence, core::build_project_shell(*project)};
  }
  const c::OrchestrationThread* thread = core::find_thread(model, event.aggregate_id);
  if (!thread) return std::nullopt;
  if (thread->deleted_at) return c::ShellThreadRemoved{event.sequence, thread->id};
  return c::ShellThreadUpserted{event.sequence, core::build_thread_shell(*thread)};
}

asio::awaitable<std::optional<c::OrchestrationShellStreamItem>> shell_item_for_event(ServerRuntime runtime,
                                                                                     StoredEvent event) {
  auto query = [&event](const c::OrchestrationReadModel& model) { return shell_item_in(model, *event); };
  std::optional<c::OrchestrationShellStreamItem> item = co_await async_run_read_model_query(runtime, std::move(query));
  if (item) co_await fill_liveness(runtime, *item);
  co_return item;
}

EncodedItem thread_event_item(const StoredEvent& event) {
  static EncodedEvents encoded;
  return encoded.find_or_encode(event, [](const c::OrchestrationEvent& stored) {
    Json value = kind_item("event");
    value["event"] = c::encode_event_value(stored);
    return encode_item(value);
  });
}

asio::awaitable<std::shared_ptr<const SharedShellChange>> shared_shell_change(ServerRuntime runtime,
                                                                            StoredEvent event) {
  static SharedShellChanges changes;
  for (;;) {
    SharedShellChanges::Change change;
    std::uint64_t seen = 0;
    const SharedShellChanges::Claim claim = changes.claim(event, change, seen);
    if (claim == SharedShellChanges::Claim::ready) co_return change;
    if (claim == SharedShellChanges::Claim::theirs) {
      co_await support::async::async_wait_changed(changes.settled(), seen);
      continue;
    }
    // This stream reads it; stopped before the end, it gives the claim up for another to take.
    struct GiveUp {
      SharedShellChanges& changes;
      const StoredEvent& event;
      bool done = false;
      ~GiveUp() {
        if (!done) changes.settle(event, std::nullopt);
      }
    } give_up{changes, event};
    std::optional<c::OrchestrationShellStreamItem> item = co_await shell_item_for_event(runtime, event);
    if (item) {
      EncodedItem encoded = encode_item(c::encode_shell_stream_item_value(*item));
      change = std::make_shared<const SharedShellChange>(SharedShellChange{std::move(*item), std::move(encoded)});
    }
    give_up.done = true;
    changes.settle(event, change);
    co_return change;
  }
}

asio::awaitable<void> send_stream_params_error(StreamSink sink, std::string message) {
  RpcError error{RpcErrorCode::invalid_params, std::move(message), std::nullopt};
  co_await send_final_error(std::move(sink), std::move(error));
}

asio::awaitable<void> run_shell_stream(ServerRuntime runtime, c::OrchestrationSubscribeShellInput input,
                                       StreamSink sink) {
  EventBroadcast::Receiver receiver = runtime.event_broadcast->subscribe();
  std::uint64_t last_sent = 0;
  ShellStreamState shown;

  if (!input.after_sequence) {
    if (!co_await send_shell_snapshot(runtime, shown, last_sent, sink)) co_return;
  } else {
    std::int64_t cursor = store_sequence(*input.after_sequence);
    for (;;) {
      auto fetched = co_await async_fetch_events_after(runtime, cursor, kShellReplayPageSize);
      if (!fetched) {
        RpcError error = store_rpc_error(fetched.error());
        co_await send_final_error(std::move(sink), std::move(error));
        co_return;
      }
      const std::vector<c::OrchestrationEvent>& page = *fetched;
      if (page.empty()) break;
      cursor = static_cast<std::int64_t>(page.back().sequence);
      auto read = [&page](const c::OrchestrationReadModel& model) { return shell_items_in_page(model, page); };
      std::vector<PageItem> items = co_await async_run_read_model_query(runtime, std::move(read));
      for (PageItem& entry : items) {
        co_await fill_liveness(runtime, entry.item);
        if (!co_await send_shell_item(sink, shown, entry.item)) co_return;
      }
      last_sent = page.back().sequence;
    }
  }
  if (input.request_completion_marker.value_or(false)) {
    Json marker = kind_item("synchronized");
    if (!co_await send_item(sink, std::move(marker))) co_return;
  }

  for (;;) {
    RecvResult<StoredEvent> next = co_await async_recv<StoredEvent>(receiver);
    if (std::holds_alternative<Closed>(next)) co_return;
    if (std::holds_alternative<Lagged>(next)) {
      if (!co_await send_shell_snapshot(runtime, shown, last_sent, sink)) co_return;
      continue;
    }
    StoredEvent event = std::get<StoredEvent>(std::move(next));
    if (event->sequence <= last_sent) continue;
    last_sent = event->sequence;
    if (is_assistant_message(*event)) continue;
    std::shared_ptr<const SharedShellChange> change = co_await shared_shell_change(runtime, event);
    if (!change || !shown.filter_shell_item(change->item)) continue;
    EncodedItem item = change->encoded;
    if (!co_await send_item(sink, std::move(item))) co_return;
  }
}

asio::awaitable<void> run_thread_stream(ServerRuntime runtime, c::OrchestrationSubscribeThreadInput input,
                                        StreamSink sink) {
  EventBroadcast::Receiver receiver = runtime.event_broadcast->subscribe();
  std::uint64_t last_sent = 0;
  const c::ThreadId& thread_id = input.thread_id;

  bool replayed = false;
  if (input.after_sequence) {
    const std::uint64_t after = *input.after_sequence;
    auto fetched = co_await async_fetch_thread_events_after(runtime, thread_id.str(), store_sequence(after),
                                                            static_cast<std::int64_t>(kThreadReplayLimit + 1));
    if (!fetched) {
      RpcError error = store_rpc_error(fetched.error());
      co_await send_final_error(std::move(sink), std::move(error));
      co_return;
    }
    const auto head = static_cast<std::uint64_t>(std::max<std::int64_t>(fetched->head_sequence, 0));
    if (after <= head && fetched->events.size() <= kThreadReplayLimit) {
      for (const auto& event : fetched->events) {
        Json item = kind_item("event");
        item["event"] = c::encode_event_value(event);
        if (!co_await send_item(sink, std::move(item))) co_return;
      }
      last_sent = head;
      replayed = true;
    }
  }
  if (!replayed) {
    std::optional<c::OrchestrationThreadDetailSnapshot> snapshot = co_await thread_snapshot(runtime, thread_id);
    if (!snapshot) {
      RpcError error = thread_not_found(thread_id);
      co_await send_final_error(std::move(sink), std::move(error));
      co_return;
    }
    last_sent = snapshot->snapshot_sequence;
    Json item = thread_snapshot_item(*snapshot);
    if (!co_await send_item(sink, std::move(item))) co_return;
  }
  if (input.request_completion_marker.value_or(false)) {
    Json marker = kind_item("synchronized");
    if (!co_await send_item(sink, std::move(marker))) co_return;
  }

  for (;;) {
    RecvResult<StoredEvent> next = co_await async_recv<StoredEvent>(receiver);
    if (std::holds_alternative<Closed>(next)) co_return;
    if (std::holds_alternative<Lagged>(next)) {
      std::optional<c::OrchestrationThreadDetailSnapshot> snapshot = co_await thread_snapshot(runtime, thread_id);
      if (!snapshot) {
        RpcError error = thread_not_found(thread_id);
      co_await send_final_error(std::move(sink), std::move(error));
        co_return;
      }
      last_sent = snapshot->snapshot_sequence;
      Json item = thread_snapshot_item(*snapshot);
      if (!co_await send_item(sink, std::move(item))) co_return;
      continue;
    }
    StoredEvent event = std::get<StoredEvent>(std::move(next));
    if (event->sequence <= last_sent) continue;
    last_sent = event->sequence;
    if (event->aggregate_id != thread_id.view() || is_project_event(*event)) continue;
    EncodedItem item = thread_event_item(event);
    if (!co_await send_item(sink, std::move(item))) co_return;
  }
}

}  // namespace kavri::server::streams
