// The effects that follow a commit under the engine lock: usage heartbeats, session re-pins queued as
// follow-ups, and for a settled turn the turn-finished notice, the settings sync notice and the
// compaction of the thread's rows. None of them can fail the dispatch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::server {

void run_post_commit_effects(CommandEngine& engine, RuntimeHooks& hooks, UsageMemory& usage,
                             const std::vector<contracts::OrchestrationEvent>& events,
                             std::vector<SessionPinUpdate>& follow_ups);

// The last component of a workspace root ("" for a root or a drive root).
std::string project_name_of(std::string_view workspace_root);

}  // namespace kavri::server
