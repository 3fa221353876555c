/*
 * Turns threads, projects and open requests of the read model into the JSON objects that
 * integration methods return. A base thread view is extended in two ways: the list entry works out
 * the settled state as of now, including settling by inactivity, while the detail view reports the
 * stored state and adds context usage. The settled decision itself takes the current time as an
 * argument, and the list path supplies it from the clock.
 */
#include "kavri/server/integration/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/shell/thread_shell.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/integration/api_threads.hpp"

namespace kavri::server::integration {

namespace c = contracts;
using support::Json;

namespace {

// Two minutes, in milliseconds.
constexpr std::int64_t kQueuedTurnWindowMs = 120'000;
// A double because the settle period may be a fraction of a day: 0.5 gives 43,200,000 ms.
constexpr double kDayMs = 86'400'000.0;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// An absent time and one that does not parse both come back empty, so callers treat them alike.
std::optional<std::int64_t> time_ms(const std::optional<c::IsoDateTime>& text) {
  return text ? core::parse_timestamp_ms(*text) : std::nullopt;
}

// A thread without a session matches no status.
bool session_is(const c::OrchestrationThread& thread, std::initializer_list<c::OrchestrationSessionStatus> statuses) {
  return thread.session && std::ranges::find(statuses, thread.session->status) != statuses.end();
}

// The first "effort" option when its value is text (an empty text included).
std::optional<std::string> effort_option(const c::ModelSelection& selection, bool* found_option = nullptr) {
  if (!selection.options) return std::nullopt;
  for (const auto& option : *selection.options) {
    if (option.id != "effort") continue;
    if (found_option) *found_option = true;
    // The first "effort" option ends the search even when its value is not text; a later one is
    // not tried.
    if (const auto* text = std::get_if<std::string>(&option.value)) return *text;
    return std::nullopt;
  }
  return std::nullopt;
}

// Requests that wait for the user outrank work in progress, and approvals outrank questions: one
// open question plus one open approval gives "waiting-approval".
std::string_view thread_status(const c::OrchestrationThread& thread) {
  const auto open = open_pending_requests(thread);
  if (std::ranges::any_of(open, [](const OpenRequest& r) { return r.family == RequestFamily::approval; }))
    return "waiting-approval";
  if (!open.empty()) return "waiting-input";
  return integration_thread_working(thread) ? "working" : "idle";
}

// Payloads built inside the server may hold a non-negative count as a signed integer.
std::optional<std::uint64_t> count_of(const Json* value) {
  if (!value) return std::nullopt;
  // Unsigned values must be handled first, because is_number_integer is also true for them and a
  // very large one would not fit the signed read below. A signed 5 passes as 5, while -1, 5.0 and
  // text give nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

// The newest "context-window.updated" report alone counts; a malformed one gives null.
Json context_window(const c::OrchestrationThread& thread) {
  const auto& log = thread.activities;
  // Searches from the back, since the log's last matching entry is taken as the newest. Older
  // reports are not used as a fallback when that one is malformed.
  auto newest = std::ranges::find_if(log.rbegin(), log.rend(),
                                     [](const auto& a) { return a.kind == "context-window.updated"; });
  if (newest == log.rend()) return nullptr;
  const Json& payload = c::json_of(newest->payload);
  if (!payload.is_object()) return nullptr;
  const auto used_tokens = count_of(support::find_member(payload, "usedTokens"));
  if (!used_tokens) return nullptr;
  Json max_tokens = nullptr;
  Json percent = nullptr;
  // A missing or zero maximum leaves maxTokens and percent null but still reports usedTokens. The
  // zero check also keeps the division below defined.
  if (const auto max_value = count_of(support::find_member(payload, "maxTokens")); max_value && *max_value != 0) {
    max_tokens = *max_value;
    // Rounds to one decimal: 45,678 of 200,000 is 0.22839, then 228.39, then 228, then 22.8. The
    // result is not capped, so 250,000 of 200,000 gives 125.
    percent = std::round(static_cast<double>(*used_tokens) / static_cast<double>(*max_value) * 1000.0) / 10.0;
  }
  return Json{{"maxTokens", std::move(max_tokens)}, {"percent", std::move(percent)}, {"usedTokens", *used_tokens}};
}

// Takes neither a time nor a settle period, unlike thread_effectively_settled, so the detail view
// and the list entry can differ for the same thread.
bool stored_settled(const c::OrchestrationThread& thread) {
  return thread.archived_at.has_value() || integration_thread_settled(thread);
}

}  // namespace

// A stored effort wins without being checked against the model's list, even when it is empty text.
// Without one, an unlisted model gives no effort, which the view writes as null.
std::optional<std::string> thread_effort(const c::ModelSelection& selection, std::span<const IntegrationModel> models) {
  if (auto effort = effort_option(selection)) return effort;
  const std::string_view base = base_model_slug(selection.model);
  for (const auto& model : models)
    if (model.slug == base) return model.default_effort;
  return std::nullopt;
}

Json build_thread_view(const c::OrchestrationThread& thread, std::span<const IntegrationModel> models) {
  // A thread with no origin, or with one of another kind, counts as "desktop".
  const bool from_api = thread.origin && thread.origin->kind == "tamberlyn";
  return Json{{"createdAt", thread.created_at},
              {"effort", text_or_null(thread_effort(thread.model_selection, models))},
              {"model", thread.model_selection.model},
              {"origin", from_api ? "tamberlyn" : "desktop"},
              {"projectId", std::string(thread.project_id.view())},
              {"status", thread_status(thread)},
              {"threadId", std::string(thread.id.view())},
              {"title", thread.title},
              {"updatedAt", thread.updated_at}};
}

Json build_thread_list_entry(const c::OrchestrationThread& thread, std::span<const IntegrationModel> models,
                             std::optional<double> auto_settle_after_days) {
  Json view = build_thread_view(thread, models);
  view["archived"] = thread.archived_at.has_value();
  add_settled_fields(view, thread, auto_settle_after_days);
  return view;
}

// Unlike the list entry, this view has no archived or settledBy key.
Json build_thread_detail_view(const c::OrchestrationThread& thread, std::span<const IntegrationModel> models) {
  Json view = build_thread_view(thread, models);
  view["context"] = context_window(thread);
  view["settled"] = stored_settled(thread);
  return view;
}

// The order of the checks sets their priority: open requests and a running session first, then a
// message still waiting for its turn, then the user's own choice or an archive, and inactivity
// last.
bool thread_effectively_settled(const c::OrchestrationThread& thread, std::optional<double> auto_settle_after_days,
                                std::int64_t now_ms) {
  using Status = c::OrchestrationSessionStatus;
  const c::OrchestrationThreadShell shell = core::build_thread_shell(thread);
  // Comes before the settled and archived checks, so an open request keeps even an archived thread
  // active.
  if (shell.has_pending_approvals || shell.has_pending_user_input) return false;
  if (session_is(thread, {Status::Starting, Status::Running})) return false;

  // Holds the turn times that exist, up to three. They serve twice: to see whether the turn
  // belongs to the latest message, and to find the last activity.
  std::vector<std::int64_t> turn_times;
  if (const auto& turn = thread.latest_turn) {
    if (auto ms = core::parse_timestamp_ms(turn->requested_at)) turn_times.push_back(*ms);
    if (auto ms = time_ms(turn->started_at)) turn_times.push_back(*ms);
    if (auto ms = time_ms(turn->completed_at)) turn_times.push_back(*ms);
  }
  // Without a turn, turn_times is empty and all_of is true, so a first message counts as waiting.
  // Sent 90 seconds ago it keeps the thread active; after 120 seconds it no longer does. The
  // absolute difference also accepts a message time slightly ahead of now.
  const auto message_ms = time_ms(shell.latest_user_message_at);
  // A message whose turn has not shown up yet keeps the thread active, unless a settle came after it.
  if (message_ms && !session_is(thread, {Status::Error}) && std::llabs(now_ms - *message_ms) <= kQueuedTurnWindowMs &&
      std::ranges::all_of(turn_times, [&](std::int64_t t) { return t < *message_ms; })) {
    const auto settled_ms = time_ms(thread.settled_at);
    const bool settled_after = thread.settled_override == c::SettledOverride::Settled && settled_ms &&
                               *settled_ms >= *message_ms;
    if (!settled_after) return false;
  }
  // An archived thread is settled even if the override says Active, because this line runs first.
  if (thread.settled_override == c::SettledOverride::Settled || thread.archived_at) return true;
  if (thread.settled_override == c::SettledOverride::Active || !auto_settle_after_days) return false;
  std::optional<std::int64_t> last = message_ms;
  for (std::int64_t t : turn_times) last = last ? std::max(*last, t) : t;
  // With no message or turn time there is nothing to measure inactivity from, so the thread stays
  // active.
  if (!last) return false;
  // The comparison is strict: with a period of 3 days, exactly 259,200,000 ms of silence is still
  // active and one millisecond more is settled.
  return static_cast<double>(now_ms) - *auto_settle_after_days * kDayMs > static_cast<double>(*last);
}

void add_settled_fields(Json& view, const c::OrchestrationThread& thread, std::optional<double> auto_settle_after_days) {
  const auto now_ms = core::parse_timestamp_ms(core::now_iso()).value_or(0);
  const bool settled = thread_effectively_settled(thread, auto_settle_after_days, now_ms);
  view["settled"] = settled;
  // Inactivity is named only when the thread carries no trace of a user's choice. A leftover
  // settled_at alone is enough to report "user".
  if (!settled) view["settledBy"] = nullptr;
  else if (!thread.settled_override && !thread.settled_at && !thread.archived_at) view["settledBy"] = "inactivity";
  else view["settledBy"] = "user";
}

std::optional<Json> build_pending_request_view(const OpenRequest& request, Roots roots) {
  const bool approval = request.family == RequestFamily::approval;
  auto item = approval ? build_approval_request(*request.activity, roots) : build_user_input_request(*request.activity);
  // Leaves before the two keys below are written, so the caller gets either a full item or
  // nothing.
  if (!item) return std::nullopt;
  (*item)["type"] = approval ? "approval" : "input";
  const auto& turn = request.activity->turn_id;
  (*item)["turnId"] = turn ? Json(std::string(turn->view())) : Json(nullptr);
  return item;
}

// The effort comes from the stored option alone. No model list is consulted, so a project without
// that option shows null where a thread view would show the model's default.
Json build_project_view(const c::OrchestrationProject& project) {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  if (const auto& selection = project.default_model_selection) {
    model = selection->model;
    effort = effort_option(*selection);
  }
  return Json{{"defaultEffort", text_or_null(effort)},
              {"defaultModel", text_or_null(model)},
              {"path", project.workspace_root},
              {"projectId", std::string(project.id.view())},
              {"title", project.title}};
}

}  // namespace kavri::server::integration
