// The CLI's "system" messages: status changes and API retries (the turn's working phase), background tasks
// and subagents (the task table and their rows), thinking estimates, context compaction, permission
// denials, model fallbacks and the output of local commands. Also the side-item mapping of a Claude
// session, which routes permission requests, cancellations, system messages and subagent narration here.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// A thinking estimate outside a thinking block that grew by less than this many tokens is shown only after
// kThinkingEstimateQuiet.
inline constexpr std::uint64_t kThinkingEstimateStep = 100;
inline constexpr std::chrono::milliseconds kThinkingEstimateQuiet{900};

// Whether a "status" system message names a working phase ("requesting" or "compacting"), the only ones it maps
// to anything. The CLI also sends a "status" without one (`"status": null` when its permission mode is set between
// turns), which is no sign of a turn.
bool status_names_a_phase(const Json& message);

// The commands of one system message, in order. Unknown subtypes give nothing and a debug log line.
Commands map_claude_system_message(ProviderMapper& mapper, std::string_view subtype, const Json& message);

// The "context-compaction" row with the compaction's metadata (null when there is none).
contracts::InternalCommand build_compaction_activity(ProviderMapper& mapper, Json metadata);

// The side items of a Claude session mapped: approvals, questions and plans, system messages, subagent
// narration.
class ClaudeOutputSideEvents final : public ClaudeSideEvents {
 public:
  MappingOutput map_permission_request(ProviderMapper& mapper, const std::string& request_id,
                                       const claude::PermissionRequest& request) override;
  Commands map_request_cancelled(ProviderMapper& mapper, const std::string& request_id) override;
  Commands map_system_message(ProviderMapper& mapper, std::string_view subtype, const Json& message) override;
  Commands map_agent_block_start(ProviderMapper& mapper, std::string_view task_id, std::string_view parent_tool_use_id,
                                 std::uint64_t index, std::string_view block_type) override;
  Commands map_agent_block_delta(ProviderMapper& mapper, std::string_view parent_tool_use_id, std::uint64_t index,
                                 std::string_view delta_type, const Json& delta) override;
  Commands map_agent_block_stop(ProviderMapper& mapper, std::string_view parent_tool_use_id,
                                std::uint64_t index) override;
  Commands map_agent_final_item(ProviderMapper& mapper, std::string_view task_id, std::string_view parent_tool_use_id,
                                const Json& element) override;
};

// A shared instance.
std::shared_ptr<ClaudeSideEvents> claude_output_side_events();

}  // namespace kavri::provider::mapping
