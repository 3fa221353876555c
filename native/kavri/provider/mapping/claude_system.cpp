/*
 * Turns the CLI's system messages into orchestration commands, one handler per family of subtypes,
 * with `map_claude_system_message` choosing the handler by exact name. The side-event class at the
 * end is a thin adapter over that switch and over the permission and subagent mappers. What must
 * outlast a message (the task table, the open turn, thinking blocks and progress) lives in the
 * `ProviderMapper` passed in. A task's start writes the record that its later notification reads
 * for label, turn and linkage, so the two must be handled in that order. An absent field leads to
 * a fallback text, a null or no command, not to an error.
 */
#include "kavri/provider/mapping/claude_system.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/claude_requests.hpp"
#include "kavri/provider/mapping/claude_results.hpp"
#include "kavri/provider/mapping/monotonic.hpp"
#include "kavri/provider/mapping/subagent_stream.hpp"
#include "kavri/provider/mapping/task_patches.hpp"
#include "kavri/provider/mapping/task_progress.hpp"
#include "kavri/provider/mapping/task_records.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/turn_phase.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationThreadActivityTone;
constexpr std::string_view kSystemLogTarget = "kavri_provider::mapping";
constexpr std::string_view kMiddleDot = " \u00b7 ";

// Drops an empty optional, so handlers can chain phase changes and completions that may have
// nothing to report, such as a phase that is already set, without testing each one.
void add_system(Commands& out, std::optional<contracts::InternalCommand> command) {
  if (command) out.push_back(std::move(*command));
}

// A copy of the member's value; null when absent or when `message` is not an object.
Json copy_of(const Json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  auto it = message.find(key);
  return it == message.end() ? Json() : *it;
}

// The compact JSON text of the member; "null" when absent.
std::string json_text_of(const Json& message, std::string_view key) { return support::to_json_text(copy_of(message, key)); }

// The view borrows the string inside `text`, so it is valid only while that optional lives
// unchanged; no temporary may be passed and its result kept.
std::optional<std::string_view> system_view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Points into `message`, and is null when the message is no object or its status is absent or not
// a string. `status` and `status_names_a_phase` both read through here, so they agree on what
// counts as a status.
const std::string* status_text(const Json& message) {
  const Json* value = message.is_object() ? support::find_member(message, "status") : nullptr;
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Matches the two phase names exactly, case included; any other text gives no commands.
Commands status(ProviderMapper& mapper, const Json& message) {
  Commands out;
  const std::string* value = status_text(message);
  if (!value) return out;
  const std::string& text = *value;
  if (text == "requesting") {
    // The running reasoning row is closed before the phase moves on, so the thinking is shown as
    // completed ahead of "Waiting for model".
    add_system(out, finish_thinking_progress(mapper));
    add_system(out, set_turn_phase(mapper, "requesting", "Waiting for model", std::nullopt));
  } else if (text == "compacting") {
    add_system(out, set_turn_phase(mapper, "compacting", "Compacting context", std::nullopt));
  }
  return out;
}

// The warning row is made for any message, even one that is no object; only the phase change can
// drop out, as it does when no turn is open.
Commands api_retry(ProviderMapper& mapper, const Json& message) {
  // The counts are kept as raw JSON text, so odd input stays visible: a missing attempt and a
  // max_retries of the string "10" give `API retry null of "10"`.
  const std::string attempt = json_text_of(message, "attempt");
  const std::string max_retries = json_text_of(message, "max_retries");
  std::string text = "API retry " + attempt + " of " + max_retries;
  Json payload = Json::object();
  // Copied here because the same text is moved into the row's summary below.
  payload["message"] = text;
  payload["detail"] = message;
  Commands out;
  out.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "runtime.warning",
                                std::move(text), std::move(payload)));
  add_system(out, set_turn_phase(mapper, "retrying", "Retrying request", "attempt " + attempt + " of " + max_retries));
  return out;
}

// The task that owns a tool use (the first task started by that tool use), if any.
std::optional<std::string> task_owning_tool_use(const ProviderMapper& mapper, std::string_view tool_use_id) {
  // Tasks are keyed by their own id, so finding one by tool use takes a scan. A task without a
  // tool use cannot match, since an empty optional differs from every string.
  for (const auto& [task_id, task] : mapper.tasks)
    if (task.tool_use_id == tool_use_id) return task_id;
  return std::nullopt;
}

// Fills a `TaskInfo` from the message and from the tool use that started the task, stores it, then
// announces it. Without a task id nothing is stored or shown.
Commands task_started(ProviderMapper& mapper, const Json& message) {
  std::optional<std::string> task_id = get_trimmed_str(message, "task_id");
  if (!task_id) return {};
  TaskInfo task;
  task.tool_use_id = get_trimmed_str(message, "tool_use_id");
  const ToolUseRecord* tool_use = nullptr;
  if (task.tool_use_id)
    if (auto found = mapper.tool_uses.find(*task.tool_use_id); found != mapper.tool_uses.end()) tool_use = &found->second;
  // With no recorded tool use there is no input to read a model or effort from, so the session's
  // model stands in and the effort stays empty.
  if (!tool_use) {
    task.model = mapper.session_model;
  } else {
    // Links a nested task to its owner: if this tool use ran under "u-outer" and task "outer" was
    // started by "u-outer", `agent_id` becomes "outer". A parent with no known task leaves it
    // empty.
    if (tool_use->parent_tool_use_id) task.agent_id = task_owning_tool_use(mapper, *tool_use->parent_tool_use_id);
    task.model = get_trimmed_str(tool_use->input, "model");
    // The session's model is assumed only for a task with no known owner. For a nested one the
    // model is left empty, because the session's model need not be the one its owner runs on.
    if (!task.model && !task.agent_id) task.model = mapper.session_model;
    task.effort = get_trimmed_str(tool_use->input, "effort");
    // An effort may also come as a number; it is kept as its JSON text, so 3 becomes "3". A string
    // effort read above takes precedence.
    if (const Json* effort = support::find_member(tool_use->input, "effort"); !task.effort && effort && effort->is_number())
      task.effort = support::to_json_text(*effort);
  }
  const std::optional<std::string> description = get_trimmed_str(message, "description");
  task.title = description;
  task.role = get_trimmed_str(message, "subagent_type");
  task.task_type = get_trimmed_str(message, "task_type");
  task.workflow_name = get_trimmed_str(message, "workflow_name");
  // The starting turn is remembered so that a notification arriving in a later turn can still be
  // filed under this one.
  if (mapper.open_turn) task.turn_id = mapper.open_turn->turn_id.str();
  task.start_time = core::now_iso();
  // The label is copied out while `task` still owns the type string; the next statement moves the
  // record away.
  const std::string label(task_kind_label(system_view_of(task.task_type)));
  // A second start with the same id replaces the whole record, start time and turn included. The
  // record must be in the table before `task_linkage` is asked about this id below.
  mapper.tasks.insert_or_assign(*task_id, std::move(task));

  std::string summary = label + " started";
  Json payload = Json::object();
  payload["taskId"] = *task_id;
  if (description) {
    summary.append(kMiddleDot).append(*description);
    // The row's detail is cut to 180 characters, dots included: a description of 500 becomes 177
    // characters and "...". The stored title keeps the full text.
    payload["detail"] = ellipsize_chars(*description, 180);
  }
  merge_missing_keys(payload, task_linkage(mapper, *task_id));
  Commands out;
  out.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "task.started",
                                std::move(summary), std::move(payload)));
  return out;
}

// Builds the closing row of a task from the message and the record made at its start. The record
// is left in the table, and a task that was never recorded still gets its row.
Commands task_notification(ProviderMapper& mapper, const Json& message) {
  std::optional<std::string> task_id = get_trimmed_str(message, "task_id");
  if (!task_id) return {};
  // A missing status counts as success, so the row reads "finished" and the payload says
  // "completed".
  const std::string status = get_trimmed_str(message, "status").value_or("completed");
  Json payload = Json::object();
  payload["taskId"] = *task_id;
  payload["status"] = status;
  const std::optional<std::string> summary_text = get_trimmed_str(message, "summary");
  if (summary_text) {
    payload["detail"] = ellipsize_chars(*summary_text, 180);
    // Both keys carry the same shortened text; the row's own summary below is built from the full
    // one.
    payload["summary"] = payload["detail"];
  }
  // A task id was found above, so `message` is known to be an object here.
  const auto usage = message.find("usage");
  std::optional<std::int64_t> duration;
  if (usage != message.end()) {
    // The usage is passed on as it came, and a second time under `typedUsage` when it can be read
    // into the typed form.
    payload["usage"] = *usage;
    if (auto typed = typed_task_usage(&*usage)) payload["typedUsage"] = std::move(*typed);
    // The count is unsigned, so it is capped at the largest signed value before the cast; a larger
    // one would otherwise turn negative.
    if (auto ms = non_negative_integer(*usage, "duration_ms"))
      duration = static_cast<std::int64_t>(std::min<std::uint64_t>(*ms, std::numeric_limits<std::int64_t>::max()));
  }
  if (auto output_file = get_trimmed_str(message, "output_file")) payload["outputFile"] = std::move(*output_file);
  merge_missing_keys(payload, task_linkage(mapper, *task_id));

  std::optional<std::string_view> task_type;
  // An unrecorded task has no type and gets the generic label, as in "Task failed". The view
  // points into the table's record and is used up before the row is appended.
  if (auto found = mapper.tasks.find(*task_id); found != mapper.tasks.end()) task_type = system_view_of(found->second.task_type);
  std::string_view word = "finished";
  auto tone = OrchestrationThreadActivityTone::Info;
  // Only these two statuses change the wording, and only a failure is toned as an error. Another
  // value, such as "stopped", reads as "finished" while the payload keeps the original word.
  if (status == "failed") {
    word = "failed";
    tone = OrchestrationThreadActivityTone::Error;
  } else if (status == "cancelled") {
    word = "cancelled";
  }
  std::string summary = std::string(task_kind_label(task_type)) + " " + std::string(word);
  if (summary_text) summary.append(kMiddleDot).append(*summary_text);
  Commands out;
  // The task id and duration let the row be placed by the task and not by arrival: a start at
  // 10:00:00 with 5000 ms gives 10:00:05, in the turn that started it.
  out.push_back(append_task_activity(mapper, "task.completed", tone, std::move(summary), std::move(payload), *task_id,
                                     duration));
  return out;
}

// The payload shape shared by both kinds of running estimate, inside a thinking block and outside
// one.
Json thinking_payload(std::string detail, std::uint64_t estimate) {
  Json payload = Json::object();
  payload["status"] = "inProgress";
  payload["detail"] = std::move(detail);
  payload["estimatedTokens"] = estimate;
  return payload;
}

// Sends an estimate either to the newest open thinking block or, when none is open, to the
// mapper's single progress row. Both paths set the thinking phase on every valid estimate but hold
// back rows until enough has changed.
Commands thinking_tokens(ProviderMapper& mapper, const Json& message) {
  const std::optional<std::uint64_t> estimate = non_negative_integer(message, "estimated_tokens");
  // A negative, fractional or textual estimate is dropped before it can touch the phase or a
  // counter.
  if (!estimate) return {};
  const std::uint64_t n = *estimate;
  Commands out;
  if (!mapper.thinking_blocks.empty()) {
    add_system(out, set_turn_phase(mapper, "thinking", "Thinking", std::nullopt));
    // The last entry has the highest block index, which is taken as the block now streaming.
    ThinkingBlock& block = mapper.thinking_blocks.rbegin()->second;
    block.estimate = n;
    // The values are unsigned, so a drop is turned into zero growth: 40 after a shown 150 would
    // otherwise wrap to a huge number and force a row.
    const std::uint64_t growth = n > block.last_emitted_estimate ? n - block.last_emitted_estimate : 0;
    if (growth < kThinkingEstimateStep) return out;
    block.last_emitted_estimate = n;
    // Reusing the block's activity id refreshes its one row instead of adding another. Only the
    // last 2000 characters of the text go along, which bounds the size of each refresh.
    out.push_back(append_activity(mapper, block.activity_id, OrchestrationThreadActivityTone::Info,
                                  "reasoning.progress", "Thinking",
                                  thinking_payload(std::string(tail_chars(block.text, 2000)), n)));
    return out;
  }

  ThinkingProgress& progress = mapper.thinking_progress;
  const MonotonicInstant now = monotonic_now();
  bool emit = false;
  if (!progress.activity_id) {
    // Text streamed before the thinking is completed first, so the new reasoning row comes after
    // it.
    add_system(out, complete_assistant_message(mapper));
    progress.activity_id = new_event_id();
    progress.estimated_tokens = n;
    progress.last_emitted_estimate = n;
    progress.last_emission = now;
    emit = true;
  } else {
    // The estimate can only rise here, which keeps it at or above the last emitted value and the
    // unsigned subtraction below from wrapping.
    progress.estimated_tokens = std::max(progress.estimated_tokens, n);
    const std::uint64_t growth = progress.estimated_tokens - progress.last_emitted_estimate;
    // After a row at 50, an estimate of 120 arriving 100 ms later waits (growth 70), while 160 is
    // shown (growth 110). Then 170 is shown if 900 ms have passed. An unchanged estimate is not
    // repeated, however long the pause.
    emit = growth >= kThinkingEstimateStep ||
           (growth != 0 && now - progress.last_emission >= kThinkingEstimateQuiet);
    if (emit) {
      progress.last_emitted_estimate = progress.estimated_tokens;
      progress.last_emission = now;
    }
  }
  add_system(out, set_turn_phase(mapper, "thinking", "Thinking", std::nullopt));
  // The detail is empty because no block, and so no thinking text, is open on this path.
  if (emit)
    out.push_back(append_activity(mapper, *progress.activity_id, OrchestrationThreadActivityTone::Info,
                                  "reasoning.progress", "Thinking",
                                  thinking_payload(std::string(), progress.estimated_tokens)));
  return out;
}

Commands permission_denied(ProviderMapper& mapper, const Json& message) {
  const std::string tool = get_trimmed_str(message, "tool_name").value_or("A tool");
  // The first non-blank of three fields is taken as the reason, in this order; with none, the text
  // blames the permission rules.
  std::optional<std::string> reason = get_trimmed_str(message, "reason");
  if (!reason) reason = get_trimmed_str(message, "message");
  if (!reason) reason = get_trimmed_str(message, "decision_reason");
  std::string text = reason ? tool + " was denied: " + *reason : tool + " was denied by the permission rules";
  Json payload = Json::object();
  payload["toolName"] = tool;
  payload["toolUseId"] = copy_of(message, "tool_use_id");
  payload["detail"] = copy_of(message, "tool_input");
  // The summary is cut from `text` before `text` is moved into the payload, which keeps the full
  // wording.
  std::string summary(truncate_chars(text, kActivitySummaryChars));
  payload["message"] = std::move(text);
  Commands out;
  out.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Error, "runtime.warning",
                                std::move(summary), std::move(payload)));
  return out;
}

Commands model_refusal_fallback(ProviderMapper& mapper, const Json& message) {
  const std::string from = get_trimmed_str(message, "original_model").value_or("The model");
  const std::string to = get_trimmed_str(message, "fallback_model").value_or("a fallback model");
  std::string text = from + " refused the request; retrying on " + to;
  Json payload = Json::object();
  payload["detail"] = copy_of(message, "category");
  std::string summary(truncate_chars(text, kActivitySummaryChars));
  payload["message"] = std::move(text);
  Commands out;
  out.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "runtime.warning",
                                std::move(summary), std::move(payload)));
  return out;
}

Commands local_command_output(ProviderMapper& mapper, const Json& message) {
  std::optional<std::string> content = get_trimmed_str(message, "content");
  if (!content) return {};
  // The trimmed output joins the assistant's text as a delta, with no row of its own. Blank output
  // has already been dropped.
  return map_assistant_delta(mapper, std::move(*content));
}

// Subtypes known to need no row. Listing one here only silences the debug line; the mapping gives
// nothing either way.
bool is_ignored_subtype(std::string_view subtype) {
  static constexpr std::array<std::string_view, 6> kIgnored = {"init",          "commands_changed", "hook_started",
                                                               "hook_progress", "hook_response",    "files_persisted"};
  return std::find(kIgnored.begin(), kIgnored.end(), subtype) != kIgnored.end();
}

}  // namespace

contracts::InternalCommand build_compaction_activity(ProviderMapper& mapper, Json metadata) {
  // The metadata becomes the whole payload, not a member of it, so absent metadata makes the
  // payload itself null.
  return append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "context-compaction",
                         "Context compacted", std::move(metadata));
}

// Must name the same words as `status`; a phase added to one and not the other would make the two
// disagree.
bool status_names_a_phase(const Json& message) {
  const std::string* text = status_text(message);
  return text && (*text == "requesting" || *text == "compacting");
}

Commands map_claude_system_message(ProviderMapper& mapper, std::string_view subtype, const Json& message) {
  if (subtype == "status") return message.is_object() ? status(mapper, message) : Commands{};
  if (subtype == "api_retry") return api_retry(mapper, message);
  if (subtype == "task_started") return task_started(mapper, message);
  if (subtype == "task_updated") return map_task_updated(mapper, message);
  if (subtype == "task_progress") return map_task_progress(mapper, message);
  if (subtype == "task_notification") return task_notification(mapper, message);
  if (subtype == "notification") return map_notification_warning(mapper, message);
  if (subtype == "thinking_tokens") return thinking_tokens(mapper, message);
  if (subtype == "compact_boundary") {
    Commands out;
    out.push_back(build_compaction_activity(mapper, copy_of(message, "compact_metadata")));
    return out;
  }
  if (subtype == "permission_denied") return permission_denied(mapper, message);
  if (subtype == "model_refusal_fallback") return model_refusal_fallback(mapper, message);
  if (subtype == "local_command_output") return local_command_output(mapper, message);
  // Ignored and unknown subtypes both fall through to an empty result; they differ only in the log
  // line.
  if (!is_ignored_subtype(subtype))
    support::log::debug(kSystemLogTarget, "unhandled Claude system message", {{"subtype", subtype}});
  return {};
}

MappingOutput ClaudeOutputSideEvents::map_permission_request(ProviderMapper& mapper, const std::string& request_id,
                                                             const claude::PermissionRequest& request) {
  // The `mapping::` prefix is needed: inside the class the plain name finds this member first, and
  // the call would recurse into itself.
  return mapping::map_permission_request(mapper, request_id, request);
}
Commands ClaudeOutputSideEvents::map_request_cancelled(ProviderMapper& mapper, const std::string& request_id) {
  return mapping::map_request_cancelled(mapper, request_id);
}
Commands ClaudeOutputSideEvents::map_system_message(ProviderMapper& mapper, std::string_view subtype,
                                                   const Json& message) {
  return map_claude_system_message(mapper, subtype, message);
}
Commands ClaudeOutputSideEvents::map_agent_block_start(ProviderMapper& mapper, std::string_view task_id,
                                                      std::string_view parent_tool_use_id, std::uint64_t index,
                                                      std::string_view block_type) {
  return mapping::map_agent_block_start(mapper, task_id, parent_tool_use_id, index, block_type);
}
// The delta type is left unnamed because the mapper behind it takes only the delta itself.
Commands ClaudeOutputSideEvents::map_agent_block_delta(ProviderMapper& mapper, std::string_view parent_tool_use_id,
                                                      std::uint64_t index, std::string_view, const Json& delta) {
  return mapping::map_agent_block_delta(mapper, parent_tool_use_id, index, delta);
}
Commands ClaudeOutputSideEvents::map_agent_block_stop(ProviderMapper& mapper, std::string_view parent_tool_use_id,
                                                     std::uint64_t index) {
  return mapping::map_agent_block_stop(mapper, parent_tool_use_id, index);
}
Commands ClaudeOutputSideEvents::map_agent_final_item(ProviderMapper& mapper, std::string_view task_id,
                                                     std::string_view parent_tool_use_id, const Json& element) {
  return mapping::map_agent_final_item(mapper, task_id, parent_tool_use_id, element);
}

// The object has no data members and works on the mapper it is given, so one can serve every
// session. The local static is created once, even when first calls run at the same time.
std::shared_ptr<ClaudeSideEvents> claude_output_side_events() {
  static const auto instance = std::make_shared<ClaudeOutputSideEvents>();
  return instance;
}

}  // namespace kavri::provider::mapping
