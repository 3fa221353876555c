/*
 * Supplies the pieces that task rows are assembled from. Linkage is looked up in the mapper's task
 * table and includes the kind worked out from type and owning agent; callers merge it under the
 * members they have already set. Usage is reduced to typed counts through one strict integer
 * reader. Nothing here changes the mapper.
 */
#include "kavri/provider/mapping/task_records.hpp"

#include <array>

#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {
namespace {

// The view points into the given string, so it must not outlive the record it was taken from.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

std::string_view classify_task_agent_kind(std::optional<std::string_view> task_type,
                                          std::optional<std::string_view> agent_id) {
  // Matched exactly, so "Monitor" with a capital is not in the list and counts as an agent.
  static constexpr std::array<std::string_view, 6> kNonAgent = {"plan",    "dream",       "shell",
                                                                "monitor", "monitor_mcp", "local_bash"};
  bool non_agent = false;
  if (task_type)
    for (std::string_view t : kNonAgent) non_agent = non_agent || *task_type == t;
  // An owning agent changes the result only when the type is missing: no type with agent "a1" is
  // "background", no type without an agent is "agent". A blank agent id counts as none.
  if (agent_id && !support::is_blank(*agent_id)) return (!task_type || non_agent) ? "background" : "agent";
  return non_agent ? "background" : "agent";
}

Json task_linkage(const ProviderMapper& mapper, std::string_view task_id) {
  Json linkage = Json::object();
  const auto found = mapper.tasks.find(std::string(task_id));
  if (found == mapper.tasks.end()) {
    linkage["agentKind"] = "agent";
    return linkage;
  }
  const TaskInfo& task = found->second;
  linkage["agentKind"] = classify_task_agent_kind(view_of(task.task_type), view_of(task.agent_id));
  // Holds pointers to the optionals so that no strings are copied before it is known which are
  // set.
  const std::array<std::pair<const char*, const std::optional<std::string>*>, 8> members = {{
      {"taskType", &task.task_type},
      {"agentId", &task.agent_id},
      {"title", &task.title},
      {"role", &task.role},
      {"model", &task.model},
      {"effort", &task.effort},
      {"toolUseId", &task.tool_use_id},
      {"workflowName", &task.workflow_name},
  }};
  for (const auto& [key, value] : members)
    if (*value) linkage[key] = **value;
  return linkage;
}

// Takes the additions by value so that their members can be moved into the target. A key that the
// target already holds stays, whatever its value.
void merge_missing_keys(Json& target, Json additions) {
  if (!target.is_object() || !additions.is_object()) return;
  for (auto& [key, value] : additions.items())
    if (!target.contains(key)) target[key] = std::move(value);
}

std::optional<std::uint64_t> non_negative_integer(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Reached for integers stored as signed, such as a count built in code; a negative one is
  // refused before the cast could turn it into a huge number.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

std::optional<Json> typed_task_usage(const Json* usage) {
  if (!usage || !usage->is_object()) return std::nullopt;
  const auto total = non_negative_integer(*usage, "total_tokens");
  // The total decides about the whole object, while the other counts are optional one by one: a
  // total of 0 with output -1 gives just {"totalTokens":0}.
  if (!total) return std::nullopt;
  Json typed = Json::object();
  typed["totalTokens"] = *total;
  static constexpr std::array<std::pair<std::string_view, const char*>, 5> kMembers = {{
      {"input_tokens", "inputTokens"},
      {"cache_read_input_tokens", "cachedInputTokens"},
      {"output_tokens", "outputTokens"},
      {"tool_uses", "toolUses"},
      {"duration_ms", "durationMs"},
  }};
  for (const auto& [from, to] : kMembers)
    if (auto value = non_negative_integer(*usage, from)) typed[to] = *value;
  return typed;
}

// Types are compared exactly, and unknown ones share the label of a missing type. The returned
// views point to literals and stay valid.
std::string_view task_kind_label(std::optional<std::string_view> task_type) {
  if (!task_type) return "Task";
  const std::string_view t = *task_type;
  if (t == "plan") return "Plan task";
  if (t == "agent" || t == "subagent") return "Agent";
  if (t == "monitor") return "Monitor";
  if (t == "workflow" || t == "local_workflow") return "Workflow";
  if (t == "local_bash") return "Background command";
  return "Task";
}

}  // namespace kavri::provider::mapping
