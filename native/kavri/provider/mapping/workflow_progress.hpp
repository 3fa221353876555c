// The phases and member agents that a local workflow reports in its task progress ("workflow_progress").
// The phases travel on the workflow's own progress row; each member agent becomes a roster entry of its
// own through "task.progress" rows kept out of the parent's timeline. A member's row is made again only
// when what is reported about it changed since its last row in the session.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

inline constexpr std::size_t kMaxWorkflowPhases = 64;
inline constexpr std::size_t kMaxWorkflowMembers = 100;

struct WorkflowMember {
  std::string reported_status = "running";
  std::optional<std::string> label;
  std::optional<std::uint64_t> phase_index;
  std::optional<std::string> phase_title;
  std::optional<std::string> model;
  std::optional<std::uint64_t> attempt;
  std::optional<std::string> last_tool;
  std::optional<std::string> error;
  std::optional<std::uint64_t> tokens;
  std::optional<std::uint64_t> tool_calls;
};

struct WorkflowProgress {
  std::map<std::uint64_t, std::string> phases;        // by phase index; the first title given wins
  std::map<std::uint64_t, WorkflowMember> members;    // by member index; the last element wins
};

// Nothing when the value is not a non-empty array or names neither a phase nor a member. Past 64 phases
// and 100 members further ones are dropped.
std::optional<WorkflowProgress> read_workflow_progress(const support::Json& value);

// [{"index":…,"title":…}, …] in ascending index order.
support::Json workflow_phases_json(const WorkflowProgress& progress);

// "completed", "idle", "failed", "cancelled", "pending" or "running" (exact comparison; anything unknown
// is running).
std::string_view normalize_member_status(std::string_view reported);

// The compact JSON text of [status, label, model, last tool, error, tokens, tool calls, phase index,
// phase title, attempt], null for each absent field.
std::string workflow_member_fingerprint(const WorkflowMember& member);

// One "task.progress" row per member whose state changed since its last row, in ascending index order.
Commands workflow_member_rows(ProviderMapper& mapper, std::string_view parent_task_id,
                                                             const WorkflowProgress& progress);

}  // namespace kavri::provider::mapping
