// Folding stored events into the read model. Applying trusts its input (every check happened when the
// command was decided): it cannot fail, and an event whose project or thread is unknown only advances the
// model's sequence and time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::core {

// Applies one event; events must come in ascending sequence, with the model held exclusively.
void apply_event_to_read_model(contracts::OrchestrationReadModel& model, const contracts::OrchestrationEvent& event);
// The same for an event the caller no longer needs: its larger parts move into the model instead of
// being copied (replay at start-up).
void apply_event_to_read_model(contracts::OrchestrationReadModel& model, contracts::OrchestrationEvent&& event);

// The work-log order: sequence (entries without one first, then ascending), then createdAt, then id.
bool activity_order_less(const contracts::OrchestrationThreadActivity& a,
                         const contracts::OrchestrationThreadActivity& b);

// An activity whose payload names a sub-agent: an object with a non-blank string "agentId".
bool is_sub_agent_activity(const contracts::OrchestrationThreadActivity& activity);

// Brings a sorted work log down to the limit: sub-agent entries go first (oldest first, no more than the
// excess), then the oldest entries of any kind.
void trim_thread_activities(std::vector<contracts::OrchestrationThreadActivity>& activities);

// The messages that survive a revert to `turn_count` turns, in their previous order.
std::vector<contracts::OrchestrationMessage> retain_messages_after_revert(
    std::vector<contracts::OrchestrationMessage> messages, const std::unordered_set<std::string>& retained_turn_ids,
    std::uint64_t turn_count);

// The finished latest turn that a checkpoint stands for.
contracts::OrchestrationLatestTurn latest_turn_from_checkpoint(
    const contracts::OrchestrationCheckpointSummary& checkpoint);

}  // namespace kavri::core
