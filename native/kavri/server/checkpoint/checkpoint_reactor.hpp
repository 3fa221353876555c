// The checkpoint reactor: one task that follows the event broadcast for the life of the server and keeps
// the per-turn git checkpoints of every thread's workspace. A turn request makes sure the current state has
// a checkpoint, and tells the turn start when it does (`TurnBaselines`); the end of a turn (the session
// going from running to ready, interrupted or error) captures the next one and records which files the turn
// changed (`thread.turn.diff.complete`); a revert request restores the workspace from the chosen checkpoint
// (`thread.revert.complete`, or an error activity); a deleted thread loses its refs. Each thread's events
// are handled in order, in a lane of their own, so one thread's git work never holds up another's. Git
// work runs on the child-process pool; the reactor's own commands go through the central dispatch like
// every other.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::support::async {
class KeyedLanes;
}  // namespace kavri::support::async

namespace kavri::server::checkpoint {

inline constexpr std::string_view kReactorLogTarget = "kavri_server::checkpoint_reactor";

struct CheckpointReactor {
  // The reactor's own copy of the runtime: its way to the read model, the log and the dispatch.
  ServerRuntime runtime;
  // The turn each thread's session last reported running, until that session reports the turn's end.
  std::mutex active_turns_mutex;
  std::map<std::string, std::string, std::less<>> active_turns;
  // The last event stored before the broadcast receiver was subscribed: after a lag, the events above the
  // last handled one are read back from the log.
  std::uint64_t subscribed_after = 0;
  // Every event up to this sequence has been handled (for waiting on the reactor in tests and benchmarks).
  std::atomic<std::uint64_t> last_handled{0};
  // One lane per thread; made when the loop starts.
  std::shared_ptr<support::async::KeyedLanes> lanes;
};

// Where a thread's checkpoints live and how far they go.
struct CheckpointContext {
  std::string workspace;             // the thread's worktree, else its project's workspace root
  std::uint64_t highest_turn_count = 0;  // 0 when the thread has no checkpoint summary
};

std::shared_ptr<CheckpointReactor> new_checkpoint_reactor(ServerRuntime runtime);

// Subscribes to the broadcast at once (every event stored after this call is seen), takes on the baselines
// of the turns requested from then on, and spawns run_checkpoint_reactor on a strand of `executor`. The
// caller may drop the handle: the task runs on until the broadcast closes.
support::async::TaskHandle spawn_checkpoint_reactor(boost::asio::any_io_executor executor,
                                           std::shared_ptr<CheckpointReactor> reactor);

// Hands the broadcast's events to handle_checkpoint_event, each thread's in order in its own lane, until the
// broadcast closes (then it waits for the lanes to finish). A receiver that fell behind logs WARN
// "checkpoint reactor lagged" and reads the lost events back from the log, so no turn end or revert is lost.
support::async::Awaitable<void> run_checkpoint_reactor(std::shared_ptr<CheckpointReactor> reactor,
                                                    EventBroadcast::Receiver receiver);

// Handles one stored event; a failure comes back as text.
support::async::Awaitable<std::optional<std::string>> handle_checkpoint_event(std::shared_ptr<CheckpointReactor> reactor,
                                                                           StoredEvent event);

// The context of `thread_id`, or nothing when the thread or its project is missing from the read model.
support::async::Awaitable<std::optional<CheckpointContext>> query_checkpoint_context(ServerRuntime runtime,
                                                                                  std::string thread_id);

// "checkpoint:{kind}:{thread id}:{fresh uuid}".
std::string checkpoint_command_id(std::string_view kind, std::string_view thread_id);

}  // namespace kavri::server::checkpoint
