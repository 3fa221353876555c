#include "kavri/server/integration/stream_state.hpp"

#include <variant>

#include "kavri/core/time/time.hpp"
#include "kavri/server/integration/redact.hpp"
#include "kavri/server/integration/summary.hpp"
#include "kavri/server/integration/text.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {

namespace c = kavri::contracts;
using Status = c::OrchestrationSessionStatus;

namespace {
namespace state_detail {

Json opt_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

std::optional<std::string_view> turn_of(const std::optional<c::TurnId>& id) {
  if (!id) return std::nullopt;
  return id->view();
}

void set_selection(IntegrationStreamState& state, const c::ModelSelection& selection) {
  state.model = selection.model;
  state.effort = selection.options ? model_selection_effort(*selection.options) : std::nullopt;
}

void on_created(IntegrationStreamState& state, const c::ThreadCreated& created, StreamItemSink& sink) {
  state.title = created.title;
  set_selection(state, created.model_selection);
  // a new thread starts idle, so it sends no status of its own
  state.status = StreamStatus{std::nullopt, "idle", std::nullopt};
  Json payload = Json::object();
  payload["title"] = created.title;
  payload["origin"] = created.origin ? created.origin->kind : std::string("desktop");
  payload["clientMessageId"] = created.origin ? opt_json(created.origin->client_message_id) : Json(nullptr);
  payload["model"] = opt_json(state.model);
  payload["effort"] = opt_json(state.effort);
  push_stream_item(sink, "thread.created", std::nullopt, std::move(payload));
}

void settle(IntegrationStreamState& state, StreamItemSink& sink) {
  if (state.settled) return;
  state.settled = true;
  push_stream_item(sink, "thread.settled", std::nullopt, Json::object());
}

void unsettle(IntegrationStreamState& state, std::string_view reason, StreamItemSink& sink) {
  state.settled = false;
  push_stream_item(sink, "thread.unsettled", std::nullopt, Json{{"reason", std::string(reason)}});
}

void on_meta(IntegrationStreamState& state, const c::ThreadMetaUpdated& meta, StreamItemSink& sink) {
  if (meta.title && state.title != meta.title) {
    state.title = meta.title;
    push_stream_item(sink, "thread.renamed", std::nullopt, Json{{"title", *meta.title}});
  }
  if (!meta.model_selection) return;
  std::optional<std::string> model = meta.model_selection->model;
  std::optional<std::string> effort =
      meta.model_selection->options ? model_selection_effort(*meta.model_selection->options) : std::nullopt;
  if (model == state.model && effort == state.effort) return;
  state.model = std::move(model);
  state.effort = std::move(effort);
  const bool busy = state.session_status == Status::Starting || state.session_status == Status::Running;
  Json payload = Json::object();
  payload["model"] = opt_json(state.model);
  payload["effort"] = opt_json(state.effort);
  payload["appliesFrom"] = busy ? "next-turn" : "now";
  push_stream_item(sink, "settings.changed", std::nullopt, std::move(payload));
}

void on_message(IntegrationStreamState& state, const c::ThreadMessageSent& message, const StreamOptions& options,
                StreamItemSink& sink) {
  if (sink.event.command_id && sink.event.command_id->view().starts_with("import:")) return;
  const std::string& id = message.message_id.str();
  const auto turn = turn_of(message.turn_id);
  if (message.role == c::OrchestrationMessageRole::User) {
    Json payload = Json::object();
    payload["messageId"] = id;
    payload["text"] = message.text;
    const bool from_api = id.starts_with("api:");
    payload["origin"] = from_api ? "tamberlyn" : "desktop";
    payload["clientMessageId"] = from_api ? Json(id.substr(4)) : Json(nullptr);
    push_stream_item(sink, "user.message", turn, std::move(payload));
    return;
  }
  if (message.role != c::OrchestrationMessageRole::Assistant) return;
  note_assistant_message(state, id, turn, sink.event.aggregate_id);
  if (message.streaming) {
    std::string& streamed = state.streamed_text[id];
    const std::size_t settled_before = settled_prefix_length(streamed);
    streamed += message.text;
    // A delta shows the text only up to its last white space: a secret split over two pieces is masked
    // whole once its end has come, never shown in part before.
    const std::size_t settled = settled_prefix_length(streamed);
    if (sink.output && options.deltas && settled > settled_before)
      push_stream_item(sink, "message.delta", turn, Json{{"messageId", id}, {"text", streamed.substr(0, settled)}});
    return;
  }
  std::string streamed;
  if (auto found = state.streamed_text.find(id); found != state.streamed_text.end()) {
    streamed = std::move(found->second);
    state.streamed_text.erase(found);
  }
  const std::string& text = message.text.empty() ? streamed : message.text;
  if (support::is_blank(text)) return;
  if (!state.emitted_messages.insert(id).second || !sink.output) return;
  std::string masked = redact_secrets(text);
  Json payload = Json::object();
  payload["messageId"] = id;
  payload["parts"] = split_stream_text(masked, options.max_message_length);
  payload["text"] = std::move(masked);
  push_stream_item(sink, "message.completed", turn, std::move(payload));
}

// Reports the turn as finished with `outcome` and counts it into the totals.
void report_turn(IntegrationStreamState& state, std::string_view outcome, std::optional<std::string_view> error,
                 StreamItemSink& sink) {
  TurnState turn = std::move(*state.turn);
  state.turn.reset();
  const std::optional<double> delta = turn_cost_delta(state.totals, turn);
  add_turn_to_totals(state.totals, turn, delta);
  const TurnEnd end{outcome, error, core::parse_timestamp_ms(sink.event.occurred_at), delta};
  push_stream_item(sink, "turn.completed", turn.turn_id, update_turn_usage(turn, end, state.totals));
}

void start_turn_if_needed(IntegrationStreamState& state, const c::OrchestrationSession& session,
                          StreamItemSink& sink) {
  if (!session.active_turn_id) return;
  const std::string_view id = session.active_turn_id->view();
  if (state.turn && state.turn->turn_id == id) return;
  // A turn still in progress under another id is dropped as it is: no "turn.completed", not counted.
  state.counted_messages.clear();
  state.emitted_messages.clear();
  state.emitted_tools.clear();
  TurnState turn;
  turn.turn_id = std::string(id);
  turn.started_at_ms = core::parse_timestamp_ms(sink.event.occurred_at);
  turn.model = state.model;
  turn.effort = state.effort;
  state.turn = std::move(turn);
}

void finish_turn(IntegrationStreamState& state, const c::OrchestrationSession& session, StreamItemSink& sink) {
  std::optional<std::string> turn_id;
  if (state.turn) turn_id = state.turn->turn_id;
  for (const std::string& request : std::exchange(state.pending_approvals, {}))
    push_stream_item(sink, "approval.resolved", turn_id, Json{{"requestId", request}, {"decision", "cancel"}});
  for (const std::string& request : std::exchange(state.pending_inputs, {}))
    push_stream_item(sink, "input.resolved", turn_id, Json{{"requestId", request}});
  if (state.turn) {
    std::string_view outcome = "completed";
    std::optional<std::string_view> error;
    if (session.status == Status::Interrupted || session.status == Status::Stopped) outcome = "interrupted";
    if (session.status == Status::Error) {
      outcome = "failed";
      if (session.last_error) error = *session.last_error;
    }
    report_turn(state, outcome, error, sink);
  }
  state.streamed_text.clear();
}

void on_session(IntegrationStreamState& state, const c::OrchestrationSession& session, StreamItemSink& sink) {
  state.session_status = session.status;
  switch (session.status) {
    case Status::Interrupted:
    case Status::Stopped:
    case Status::Error:
      state.background_tasks.clear();
      state.monitors.clear();
      finish_turn(state, session, sink);
      break;
    case Status::Idle:
    case Status::Ready:
      finish_turn(state, session, sink);
      break;
    case Status::Starting:
      state.totals.last_cumulative_cost = 0;
      start_turn_if_needed(state, session, sink);
      break;
    case Status::Running:
      start_turn_if_needed(state, session, sink);
      break;
  }
}

std::optional<std::string> newest_description(const std::unordered_map<std::string, TrackedTask>& tasks) {
  const TrackedTask* newest = nullptr;
  for (const auto& [id, task] : tasks)
    if (task.description && (!newest || task.sequence > newest->sequence)) newest = &task;
  if (!newest) return std::nullopt;
  return newest->description;
}

void status_step(IntegrationStreamState& state, StreamItemSink& sink) {
  std::string status_state;
  std::optional<std::string> phase, label, detail_source, since;
  const bool busy = state.session_status == Status::Starting || state.session_status == Status::Running;
  if (!state.pending_approvals.empty()) {
    status_state = "waiting-approval", label = "Waiting for approval", phase = "approval";
  } else if (!state.pending_inputs.empty()) {
    status_state = "waiting-input", label = "Waiting for input", phase = "input";
  } else if (busy && state.turn && state.turn->activity) {
    const TurnActivity& activity = *state.turn->activity;
    status_state = "working", phase = activity.kind, label = activity.label, since = activity.since;
    if (activity.kind == "tool" && !state.turn->tool_calls.empty()) {
      auto agents = [&state](std::string_view id) -> std::optional<std::string> {
        auto found = state.agents.find(std::string(id));
        return found == state.agents.end() ? std::nullopt : found->second;
      };
      std::string running = describe_running_tool(state.turn->tool_calls.back().second, sink.context.roots, agents);
      if (!running.empty()) detail_source = std::move(running);
    }
  } else if (busy) {
    status_state = "working";
    if (state.session_status == Status::Starting) label = "Starting", phase = "starting";
    else label = "Working";
  } else {
    status_state = "idle";
    if (!state.background_tasks.empty()) label = "Working in the background", phase = "background";
    else if (!state.monitors.empty()) label = "Monitoring", phase = "monitoring";
  }
  if (phase == "background") detail_source = newest_description(state.background_tasks);
  else if (phase == "monitoring") detail_source = newest_description(state.monitors);

  std::optional<std::string> detail;
  if (detail_source) detail = clip_text(*detail_source, 80);
  else if (label) detail = clip_text(*label, 80);

  StreamStatus next{label, status_state, detail};
  if (state.status == next) return;
  state.status = next;
  Json payload = Json::object();
  payload["state"] = status_state;
  payload["phase"] = opt_json(phase);
  payload["label"] = opt_json(label);
  payload["detail"] = opt_json(detail);
  payload["since"] = since ? *since : sink.event.occurred_at;
  std::optional<std::string_view> turn;
  if (state.turn && status_state != "idle") turn = state.turn->turn_id;
  push_stream_item(sink, "status", turn, std::move(payload));
}

}  // namespace state_detail
}  // namespace

IntegrationStreamState new_stream_state(std::shared_ptr<const ThreadStreamContext> context) {
  IntegrationStreamState state;
  state.context = std::move(context);
  return state;
}

void push_stream_item(StreamItemSink& sink, std::string_view type, std::optional<std::string_view> turn_id,
                      Json payload) {
  if (!sink.output) return;
  redact_json_strings(payload);
  Json item = Json::object();
  item["type"] = std::string(type);
  item["cursor"] = sink.event.sequence;
  item["at"] = sink.event.occurred_at;
  item["projectId"] = sink.context.project_id;
  item["threadId"] = sink.event.aggregate_id;
  if (turn_id) item["turnId"] = std::string(*turn_id);
  if (payload.is_object())
    for (auto& [key, value] : payload.items()) item[key] = std::move(value);
  sink.items.push_back(std::move(item));
}

std::optional<std::string> remove_tracked_item(std::unordered_map<std::string, std::string>& first,
                                               std::unordered_map<std::string, std::string>& second,
                                               std::string_view key) {
  const std::string owned(key);
  first.erase(owned);
  auto found = second.find(owned);
  if (found == second.end()) return std::nullopt;
  std::string value = std::move(found->second);
  second.erase(found);
  return value;
}

std::uint32_t next_message_ordinal(IntegrationStreamState& state, std::string_view turn_key) {
  if (state.message_ordinal && state.message_ordinal->first == turn_key) return state.message_ordinal->second;
  state.message_ordinal.emplace(std::string(turn_key), 0);
  return 0;
}

void note_assistant_message(IntegrationStreamState& state, std::string_view message_id,
                            std::optional<std::string_view> turn_id, std::string_view thread_id) {
  if (!state.counted_messages.emplace(message_id).second) return;
  const std::string_view key = turn_id ? *turn_id : thread_id;
  const std::uint32_t count = next_message_ordinal(state, key);
  state.message_ordinal.emplace(std::string(key), count + 1);
}

std::vector<Json> apply_event_to_stream_state(IntegrationStreamState& state, const c::OrchestrationEvent& event,
                                              const StreamOptions& options, bool output) {
  using namespace state_detail;
  std::vector<Json> items;
  if (state.closed) return items;
  static const ThreadStreamContext kNoContext;
  StreamItemSink sink{items, event, state.context ? *state.context : kNoContext, output};
  const auto& body = event.body;
  if (const auto* created = std::get_if<c::ThreadCreated>(&body)) {
    on_created(state, *created, sink);
  } else if (std::holds_alternative<c::ThreadDeleted>(body)) {
    state.closed = true;
    push_stream_item(sink, "thread.closed", std::nullopt, Json{{"reason", "deleted"}});
    return items;
  } else if (std::holds_alternative<c::ThreadArchived>(body) || std::holds_alternative<c::ThreadSettled>(body)) {
    settle(state, sink);
  } else if (std::holds_alternative<c::ThreadUnarchivedPayload>(body)) {
    if (state.settled) unsettle(state, "user", sink);
  } else if (const auto* unsettled = std::get_if<c::ThreadUnsettledPayload>(&body)) {
    const bool by_user = unsettled->reason == c::ThreadUnsettleReason::User;
    if (by_user || state.settled) unsettle(state, by_user ? "user" : "activity", sink);
  } else if (const auto* meta = std::get_if<c::ThreadMetaUpdated>(&body)) {
    on_meta(state, *meta, sink);
  } else if (const auto* message = std::get_if<c::ThreadMessageSent>(&body)) {
    on_message(state, *message, options, sink);
  } else if (const auto* session = std::get_if<c::ThreadSessionSet>(&body)) {
    on_session(state, session->session, sink);
  } else if (const auto* appended = std::get_if<c::ThreadActivityAppended>(&body)) {
    apply_activity_to_stream_state(state, appended->activity, options.max_message_length, sink);
  }
  status_step(state, sink);
  return items;
}

}  // namespace kavri::server::integration
