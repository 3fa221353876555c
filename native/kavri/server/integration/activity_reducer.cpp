// The activities of a thread as the integration stream reads them: background tasks and monitors, sub-agents,
// the turn's phase, running tool calls, usage and context window, and the requests waiting for an answer.

#include <algorithm>
#include <array>
#include <cmath>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/integration/redact.hpp"
#include "kavri/server/integration/requests.hpp"
#include "kavri/server/integration/stream_state.hpp"
#include "kavri/server/integration/summary.hpp"
#include "kavri/server/integration/text.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::server::integration {

namespace c = kavri::contracts;

namespace {
namespace activity_detail {

using Field = std::optional<std::string_view>;

Field str(const Json& payload, std::string_view key) { return json_str_field(payload, key); }
std::string owned(std::string_view text) { return std::string(text); }
Json opt_json(Field text) { return text ? Json(owned(*text)) : Json(nullptr); }

// The status is lower-cased first, so "Completed" matches "completed". A payload without a status
// is not terminal, and "idle" counts as an end just as "failed" does.
bool terminal_status(const Json& payload) {
  static constexpr std::array<std::string_view, 6> kTerminal{"idle",      "failed",    "stopped",
                                                             "completed", "cancelled", "interrupted"};
  const Field status = str(payload, "status");
  if (!status) return false;
  const std::string lower = support::ascii_lower(*status);
  return std::ranges::find(kTerminal, lower) != kTerminal.end();
}

// The match is exact and case-sensitive. A missing type gives false, so callers that need a type
// to be present have to test for that themselves.
bool non_agent_type(Field task_type) {
  static constexpr std::array<std::string_view, 6> kTypes{"plan", "shell", "dream", "monitor", "local_bash",
                                                          "monitor_mcp"};
  return task_type && std::ranges::find(kTypes, *task_type) != kTypes.end();
}

// Erases the id and tells whether it was there. The first resolution of a request gets true and a
// repeat gets false, which is how callers avoid announcing one answer twice.
bool take_pending(std::set<std::string, std::less<>>& pending, std::string_view id) {
  auto found = pending.find(id);
  if (found == pending.end()) return false;
  pending.erase(found);
  return true;
}

// True means state.turn is set, and callers dereference it on that basis. An activity without a
// turn id, or one that belongs to another turn, gives false and so cannot overwrite the current
// turn's data.
bool in_turn(const IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity) {
  return activity.turn_id && state.turn && state.turn->turn_id == activity.turn_id->view();
}

std::optional<std::string_view> turn_of(const c::OrchestrationThreadActivity& activity) {
  if (!activity.turn_id) return std::nullopt;
  return activity.turn_id->view();
}

// Keeps the two maps of running tasks, background_tasks and monitors, up to date. A task id sits
// in at most one of them, because both are cleared of the id before it is stored again.
void track_background(IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity,
                      const Json& payload) {
  const std::string_view kind = activity.kind;
  if (kind != "task.started" && kind != "task.updated" && kind != "task.progress" && kind != "task.completed") return;
  const Field task = str(payload, "taskId");
  if (!task) return;
  const std::string id = owned(*task);
  const Field type = str(payload, "taskType");
  // Tasks typed "dream" or "plan" are not kept at all. For other types, either the completed kind
  // or a terminal status in a started, updated or progress activity removes the entry.
  if (type == "dream" || type == "plan" || kind == "task.completed" || terminal_status(payload)) {
    state.background_tasks.erase(id);
    state.monitors.erase(id);
    return;
  }
  const bool known = state.background_tasks.contains(id) || state.monitors.contains(id);
  // Progress without a status may refresh a known task but not create one. After task.completed
  // has erased "b1", a late task.progress for "b1" therefore does not bring it back.
  if (kind == "task.progress" && !str(payload, "status") && !known) return;
  // The first text found wins, in the order title, description, detail, then the description
  // already stored. An update that carries no text thus keeps the earlier one.
  std::optional<std::string> description;
  if (Field text = str(payload, "title"); text) description = owned(*text);
  else if (Field text = str(payload, "description"); text) description = owned(*text);
  else if (Field text = str(payload, "detail"); text) description = owned(*text);
  else if (auto found = state.background_tasks.find(id); found != state.background_tasks.end())
    description = found->second.description;
  else if (auto found = state.monitors.find(id); found != state.monitors.end())
    description = found->second.description;
  // These erases must follow the lookups above, which copy the old description out of the maps.
  // Clearing both lets a task change maps when its agentKind changes.
  state.background_tasks.erase(id);
  state.monitors.erase(id);
  auto& into = str(payload, "agentKind") == "background" ? state.monitors : state.background_tasks;
  // The counter grows on each store, so a refreshed task gets a new number: with task_sequence at
  // 4, an update to a task stored as 2 makes it 5, above the tasks that were not touched.
  into[id] = TrackedTask{++state.task_sequence, std::move(description)};
}

// The returned lookup holds a reference to the state, so it must not outlive it. An unknown agent
// and an agent stored without a title both give nullopt.
AgentNameLookup agent_names(const IntegrationStreamState& state) {
  return [&state](std::string_view id) -> std::optional<std::string> {
    auto found = state.agents.find(std::string(id));
    return found == state.agents.end() ? std::nullopt : found->second;
  };
}

// Takes the call off the turn's running list first, so that happens even when one of the later
// checks stops the item. The key follows the same rule as for tool.started: toolCallId, or else
// the activity's own id.
void tool_completed(IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity,
                    const Json& payload, StreamItemSink& sink) {
  const std::string key = owned(str(payload, "toolCallId").value_or(activity.id.view()));
  if (state.turn) std::erase_if(state.turn->tool_calls, [&key](const auto& call) { return call.first == key; });
  const Field spawned = str(json_member(payload, "data"), "toolName");
  // Calls that spawn a sub-agent give no activity item, and leaving here also keeps them out of
  // emitted_tools. Sub-agents are announced by sub_agents as "agent" items.
  if (spawned == "Agent" || spawned == "Task") return;
  std::optional<std::string> agent_id;
  // An explicit agentId wins. Otherwise the parent tool use is mapped to the task id noted at
  // task.started: if task "a1" began with toolUseId "u1", then parentToolUseId "u1" gives "a1". An
  // unmapped parent id is used as it stands.
  if (Field agent = str(payload, "agentId")) agent_id = owned(*agent);
  else if (Field parent = str(payload, "parentToolUseId")) {
    auto found = state.agent_tool_uses.find(owned(*parent));
    agent_id = found != state.agent_tool_uses.end() ? found->second : owned(*parent);
  }
  // A second completion with the same key ends here. The key is recorded before the output check
  // below, so a pass without output still marks the call and a later repeat is dropped.
  if (!state.emitted_tools.insert(key).second) return;
  const std::string turn_key = owned(activity.turn_id ? activity.turn_id->view() : sink.event.aggregate_id);
  const std::uint32_t ordinal = next_message_ordinal(state, turn_key);
  if (!sink.output) return;
  const ToolSummary summary = summarize_completed_item(payload, sink.context.roots, agent_names(state));
  Json item = tool_summary_json(summary);
  item["status"] = str(payload, "status") == "failed" ? "failed" : "completed";
  // With turn "turn-1", a call of agent "a1" gets the group "turn-1:agent:a1", while a call of the
  // main thread at ordinal 2 gets "turn-1:2". Without a turn id, the event's aggregate id takes
  // the turn's place.
  if (agent_id) {
    item["groupId"] = turn_key + ":agent:" + *agent_id;
    item["agentId"] = *agent_id;
  } else {
    item["groupId"] = turn_key + ":" + std::to_string(ordinal);
  }
  push_stream_item(sink, "activity", turn_of(activity), std::move(item));
}

// Does two jobs with a finished assistant message: it remembers the text as the possible closing
// summary of a sub-agent, and it sends the message when an agentId is given. Messages still
// streaming do neither.
void agent_message(IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity,
                   const Json& payload, std::uint64_t max_length, StreamItemSink& sink) {
  if (!payload.is_object() || str(payload, "itemType") != "assistant_message") return;
  if (json_member(payload, "streaming") == Json(true)) return;
  const Field text = str(payload, "text");
  if (!text) return;
  // This comes before the agentId check, so a message without an agentId can still supply the
  // summary. The text is kept just for tool uses that a started agent registered, and a later
  // message replaces an earlier one.
  if (Field tool_use = str(payload, "toolUseId"); tool_use && state.agent_tool_uses.contains(owned(*tool_use)))
    state.agent_last_messages[owned(*tool_use)] = owned(*text);
  const Field agent = str(payload, "agentId");
  if (!agent) return;
  if (!state.emitted_messages.insert(owned(activity.id.view())).second || !sink.output) return;
  // Masking the whole text before splitting it means a secret that would cross the border between
  // two parts is still seen in one piece. The split must also run before masked is moved into the
  // item.
  std::string masked = redact_secrets(*text);
  Json item = Json::object();
  item["messageId"] = owned(activity.id.view());
  item["parts"] = split_stream_text(masked, max_length);
  item["text"] = std::move(masked);
  item["agentId"] = owned(*agent);
  push_stream_item(sink, "message.completed", turn_of(activity), std::move(item));
}

void context_window(IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity,
                    const Json& payload, StreamItemSink& sink) {
  // The turn keeps the raw payload even when the token counts below turn out to be unusable.
  if (in_turn(state, activity)) state.turn->context_window = payload;
  const auto used = json_non_negative_integer(json_member(payload, "usedTokens"));
  const auto max = json_non_negative_integer(json_member(payload, "maxTokens"));
  if (!used || !max || *max == 0) return;
  // Whole percents decide whether there is news, so small steps are not sent. With a maximum of
  // 200000, 50400 used gives 25 and is sent as 25.2; 51000 then gives 25 again and is dropped. The
  // zero check above protects this division.
  const std::uint64_t percent = *used * 100 / *max;
  if (state.last_context_percent == percent) return;
  state.last_context_percent = percent;
  Json item = Json::object();
  item["usedTokens"] = *used;
  item["maxTokens"] = *max;
  item["percent"] = std::round(static_cast<double>(*used) / static_cast<double>(*max) * 1000.0) / 10.0;
  push_stream_item(sink, "context.updated", turn_of(activity), std::move(item));
}

Json agent_item(std::string_view agent_id, const Json& payload, std::string_view state_word,
                std::optional<std::string> summary_source) {
  Json item = Json::object();
  item["agentId"] = owned(agent_id);
  item["name"] = owned(str(payload, "role").value_or("Agent"));
  item["state"] = owned(state_word);
  item["summary"] = summary_source ? Json(truncate_markdown(std::move(*summary_source))) : Json(nullptr);
  return item;
}

// Announces the start and the end of sub-agents. The start fills agents and agent_tool_uses, which
// tool_completed, agent_message and the completion branch below rely on.
void sub_agents(IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity, const Json& payload,
                StreamItemSink& sink) {
  const Field task = str(payload, "taskId");
  if (!task) return;
  const std::string id = owned(*task);
  const bool agent_kind = str(payload, "agentKind") == "agent";
  const bool has_agent_id = str(payload, "agentId").has_value();
  const Field type = str(payload, "taskType");
  if (activity.kind == "task.started") {
    if (!agent_kind || has_agent_id || non_agent_type(type)) return;
    const Field title = str(payload, "title");
    // An agent without a title is stored with an empty name, so it still counts as known when it
    // completes.
    state.agents[id] = title ? std::optional<std::string>(owned(*title)) : std::nullopt;
    if (Field tool_use = str(payload, "toolUseId")) state.agent_tool_uses[owned(*tool_use)] = id;
    std::optional<std::string> summary;
    if (title) summary = owned(*title);
    else if (Field detail = str(payload, "detail")) summary = owned(*detail);
    push_stream_item(sink, "agent", turn_of(activity), agent_item(id, payload, "started", std::move(summary)));
    return;
  }
  const bool known = state.agents.contains(id);
  // A known agent is reported unless its type is on the non-agent list, even if the type is
  // missing. An unknown one needs agentKind "agent" and a type that is present and not on that
  // list. A payload with an agentId is not reported in either case.
  bool report = false;
  if (agent_kind && !has_agent_id) report = known ? !non_agent_type(type) : (type && !non_agent_type(type));
  else report = known && !non_agent_type(type);
  if (!report || has_agent_id) return;
  // A repeated completion of the same id is dropped here, before the remembered last message is
  // looked up.
  if (!state.finished_agents.insert(id).second) return;
  const Field status = str(payload, "status");
  // The words are compared exactly. A missing or different status is reported as "completed".
  const bool failed = status == "cancelled" || status == "failed" || status == "killed";
  std::optional<std::string> last;
  if (Field tool_use = str(payload, "toolUseId"))
    last = remove_tracked_item(state.agent_tool_uses, state.agent_last_messages, *tool_use);
  std::optional<std::string> summary = pick_summary_text(std::move(last), payload);
  push_stream_item(sink, "agent", turn_of(activity),
                   agent_item(id, payload, failed ? "failed" : "completed", std::move(summary)));
}

}  // namespace activity_detail
}  // namespace

// Folds one activity into the state and pushes the stream items that follow from it. Background
// tracking runs first and filters the kinds itself; task kinds match no branch of the chain and
// reach sub_agents at the end, unless a branch has returned.
void apply_activity_to_stream_state(IntegrationStreamState& state, const c::OrchestrationThreadActivity& activity,
                                    std::uint64_t max_message_length, StreamItemSink& sink) {
  using namespace activity_detail;
  const Json& payload = c::json_of(activity.payload);
  track_background(state, activity, payload);
  const std::string_view kind = activity.kind;
  const auto turn = turn_of(activity);
  if (kind == "turn.phase") {
    if (!in_turn(state, activity)) return;
    std::optional<std::string> since;
    if (Field value = str(payload, "since")) since = owned(*value);
    state.turn->activity = TurnActivity{owned(str(payload, "phase").value_or("working")),
                                        owned(str(payload, "label").value_or(activity.summary)), std::move(since)};
  } else if (kind == "turn.stats") {
    if (in_turn(state, activity)) state.turn->usage = payload;
  } else if (kind == "tool.started" || kind == "tool.updated") {
    // Calls made by a sub-agent stay off the turn's list of running calls, as do calls from
    // another turn.
    if (!in_turn(state, activity) || str(payload, "agentId") || str(payload, "parentToolUseId")) return;
    const std::string key = owned(str(payload, "toolCallId").value_or(activity.id.view()));
    auto& calls = state.turn->tool_calls;
    // Removing the old entry before appending keeps one entry per call, with the latest payload,
    // and moves the call just updated to the back.
    std::erase_if(calls, [&key](const auto& call) { return call.first == key; });
    calls.emplace_back(key, payload);
  } else if (kind == "tool.completed") {
    tool_completed(state, activity, payload, sink);
  } else if (kind == "agent.message") {
    agent_message(state, activity, payload, max_message_length, sink);
  } else if (kind == "approval.requested") {
    std::optional<Json> request = build_approval_request(activity, sink.context.roots);
    if (!request) return;
    // The id is remembered so that approval.resolved can be matched to it; a resolution whose id
    // is not pending pushes nothing.
    state.pending_approvals.insert(owned(str(*request, "requestId").value_or("")));
    push_stream_item(sink, "approval.requested", turn, std::move(*request));
  } else if (kind == "approval.resolved") {
    const Field id = str(payload, "requestId");
    if (!id || !take_pending(state.pending_approvals, *id)) return;
    Json item{{"requestId", owned(*id)}, {"decision", opt_json(str(payload, "decision"))}};
    push_stream_item(sink, "approval.resolved", turn, std::move(item));
  } else if (kind == "user-input.requested") {
    std::optional<Json> request = build_user_input_request(activity);
    if (!request) return;
    state.pending_inputs.insert(owned(str(*request, "requestId").value_or("")));
    push_stream_item(sink, "input.requested", turn, std::move(*request));
  } else if (kind == "user-input.resolved") {
    const Field id = str(payload, "requestId");
    if (!id || !take_pending(state.pending_inputs, *id)) return;
    push_stream_item(sink, "input.resolved", turn, Json{{"requestId", owned(*id)}});
  } else if (kind == "context-window.updated") {
    context_window(state, activity, payload, sink);
  }
  if (kind == "task.started" || kind == "task.completed") {
    if (payload.is_object()) sub_agents(state, activity, payload, sink);
  }
}

}  // namespace kavri::server::integration
