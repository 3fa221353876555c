// The Claude CLI items that the output mapping hands on rather than maps itself: permission requests and
// their cancellations, "system" messages, and the streamed and final text and thinking of subagents
// (output whose `parent_tool_use_id` names a known task). The default maps nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/claude/process.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

// The commands of one driver item, in dispatch order, and a permission answer the mapping decided by
// itself (the CLI's request id and the decision).
struct MappingOutput {
  Commands commands;
  std::optional<std::pair<std::string, claude::PermissionDecision>> answer;
};

class ClaudeSideEvents {
 public:
  virtual ~ClaudeSideEvents() = default;

  // A `can_use_tool` request. A turn is open: the mapping opened one when none was.
  virtual MappingOutput map_permission_request(ProviderMapper& mapper, const std::string& request_id,
                                               const claude::PermissionRequest& request);
  // The CLI withdrew one of its requests.
  virtual Commands map_request_cancelled(ProviderMapper& mapper, const std::string& request_id);
  // A "system" message; its `session_id` is already stored.
  virtual Commands map_system_message(ProviderMapper& mapper, std::string_view subtype, const Json& message);

  // A "text" or "thinking" content block (`block_type`) of a subagent starts at `index`; `task_id` is the
  // task whose tool use is `parent_tool_use_id`.
  virtual Commands map_agent_block_start(ProviderMapper& mapper, std::string_view task_id,
                                         std::string_view parent_tool_use_id, std::uint64_t index,
                                         std::string_view block_type);
  // A "text_delta" or "thinking_delta" (`delta` is the whole delta object) of a subagent's block.
  virtual Commands map_agent_block_delta(ProviderMapper& mapper, std::string_view parent_tool_use_id,
                                         std::uint64_t index, std::string_view delta_type, const Json& delta);
  virtual Commands map_agent_block_stop(ProviderMapper& mapper, std::string_view parent_tool_use_id,
                                        std::uint64_t index);
  // One "text" or "thinking" element (whole) of a subagent's complete assistant message.
  virtual Commands map_agent_final_item(ProviderMapper& mapper, std::string_view task_id,
                                        std::string_view parent_tool_use_id, const Json& element);
};

// A shared instance of the default.
std::shared_ptr<ClaudeSideEvents> no_claude_side_events();

}  // namespace kavri::provider::mapping
