/*
 * Splits one progress report into up to three kinds of rows. All members are read first, because
 * whether typed usage could be built decides which rows are needed. The main and usage rows then
 * share the same title and linkage, and rows for workflow members are appended after them.
 */
#include "kavri/provider/mapping/task_progress.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/task_records.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/workflow_progress.hpp"

namespace kavri::provider::mapping {

using contracts::OrchestrationThreadActivityTone;

Commands map_task_progress(ProviderMapper& mapper, const Json& message) {
  std::optional<std::string> task_id = get_trimmed_str(message, "task_id");
  if (!task_id) return {};
  const std::string description = get_trimmed_str(message, "description").value_or("");
  const std::optional<std::string> summary = get_trimmed_str(message, "summary");
  std::optional<std::string> last_tool = get_trimmed_str(message, "last_tool_name");
  // The pointer is set as soon as the member exists, so even a null usage is copied raw to the
  // main row. Only an object with a valid total also gives typed usage.
  const auto usage_member = message.find("usage");
  const Json* usage = usage_member == message.end() ? nullptr : &*usage_member;
  std::optional<Json> typed_usage = typed_task_usage(usage);
  const Json* workflow = support::find_member(message, "workflow_progress");
  std::optional<WorkflowProgress> progress = workflow ? read_workflow_progress(*workflow) : std::nullopt;

  Json linkage = task_linkage(mapper, *task_id);
  // Overwrites the recorded role, since the linkage only fills gaps later and the role reported
  // now should win.
  if (auto role = get_trimmed_str(message, "subagent_type")) linkage["role"] = std::move(*role);
  std::optional<std::string> title;
  if (!description.empty()) title = ellipsize_chars(description, 120);

  Commands out;
  // Without typed usage the main row is written even if the report holds nothing but its id;
  // otherwise such a report would give no row.
  if (summary || last_tool || !typed_usage) {
    Json payload = Json::object();
    payload["taskId"] = *task_id;
    // The summary is preferred as detail. With neither text the member is still written, as an
    // empty string.
    payload["detail"] = ellipsize_chars(summary ? *summary : description, 180);
    if (title) payload["title"] = *title;
    if (summary) payload["summary"] = ellipsize_chars(*summary, 180);
    if (last_tool) payload["lastToolName"] = std::move(*last_tool);
    if (usage) payload["usage"] = *usage;
    if (progress && !progress->phases.empty()) payload["phases"] = workflow_phases_json(*progress);
    // Passes a copy, because the usage row below may need the linkage too; that second merge can
    // take it over.
    merge_missing_keys(payload, linkage);
    auto id = contracts::EventId::trusted("task-progress:" + mapper.thread_id.str() + ":" + *task_id);
    // Falls back on the reported description only. A recorded title may reach the payload through
    // the linkage while the summary still reads "Reasoning update".
    out.push_back(append_activity(mapper, std::move(id), OrchestrationThreadActivityTone::Info, "task.progress",
                                  title ? *title : std::string("Reasoning update"), std::move(payload)));
  }
  if (typed_usage) {
    Json payload = Json::object();
    payload["taskId"] = *task_id;
    payload["usageSnapshot"] = true;
    payload["typedUsage"] = std::move(*typed_usage);
    if (title) payload["title"] = *title;
    merge_missing_keys(payload, std::move(linkage));
    auto id = contracts::EventId::trusted("task-usage:" + mapper.thread_id.str() + ":" + *task_id);
    out.push_back(append_activity(mapper, std::move(id), OrchestrationThreadActivityTone::Info, "task.progress",
                                  "Task usage updated", std::move(payload)));
  }
  // Independent of the two rows above, so a pure usage report still brings its member rows.
  if (progress) {
    Commands members = workflow_member_rows(mapper, *task_id, *progress);
    std::move(members.begin(), members.end(), std::back_inserter(out));
  }
  return out;
}

}  // namespace kavri::provider::mapping
