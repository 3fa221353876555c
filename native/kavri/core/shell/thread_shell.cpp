/*
 * Derives a thread's compact shell from its messages, plans, session and activity log.
 * build_thread_shell copies the shared base, then fills each derived field through a separate pass
 * over the thread, which is only read. Activity payloads are loosely typed JSON, so small
 * accessors turn a missing or wrongly typed member into null or nullopt and the passes carry on.
 * The pending counts ignore the order of activities, whereas the working phase takes the last
 * match and the agent roster folds rows in list order, so later rows can overwrite earlier ones.
 */
#include "kavri/core/shell/thread_shell.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::core {

using namespace contracts;
using support::Json;

namespace {

// The object check lets scalars, arrays and null read as having no members. A member whose value
// is JSON null is still found, which matters to callers that test only for presence.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A member that counts: a string that is not blank; its trimmed text (a view into the payload).
std::optional<std::string_view> counting_text(const Json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  if (!text) return std::nullopt;
  std::string_view trimmed = support::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Copies the text, so that what is stored in the shell does not point into the activity payload.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// Roster entries by trimmed task id, looked up without copying the id.
using TaskPositions = std::unordered_map<std::string, std::size_t, IdTextHash, std::equal_to<>>;

// The root locale keeps the result independent of the process locale: "I" becomes "i" even under
// Turkish settings, so the phrase match below behaves the same everywhere.
std::string lower_detail(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// These are searched for in lowered text, so an entry containing an upper-case letter would never
// match.
constexpr std::array<std::string_view, 3> kStaleApprovalPhrases = {
    "stale pending approval request", "unknown pending approval request", "unknown pending permission request"};
constexpr std::array<std::string_view, 4> kStaleUserInputPhrases = {
    "stale pending user-input request", "unknown pending user-input request", "unknown pending user input request",
    "unknown pending codex user input request"};

// Matches by substring, so surrounding text does not matter: "Unknown pending approval request:
// 42" is lowered and then hits the second approval phrase. Every prefix other than "approval" is
// checked against the user-input phrases.
bool names_stale_request(const Json& payload, std::string_view prefix) {
  const std::string* detail = string_member(payload, "detail");
  if (!detail) return false;
  std::string lowered = lower_detail(*detail);
  auto contains = [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; };
  if (prefix == "approval") return std::ranges::any_of(kStaleApprovalPhrases, contains);
  return std::ranges::any_of(kStaleUserInputPhrases, contains);
}

// Compares creation times across the whole list instead of taking the last user message, so the
// result does not rely on messages being in time order.
std::optional<IsoDateTime> latest_user_message_at(const OrchestrationThread& thread) {
  const IsoDateTime* latest = nullptr;
  for (const auto& m : thread.messages)
    if (m.role == OrchestrationMessageRole::User && (!latest || *latest < m.created_at)) latest = &m.created_at;
  return latest ? std::optional<IsoDateTime>(*latest) : std::nullopt;
}

// Picks one plan and reports whether it is still unimplemented. The latest turn's newest plan wins
// over newer plans of other turns. For example, with plan A of turn 1 updated at 10:00 and plan B
// of turn 2 updated at 09:00, latest turn 2 selects B, and A's state is ignored.
bool has_actionable_proposed_plan(const OrchestrationThread& thread) {
  if (thread.proposed_plans.empty()) return false;
  std::vector<const OrchestrationProposedPlan*> order;
  order.reserve(thread.proposed_plans.size());
  for (const auto& plan : thread.proposed_plans) order.push_back(&plan);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    if (a->updated_at != b->updated_at) return a->updated_at < b->updated_at;
    return a->id < b->id;
  });
  // Safe to read because the empty list returned early. This is the most recently updated plan,
  // the greater id winning a tie, and it stands when the latest turn has no plan.
  const OrchestrationProposedPlan* chosen = order.back();
  if (thread.latest_turn) {
    // Searching the ascending order from the back gives the newest plan of that turn.
    auto of_turn = std::find_if(order.rbegin(), order.rend(),
                                [&](const auto* plan) { return plan->turn_id == thread.latest_turn->turn_id; });
    if (of_turn != order.rend()) chosen = *of_turn;
  }
  return !chosen->implemented_at;
}

// A phase is reported only while the session is starting or running with an active turn, so phase
// rows left in the log by earlier turns do not show up.
std::optional<OrchestrationWorkingPhase> working_phase(const OrchestrationThread& thread) {
  const auto& session = thread.session;
  if (!session || !session->active_turn_id) return std::nullopt;
  if (session->status != OrchestrationSessionStatus::Starting && session->status != OrchestrationSessionStatus::Running)
    return std::nullopt;
  auto found = std::find_if(thread.activities.rbegin(), thread.activities.rend(), [&](const auto& a) {
    return a.kind == "turn.phase" && a.turn_id == session->active_turn_id;
  });
  if (found == thread.activities.rend()) return std::nullopt;
  const Json& payload = json_of(found->payload);
  const std::string* phase = string_member(payload, "phase");
  // The last phase row decides alone: if it lacks a textual phase, older rows are not tried.
  if (!phase) return std::nullopt;
  const std::string* label = string_member(payload, "label");
  const std::string* detail = string_member(payload, "detail");
  const std::string* since = string_member(payload, "since");
  return OrchestrationWorkingPhase{
      .phase = *phase,
      .label = label ? *label : found->summary,
      .detail = detail ? std::optional<std::string>(*detail) : std::nullopt,
      .since = since ? *since : found->created_at,
  };
}

// ---- agent roster ----

bool is_task_lifecycle_kind(std::string_view kind) {
  return kind == "task.started" || kind == "task.updated" || kind == "task.progress" || kind == "task.completed";
}

// The status view refers to string literals in the table below, so it stays valid after the lookup
// returns. The terminal flag decides whether an agent gets or loses its end time.
struct MappedStatus {
  std::string_view status;
  bool terminal;
};

// Folds the synonyms into a smaller set of statuses, for example "done" and "success" into
// "completed". The match is exact and case-sensitive; an unknown word gives nullopt, and the
// caller then keeps the previous status.
std::optional<MappedStatus> map_task_status(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, MappedStatus>, 18> kTable = {{
      {"pending", {"pending", false}},       {"running", {"running", false}},
      {"active", {"running", false}},        {"in_progress", {"running", false}},
      {"waiting", {"waiting", false}},       {"idle", {"idle", false}},
      {"paused", {"idle", false}},           {"completed", {"completed", true}},
      {"done", {"completed", true}},         {"success", {"completed", true}},
      {"succeeded", {"completed", true}},    {"failed", {"failed", true}},
      {"error", {"failed", true}},           {"cancelled", {"cancelled", true}},
      {"canceled", {"cancelled", true}},     {"killed", {"cancelled", true}},
      {"interrupted", {"interrupted", true}}, {"stopped", {"interrupted", true}},
  }};
  for (const auto& [name, mapped] : kTable)
    if (name == text) return mapped;
  return std::nullopt;
}

// The unsigned test comes first because is_number_integer also holds for unsigned values, and
// reading a very large one as int64 would not preserve it. Negative numbers, floating-point values
// such as 3.0 and numeric strings give nullopt.
std::optional<std::uint64_t> non_negative_integer(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto n = value->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Merges one activity into the roster. Rows that are not task lifecycle events, are not marked as
// an agent or have no usable task id are skipped. The map holds positions instead of pointers,
// because growing the vector can move its entries.
void fold_agent_activity(const OrchestrationThreadActivity& activity, TaskPositions& by_task,
                         std::vector<OrchestrationThreadShellAgent>& entries) {
  if (!is_task_lifecycle_kind(activity.kind)) return;
  const Json& payload = json_of(activity.payload);
  if (!payload.is_object()) return;
  const std::string* agent_kind = string_member(payload, "agentKind");
  if (!agent_kind || *agent_kind != "agent") return;
  std::optional<std::string_view> key = counting_text(payload, "taskId");
  if (!key) return;

  bool has_agent_index = member(payload, "agentIndex") != nullptr;
  const std::string* task_type = string_member(payload, "taskType");
  OrchestrationThreadShellAgentKind kind = OrchestrationThreadShellAgentKind::Subagent;
  if (has_agent_index) kind = OrchestrationThreadShellAgentKind::WorkflowAgent;
  else if (task_type && (*task_type == "workflow" || *task_type == "local_workflow"))
    kind = OrchestrationThreadShellAgentKind::Workflow;
  std::optional<std::string_view> parent = counting_text(payload, "parentAgentId");
  if (!parent) parent = counting_text(payload, "agentId");
  std::optional<std::string_view> title = counting_text(payload, "title");
  bool carries_identity = counting_text(payload, "taskType") || title || has_agent_index;

  OrchestrationThreadShellAgent* entry = nullptr;
  if (auto it = by_task.find(*key); it != by_task.end()) {
    entry = &entries[it->second];
  } else {
    // A progress or status row alone never creates an agent.
    if (!carries_identity) return;
    // The size is taken before the entry is appended, so it equals the new entry's position.
    by_task.emplace(std::string(*key), entries.size());
    entry = &entries.emplace_back();
    entry->task_id = RuntimeTaskId::trusted(std::string(*key));
    entry->status = "running";
    entry->started_at = activity.created_at;
  }

  entry->kind = kind;
  // A progress row's title only fills an empty one, while the other lifecycle kinds replace it.
  if (title && !(activity.kind == "task.progress" && !entry->title.empty())) entry->title = *title;
  if (auto role = counting_text(payload, "role")) entry->role = owned(role);
  if (auto model = counting_text(payload, "model")) entry->model = owned(model);
  if (auto effort = counting_text(payload, "effort")) entry->effort = owned(effort);
  if (const Json* usage = member(payload, "usage")) {
    OrchestrationThreadShellAgentUsage totals{
        .total_tokens = non_negative_integer(*usage, "total_tokens"),
        .tool_uses = non_negative_integer(*usage, "tool_uses"),
        .duration_ms = non_negative_integer(*usage, "duration_ms"),
    };
    // Totals are replaced as a whole, not merged field by field; a usage object without any valid
    // number leaves the earlier totals in place.
    if (totals.total_tokens || totals.tool_uses || totals.duration_ms) entry->usage = totals;
  }
  if (parent) entry->parent_agent_id = owned(parent);
  // Keeps the earliest time seen, even when rows are not in time order.
  if (activity.created_at < entry->started_at) entry->started_at = activity.created_at;
  // A "done" row sets "completed" and an end time, taken from endedAt or else from the row's own
  // time. A later "running" row clears the end time again, so a resumed agent does not look
  // finished.
  if (auto status_text = counting_text(payload, "status")) {
    if (auto mapped = map_task_status(*status_text)) {
      entry->status = std::string(mapped->status);
      if (mapped->terminal) {
        auto ended = counting_text(payload, "endedAt");
        entry->ended_at = ended ? std::string(*ended) : activity.created_at;
      } else {
        entry->ended_at.reset();
      }
    }
  }
}

// Returns nullopt instead of an empty list when no agent was found.
std::optional<std::vector<OrchestrationThreadShellAgent>> agent_roster(const OrchestrationThread& thread) {
  TaskPositions by_task;
  std::vector<OrchestrationThreadShellAgent> entries;
  for (const auto& activity : thread.activities) fold_agent_activity(activity, by_task, entries);
  if (entries.empty()) return std::nullopt;
  // Placeholders wait until the fold is over: set earlier, they would count as a title and block
  // one arriving in a progress row.
  for (auto& entry : entries)
    if (entry.title.empty()) entry.title = entry.role ? *entry.role : std::string("Agent");
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.started_at != b.started_at) return a.started_at > b.started_at;
    return a.task_id < b.task_id;
  });
  // The cut follows the newest-first sort, so the agents that started earliest are dropped,
  // whatever their status.
  if (entries.size() > kMaxShellAgents) entries.resize(kMaxShellAgents);
  return entries;
}

}  // namespace

// Counts distinct request ids that were requested but never settled. With "approval", rows of kind
// "approval.requested" for r1, r1 and r2 plus an "approval.resolved" for r1 give 1, and a
// resolution listed before its request still settles it.
std::size_t count_pending_requests(const std::vector<OrchestrationThreadActivity>& activities,
                                   std::string_view prefix) {
  const std::string requested_kind = std::string(prefix) + ".requested";
  const std::string resolved_kind = std::string(prefix) + ".resolved";
  const std::string failed_kind = "provider." + std::string(prefix) + ".respond.failed";
  // Views into the activities' payloads, which outlive the call.
  std::unordered_set<std::string_view> requested;
  std::unordered_set<std::string_view> resolved;
  for (const auto& activity : activities) {
    bool is_requested = activity.kind == requested_kind;
    bool is_resolved = activity.kind == resolved_kind;
    bool is_failed = activity.kind == failed_kind;
    if (!is_requested && !is_resolved && !is_failed) continue;
    const Json& payload = json_of(activity.payload);
    const std::string* request_id = string_member(payload, "requestId");
    if (!request_id) continue;
    // A failed response settles the request only when its detail says the request is no longer
    // known; after any other failure it stays pending.
    if (is_requested) requested.insert(*request_id);
    else if (is_resolved || names_stale_request(payload, prefix)) resolved.insert(*request_id);
  }
  return static_cast<std::size_t>(
      std::ranges::count_if(requested, [&](std::string_view id) { return !resolved.contains(id); }));
}

OrchestrationThreadShell build_thread_shell(const OrchestrationThread& thread) {
  OrchestrationThreadShell shell;
  // Assigns just the base part, so a field added to the shared base reaches the shell without a
  // change here.
  static_cast<OrchestrationThreadBase&>(shell) = static_cast<const OrchestrationThreadBase&>(thread);
  shell.latest_user_message_at = latest_user_message_at(thread);
  shell.has_pending_approvals = count_pending_requests(thread.activities, "approval") > 0;
  shell.has_pending_user_input = count_pending_requests(thread.activities, "user-input") > 0;
  shell.has_actionable_proposed_plan = has_actionable_proposed_plan(thread);
  shell.working_phase = working_phase(thread);
  shell.agents = agent_roster(thread);
  return shell;
}

}  // namespace kavri::core
