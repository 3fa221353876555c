// The server's runtime record: the command engine (read model and event store) behind the engine lock,
// the broadcast of stored events, and the central dispatch through which every command reaches the log.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/mcp/registry.hpp"
#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/server/runtime/engine_lock.hpp"
#include "kavri/server/runtime/liveness.hpp"
#include "kavri/server/runtime/runtime_hooks.hpp"
#include "kavri/store/engine/engine_error.hpp"
#include "kavri/store/store/event_store.hpp"
#include "kavri/support/error.hpp"

namespace kavri::server::checkpoint {
class TurnBaselines;
}

namespace kavri::server {

struct CommandEngine {
  contracts::OrchestrationReadModel read_model;
  store::EventStore store;
};

using StoredEvent = std::shared_ptr<const contracts::OrchestrationEvent>;
using EventBroadcast = Broadcast<StoredEvent>;
inline constexpr std::size_t kEventBroadcastCapacity = 4096;
// Small enough that the pages in flight (a page's texts as read, then its decoded events) stay in the
// caches of the cores that pass them from the reader to a decoder to the fold. At 2,000 rows a page held
// about 3 MB of texts, six pages were in flight on two cores, and the replay took about an eighth more
// processor time.
inline constexpr std::int64_t kReplayPageSize = 250;

struct ServerRuntime {
  std::shared_ptr<Locked<CommandEngine>> engine;
  std::shared_ptr<EventBroadcast> event_broadcast;
  std::optional<std::filesystem::path> attachments_dir;  // each copy holds its own
  std::shared_ptr<mcp::McpRegistry> mcp = std::make_shared<mcp::McpRegistry>();
  std::shared_ptr<LivenessMap> liveness = std::make_shared<LivenessMap>();
  std::shared_ptr<UsageMemory> usage = std::make_shared<UsageMemory>();
  std::shared_ptr<RuntimeHooks> hooks = std::make_shared<RuntimeHooks>();
  // Made with the runtime: the turn start waits on it for the baseline checkpoints (none: nothing to wait for).
  std::shared_ptr<checkpoint::TurnBaselines> turn_baselines;
};

struct DispatchOutcome {
  std::vector<contracts::OrchestrationEvent> stored_events;  // empty for a repeated command id
  std::int64_t sequence = 0;
};

using DispatchResult = std::expected<DispatchOutcome, store::EngineError>;

// Decides, stores, folds and broadcasts one command under the engine lock. A command id seen before for
// the same aggregate answers from its receipt without deciding again; one seen for another aggregate
// fails with `CommandIdReused`. After a commit, still under the lock: the post-commit effects, the
// background liveness update, the session-pin follow-ups, then the broadcast. Every stored event goes out
// on the broadcast before the lock is released, so receivers see events in sequence order across
// concurrent dispatches. Blocks while it waits for the locks; coroutines use async_dispatch_command
// (runtime_async.hpp), which runs the same steps.
DispatchResult dispatch_command(const ServerRuntime& runtime, const contracts::OrchestrationCommand& command,
                                contracts::OrchestrationActorKind actor);

struct ReplayOptions {
  std::int64_t page_size = kReplayPageSize;
  std::function<void(std::size_t events)> on_page;  // called after every page read, the empty one included
  std::optional<unsigned> decoders;  // threads that only decode pages; none given: a count for the machine
};

// Rebuilds the read model from the whole log, in pages until a page comes back empty, and makes the
// runtime around it. The store is closed on failure.
store::StoreResult<ServerRuntime> replay_read_model(store::EventStore store, const ReplayOptions& options = {});

// Opens the store of the state directory and replays the log. Errors carry "opening state database" or
// "replaying event log". The store's maintenance pass runs later, once the server listens
// (run_start_maintenance).
support::Result<ServerRuntime> open_server_runtime(const std::filesystem::path& state_dir,
                                                   const ReplayOptions& options = {});

// The start-up maintenance pass over the engine's store (tool-row rewrite, compaction, receipt pruning),
// run by the caller under the engine lock once the server listens and before the provider reactor starts.
// A pass that rewrote tool rows leaves the read model folded again from the log, so it holds the ids the
// store now holds. Failures are logged and never stop the start. The coroutine form is
// async_run_start_maintenance (runtime_async.hpp).
void run_start_maintenance(CommandEngine& engine);

// Seconds between two instants for notices that take an unsigned count: a negative span (clock skew, an
// update stamped before the turn began) counts as 0 instead of wrapping round.
std::uint64_t clamp_elapsed_seconds(std::int64_t from_ms, std::int64_t to_ms);

}  // namespace kavri::server
