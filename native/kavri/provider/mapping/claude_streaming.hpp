// The CLI's partial-message events ("stream_event"): usage updates feed the context-window meter and the
// turn statistics; text blocks become assistant deltas; thinking blocks become one "reasoning.progress" row
// each; tool-use blocks start a tool row that follows its input as it streams in. Subagent text and thinking
// go to the side events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

inline constexpr std::uint64_t kDefaultContextWindow = 200'000;
inline constexpr std::uint64_t kLongContextWindow = 1'000'000;

Commands map_stream_event(ProviderMapper& mapper, ClaudeSideEvents& side, const Json& event,
                          const std::optional<std::string>& parent_tool_use_id);

// The payload of every tool row: {itemType, toolCallId, status, data {toolName, input}, detail (cut to 400
// characters), the parent tool use and its task when the call ran inside a subagent, and `extra`'s members}.
Json tool_activity_payload(const ProviderMapper& mapper, std::string_view tool_use_id, const ToolUseRecord& record,
                           std::string_view status, std::string_view detail, const Json* extra);

struct ToolInputUpdate {
  contracts::InternalCommand command;  // the "tool.updated" row
  ToolItemType item_type;
  std::string summary;
};
// Replaces a tool use's input; a row only when the input's summary changed.
std::optional<ToolInputUpdate> update_tool_input(ProviderMapper& mapper, const std::string& tool_use_id, Json input);

// The id of the task that a tool use started, when one is known.
std::optional<std::string> task_of_tool_use(const ProviderMapper& mapper, std::string_view tool_use_id);

}  // namespace kavri::provider::mapping
