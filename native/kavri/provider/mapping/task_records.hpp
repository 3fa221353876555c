// Background tasks and subagents as the work log describes them: the linkage members every task row
// carries (so a row reads without its start row), the agent-or-background classification, the typed usage
// rollup and the label of a task type.
#pragma once

#include <optional>
#include <string_view>

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// {"agentKind", then each recorded member of "taskType", "agentId", "title", "role", "model", "effort",
// "toolUseId", "workflowName"}; {"agentKind": "agent"} for a task not in the table.
Json task_linkage(const ProviderMapper& mapper, std::string_view task_id);

// "background" for the inert and monitor task types, and for a task with an owning agent and no type;
// "agent" otherwise.
std::string_view classify_task_agent_kind(std::optional<std::string_view> task_type,
                                          std::optional<std::string_view> agent_id);

// Adds each member of `additions` that an object `target` lacks; a target that is not an object stays.
void merge_missing_keys(Json& target, Json additions);

// The RuntimeTaskUsage of a Claude usage object; none without a non-negative integer "total_tokens".
std::optional<Json> typed_task_usage(const Json* usage);

// "Plan task", "Agent", "Monitor", "Workflow", "Background command" or "Task".
std::string_view task_kind_label(std::optional<std::string_view> task_type);

// A member that is an integer >= 0.
std::optional<std::uint64_t> non_negative_integer(const Json& object, std::string_view key);

}  // namespace kavri::provider::mapping
