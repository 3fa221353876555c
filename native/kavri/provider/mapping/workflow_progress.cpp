/*
 * Reads a workflow's progress list into phases and members and turns the members into progress
 * rows. The reader accepts several spellings of a field and limits how many phases and members it
 * takes in. For the rows, each member is boiled down to a fingerprint that is compared with the
 * one kept on the mapper, so only new or changed members give a row. That map lasts between calls
 * and is what keeps repeated reports quiet.
 */
#include "kavri/provider/mapping/workflow_progress.hpp"

#include <utility>

#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/task_records.hpp"
#include "kavri/provider/mapping/text.hpp"

namespace kavri::provider::mapping {
namespace {

using support::Json;

// Gives the first value if it is set, else the second, which may be empty too; in each call the
// preferred spelling comes first.
template <class T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b) {
  return a ? std::move(a) : std::move(b);
}

WorkflowMember read_member(const Json& element) {
  WorkflowMember member;
  // With neither spelling present, the member keeps the default status of its type.
  if (auto status = first_of(get_trimmed_str(element, "state"), get_trimmed_str(element, "status")))
    member.reported_status = std::move(*status);
  member.label = first_of(get_trimmed_str(element, "label"), get_trimmed_str(element, "name"));
  member.phase_index = non_negative_integer(element, "phase_index");
  member.phase_title = get_trimmed_str(element, "phase_title");
  member.model = get_trimmed_str(element, "model");
  member.attempt = non_negative_integer(element, "attempt");
  member.last_tool = first_of(get_trimmed_str(element, "last_tool_name"), get_trimmed_str(element, "last_tool"));
  member.error = get_trimmed_str(element, "error");
  member.tokens = first_of(non_negative_integer(element, "tokens"), non_negative_integer(element, "total_tokens"));
  member.tool_calls = first_of(non_negative_integer(element, "tool_calls"), non_negative_integer(element, "tool_uses"));
  return member;
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) support::append_json_string(out, *text);
  else out += "null";
}

void append_count_or_null(std::string& out, const std::optional<std::uint64_t>& count) {
  if (count) out += std::to_string(*count);
  else out += "null";
}

}  // namespace

std::optional<WorkflowProgress> read_workflow_progress(const Json& value) {
  if (!value.is_array() || value.empty()) return std::nullopt;
  WorkflowProgress progress;
  for (const Json& element : value) {
    if (!element.is_object()) continue;
    std::optional<std::uint64_t> phase_index = non_negative_integer(element, "phase_index");
    // The first title found for a phase stays. An element without a title leaves the index free,
    // so a later one can still name the phase.
    if (phase_index && progress.phases.size() < kMaxWorkflowPhases && !progress.phases.contains(*phase_index))
      if (std::optional<std::string> title = get_trimmed_str(element, "phase_title"))
        progress.phases.emplace(*phase_index, std::move(*title));
    std::optional<std::uint64_t> index = first_of(non_negative_integer(element, "index"), non_negative_integer(element, "agent_index"));
    // An element without an index may have named a phase above, but it describes no member.
    if (!index) continue;
    // At the limit new members are dropped, while members already in the map can still be updated.
    if (progress.members.size() >= kMaxWorkflowMembers && !progress.members.contains(*index)) continue;
    // The last element for an index replaces the earlier one as a whole; fields that it lacks are
    // not carried over.
    progress.members.insert_or_assign(*index, read_member(element));
  }
  if (progress.phases.empty() && progress.members.empty()) return std::nullopt;
  return progress;
}

Json workflow_phases_json(const WorkflowProgress& progress) {
  Json phases = Json::array();
  for (const auto& [index, title] : progress.phases) phases.push_back(Json{{"index", index}, {"title", title}});
  return phases;
}

std::string_view normalize_member_status(std::string_view reported) {
  if (reported == "done" || reported == "success" || reported == "completed" || reported == "succeeded")
    return "completed";
  if (reported == "idle" || reported == "paused") return "idle";
  if (reported == "error" || reported == "failed" || reported == "errored") return "failed";
  if (reported == "killed" || reported == "canceled" || reported == "cancelled") return "cancelled";
  if (reported == "queued" || reported == "pending" || reported == "waiting") return "pending";
  // A word not listed above, and an empty one, counts as running.
  return "running";
}

// The fields are written as a JSON array in fixed order. Quoting keeps a label "null" apart from a
// missing one and a comma in a text apart from a separator. A field added to the row must be added
// here too, or a change in it alone would give no new row.
std::string workflow_member_fingerprint(const WorkflowMember& member) {
  std::string out;
  out.reserve(96);
  out += '[';
  // The normalized status is used, so a change from "done" to "success" is no change.
  support::append_json_string(out, normalize_member_status(member.reported_status));
  out += ',';
  append_text_or_null(out, member.label);
  out += ',';
  append_text_or_null(out, member.model);
  out += ',';
  append_text_or_null(out, member.last_tool);
  out += ',';
  append_text_or_null(out, member.error);
  out += ',';
  append_count_or_null(out, member.tokens);
  out += ',';
  append_count_or_null(out, member.tool_calls);
  out += ',';
  append_count_or_null(out, member.phase_index);
  out += ',';
  append_text_or_null(out, member.phase_title);
  out += ',';
  append_count_or_null(out, member.attempt);
  out += ']';
  return out;
}

Commands workflow_member_rows(ProviderMapper& mapper, std::string_view parent_task_id, const WorkflowProgress& progress) {
  Commands rows;
  for (const auto& [index, member] : progress.members) {
    const std::string index_text = std::to_string(index);
    std::string member_task_id;
    // The 4 is the length of ":wf:"; parent "t" and index 3 give "t:wf:3".
    member_task_id.reserve(parent_task_id.size() + 4 + index_text.size());
    member_task_id.append(parent_task_id).append(":wf:").append(index_text);
    std::string fingerprint = workflow_member_fingerprint(member);
    auto [known, inserted] = mapper.workflow_member_fingerprints.try_emplace(member_task_id);
    // A member seen for the first time gets a row in any case; a known one needs a different
    // fingerprint.
    if (!inserted && known->second == fingerprint) continue;
    // The new fingerprint is stored at once, so the same report gives no row on the next call.
    known->second = std::move(fingerprint);

    // A member without a label is named by its index, such as "agent 3".
    const std::string member_title = member.label ? *member.label : "agent " + index_text;
    std::string title = ellipsize_chars(member_title, 120);
    Json payload = Json::object();
    payload["taskId"] = member_task_id;
    payload["parentAgentId"] = parent_task_id;
    payload["agentIndex"] = index;
    payload["agentKind"] = "agent";
    payload["timelineBypass"] = true;
    payload["status"] = normalize_member_status(member.reported_status);
    payload["title"] = title;
    // The detail is the same text as the title with a higher limit, so it shows up to 60
    // characters more of a long label.
    payload["detail"] = ellipsize_chars(member_title, 180);
    if (member.error) payload["error"] = *member.error;
    if (member.model) payload["model"] = *member.model;
    if (member.last_tool) payload["lastToolName"] = *member.last_tool;
    if (member.tokens) {
      Json usage = Json::object();
      usage["totalTokens"] = *member.tokens;
      if (member.tool_calls) usage["toolUses"] = *member.tool_calls;
      payload["typedUsage"] = std::move(usage);
    }
    if (member.phase_index) payload["phaseIndex"] = *member.phase_index;
    if (member.phase_title) payload["phaseTitle"] = *member.phase_title;
    if (member.attempt) payload["attempt"] = *member.attempt;
    // The id depends only on the thread and the member's task id, so each row of a member has the
    // same id.
    auto id = contracts::EventId::trusted("task-progress:" + mapper.thread_id.str() + ":" + member_task_id);
    // The title is moved only here, after the payload has taken its copy.
    rows.push_back(append_activity(mapper, std::move(id), contracts::OrchestrationThreadActivityTone::Info,
                                   "task.progress", std::move(title), std::move(payload)));
  }
  return rows;
}

}  // namespace kavri::provider::mapping
