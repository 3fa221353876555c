// The reduced picture of one thread that the integration stream and the history method keep, and the
// reducers that fold stored events into it. Each reducer call returns the stream items the event produces;
// with item output off (rebuilding a state from older events) the state changes the same way and no item is
// built. A state belongs to one task at a time and has no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/integration/stream.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

// What every item of a thread carries and what tool summaries make paths relative to; shared, read-only.
struct ThreadStreamContext {
  std::string project_id;
  std::vector<std::string> roots;  // the thread's worktree, then its project's folder, when known
};

struct StreamOptions {
  std::uint64_t max_message_length = 4000;
  bool deltas = false;
};

struct TrackedTask {
  std::uint64_t sequence = 0;
  std::optional<std::string> description;
};

// The status line last sent; only these three decide whether a new one goes out.
struct StreamStatus {
  std::optional<std::string> label;
  std::string state;
  std::optional<std::string> detail;
  bool operator==(const StreamStatus&) const = default;
};

struct IntegrationStreamState {
  std::shared_ptr<const ThreadStreamContext> context;
  std::optional<std::string> title;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  bool closed = false;
  bool settled = false;
  std::optional<contracts::OrchestrationSessionStatus> session_status;
  std::optional<TurnState> turn;
  std::optional<std::uint64_t> last_context_percent;
  std::optional<std::pair<std::string, std::uint32_t>> message_ordinal;  // turn key, assistant messages so far
  std::optional<StreamStatus> status;
  std::unordered_map<std::string, std::string> streamed_text;
  std::unordered_set<std::string> counted_messages;
  std::unordered_set<std::string> emitted_messages;
  std::unordered_set<std::string> emitted_tools;
  std::unordered_set<std::string> finished_agents;
  std::unordered_map<std::string, std::optional<std::string>> agents;  // task id → title
  std::unordered_map<std::string, std::string> agent_tool_uses;        // spawning tool-use id → task id
  std::unordered_map<std::string, std::string> agent_last_messages;    // spawning tool-use id → text
  std::unordered_map<std::string, TrackedTask> background_tasks;
  std::unordered_map<std::string, TrackedTask> monitors;
  std::uint64_t task_sequence = 0;
  std::set<std::string, std::less<>> pending_approvals;
  std::set<std::string, std::less<>> pending_inputs;
  UsageTotals totals;
};

// Where one reducer call writes its items.
struct StreamItemSink {
  std::vector<Json>& items;
  const contracts::OrchestrationEvent& event;
  const ThreadStreamContext& context;
  bool output;
};

IntegrationStreamState new_stream_state(std::shared_ptr<const ThreadStreamContext> context);

// Folds one stored event of the thread into the state and returns its items in order (none when the state
// is closed or output is off).
std::vector<Json> apply_event_to_stream_state(IntegrationStreamState& state, const contracts::OrchestrationEvent& event,
                                              const StreamOptions& options, bool output);

// The part of the reducer that reads `thread.activity-appended` activities.
void apply_activity_to_stream_state(IntegrationStreamState& state, const contracts::OrchestrationThreadActivity& activity,
                                    std::uint64_t max_message_length, StreamItemSink& sink);

// Appends {type, cursor, at, projectId, threadId, turnId when given} merged with the masked payload's members
// (a payload member replaces a common one of the same name); nothing when output is off.
void push_stream_item(StreamItemSink& sink, std::string_view type, std::optional<std::string_view> turn_id,
                      Json payload);

// Removes `key` from both maps and answers what the second held.
std::optional<std::string> remove_tracked_item(std::unordered_map<std::string, std::string>& first,
                                               std::unordered_map<std::string, std::string>& second,
                                               std::string_view key);
// The number of assistant messages counted under `turn_key`; another key starts again from 0.
std::uint32_t next_message_ordinal(IntegrationStreamState& state, std::string_view turn_key);
void note_assistant_message(IntegrationStreamState& state, std::string_view message_id,
                            std::optional<std::string_view> turn_id, std::string_view thread_id);

}  // namespace kavri::server::integration
