// A subagent's text and thinking as they stream: each content block becomes one "agent.message" item that
// is shown when the block starts, updated at most every 750 ms while its text grows, and shown whole when
// the block stops. The subagent's complete message afterwards repeats what streaming delivered; those
// elements are recognised and dropped, and only items that never streamed are shown from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

inline constexpr std::chrono::milliseconds kAgentMessageThrottle{750};

// "agent-message:{threadId}:{taskId}:{n}".
contracts::EventId agent_message_event_id(const ProviderMapper& mapper, std::string_view task_id, std::uint64_t n);

// A "text" or "thinking" block of task `task_id` starts; any other block type gives nothing.
Commands map_agent_block_start(ProviderMapper& mapper, std::string_view task_id, std::string_view parent_tool_use_id,
                               std::uint64_t index, std::string_view block_type);
// The piece is the delta's "text", else its "thinking" (a non-text member adds nothing).
Commands map_agent_block_delta(ProviderMapper& mapper, std::string_view parent_tool_use_id, std::uint64_t index,
                               const Json& delta);
Commands map_agent_block_stop(ProviderMapper& mapper, std::string_view parent_tool_use_id, std::uint64_t index);
// One "text" or "thinking" element of the subagent's complete assistant message.
Commands map_agent_final_item(ProviderMapper& mapper, std::string_view task_id, std::string_view parent_tool_use_id,
                              const Json& element);

}  // namespace kavri::provider::mapping
