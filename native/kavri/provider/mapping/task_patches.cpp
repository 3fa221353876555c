/*
 * Turns one status patch of a background task into at most one "task.updated" row. The patch is
 * checked first: no task id or a terminal status ends the call before anything is built. The
 * payload is then filled from the members that have the right type, completed with the linkage
 * recorded for the task, and handed over together with the task id.
 */
#include "kavri/provider/mapping/task_patches.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "kavri/core/time/time.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/task_records.hpp"
#include "kavri/provider/mapping/text.hpp"

namespace kavri::provider::mapping {
namespace {

// Unix milliseconds when the member is an integer that fits a signed 64-bit count.
std::optional<std::int64_t> signed_millis(const Json& object, std::string_view key) {
  const Json* value = support::find_member(object, key);
  if (!value) return std::nullopt;
  // The integer test also holds for unsigned values, so those are set aside and checked against
  // the signed maximum. 9223372036854775807 passes, one more is refused, and so is 1.5.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  return std::nullopt;
}

}  // namespace

Commands map_task_updated(ProviderMapper& mapper, const Json& message) {
  std::optional<std::string> task_id = get_trimmed_str(message, "task_id");
  if (!task_id) return {};
  const Json* patch = support::find_member(message, "patch");
  // A patch of another type counts as absent, so the row is still written with the id and the
  // linkage.
  if (patch && !patch->is_object()) patch = nullptr;

  std::optional<std::string> status = patch ? get_trimmed_str(*patch, "status") : std::nullopt;
  if (status) {
    // Renaming comes before the terminal test, so "killed" becomes "cancelled" and is dropped with
    // the others. Comparison is exact; an unknown status passes through unchanged.
    if (*status == "killed") *status = "cancelled";
    else if (*status == "paused") *status = "idle";
    // The whole patch is dropped here, including an error or end time it may carry.
    if (*status == "completed" || *status == "failed" || *status == "cancelled") return {};
  }

  Json payload = Json::object();
  payload["taskId"] = *task_id;
  if (status) payload["status"] = *status;
  if (patch) {
    // The limit includes the ellipsis: 300 characters become 177 and three dots.
    if (auto description = get_trimmed_str(*patch, "description")) payload["detail"] = ellipsize_chars(*description, 180);
    if (auto error = get_trimmed_str(*patch, "error")) payload["error"] = std::move(*error);
    if (auto end = signed_millis(*patch, "end_time")) payload["endedAt"] = core::format_ms(*end);
    if (const Json* backgrounded = support::find_member(*patch, "is_backgrounded"); backgrounded && backgrounded->is_boolean())
      payload["isBackgrounded"] = backgrounded->get<bool>();
  }
  // Merged last and only into gaps, so members read from this patch win over recorded ones.
  merge_missing_keys(payload, task_linkage(mapper, *task_id));
  std::string summary = status ? "Task " + *status : std::string("Task updated");
  Commands out;
  out.push_back(append_task_activity(mapper, "task.updated", contracts::OrchestrationThreadActivityTone::Info,
                                     std::move(summary), std::move(payload), *task_id, std::nullopt));
  return out;
}

}  // namespace kavri::provider::mapping
