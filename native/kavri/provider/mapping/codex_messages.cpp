/*
 * Translates the messages of a Codex app-server into orchestration commands, with the
 * ProviderMapper as the state carried from one message to the next. map_codex_message sends
 * notifications and server requests to their handlers and deals with the process exit itself. Item
 * handlers first learn whether the item's turn is already over: if so, its rows are placed in that
 * old turn and the open message is left alone. Closing a turn depends on order, because rows must
 * be built before open_turn is reset. The records in codex_turns link app-server turn ids to the
 * mapper's turns.
 */
#include "kavri/provider/mapping/codex_messages.hpp"

#include <utility>
#include <variant>

#include "kavri/core/ids/tool_key.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/codex_items.hpp"
#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/tool_classify.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider::mapping {
namespace {

using Tone = contracts::OrchestrationThreadActivityTone;
using contracts::OrchestrationSessionStatus;

// Has static lifetime, so codex_member can return a reference to it and lookups can be chained
// through missing levels.
const Json kNull;

// The member's value, or null (also for non-objects).
const Json& codex_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  const Json* found = support::find_member(object, key);
  return found ? *found : kNull;
}

// Limits by characters, not bytes; shorter text comes back unchanged.
std::string cut(std::string text, std::size_t chars) {
  text.resize(truncate_chars(text, chars).size());
  return text;
}

// Lets callers pass the result of complete_assistant_message straight on; an empty one adds
// nothing.
void push(Commands& commands, std::optional<contracts::InternalCommand> command) {
  if (command) commands.push_back(std::move(*command));
}

contracts::InternalCommand message_activity(ProviderMapper& mapper, Tone tone, std::string_view kind,
                                            std::string summary, std::string message) {
  return append_activity(mapper, new_event_id(), tone, kind, std::move(summary),
                         Json::object({{"message", std::move(message)}}));
}

// The turn an item notification belongs to when that turn is over: the params name the item's app-server turn,
// which may have ended before the item did. None for the open turn's items and for turns the mapping does not know.
std::optional<contracts::TurnId> ended_turn_of(const ProviderMapper& mapper, const Json& params) {
  auto app_turn = get_trimmed_str(params, "turnId");
  if (!app_turn) return std::nullopt;
  for (const CodexTurnRecord& record : mapper.codex_turns) {
    if (record.app_turn_id != *app_turn) continue;
    // The open turn gives none, so its items take the normal path. For example, with T2 open, an
    // item naming the app-server turn recorded for T1 yields T1, and one naming T2's yields none.
    if (mapper.open_turn && mapper.open_turn->turn_id == record.turn_id) return std::nullopt;
    return record.turn_id;
  }
  return std::nullopt;
}

// Null without an id or for an unknown one. The pointer refers into mapper.codex_turns, so it must
// not be used once keep_codex_turn has dropped that record.
CodexTurnRecord* codex_turn_record(ProviderMapper& mapper, const std::optional<std::string>& app_turn) {
  if (!app_turn) return nullptr;
  for (CodexTurnRecord& record : mapper.codex_turns)
    if (record.app_turn_id == *app_turn) return &record;
  return nullptr;
}

// Overrides the turn on activity rows alone; other commands pass unchanged. Without a turn, the
// rows keep what their builder gave them.
void place_in_turn(Commands& commands, const std::optional<contracts::TurnId>& turn) {
  if (!turn) return;
  for (auto& command : commands)
    if (auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&command)) append->activity.turn_id = *turn;
}

// Two agent messages one after the other, with no tool call or reasoning between them to close the first, are two
// messages: the text of another item closes the open one first.
Commands begin_message_item(ProviderMapper& mapper, std::string key) {
  Commands commands;
  // With item "a" open and text for "b" arriving, the returned list starts with the completion of
  // "a", and the caller adds the text of "b" after it. More text for "a" closes nothing.
  if (mapper.message_item && *mapper.message_item != key) push(commands, complete_assistant_message(mapper));
  mapper.message_item = std::move(key);
  return commands;
}

// `ended`: the item's turn is over; its row goes there and the open turn's message is left alone.
Commands item_started(ProviderMapper& mapper, const Json& params, const std::optional<contracts::TurnId>& ended) {
  Commands commands;
  const Json& item = codex_member(params, "item");
  const Json& type = codex_member(item, "type");
  // Returns before the open message is closed, so the start of a reasoning or agentMessage item
  // does not split the text.
  if (!type.is_string() || !parse_codex_item_type(type.get_ref<const std::string&>())) return commands;
  if (!ended) push(commands, complete_assistant_message(mapper));
  Json payload = codex_item_payload(item, "inProgress");
  // Items of an ended turn are not remembered: the end of the open turn would otherwise report
  // them as stopped too.
  if (!ended) {
    // The whole item is kept, since stop_open_tools rebuilds the row's title and payload from it.
    if (auto id = get_trimmed_str(item, "id")) mapper.codex_open_tools[*id] = item;
    // Has to run before the payload is moved into the row below. The text kept is the shortened
    // detail, such as "a.rs, b.rs", and it goes when the item completes or the open turn ends.
    if (type == "fileChange")
      if (auto id = get_trimmed_str(item, "id"); id && payload.contains("detail"))
        mapper.codex_file_changes[*id] = payload["detail"].get<std::string>();
  }
  commands.push_back(append_tool_activity(mapper, Tone::Tool, "tool.updated", std::string(codex_item_title(item)),
                                          std::move(payload)));
  place_in_turn(commands, ended);
  return commands;
}

Commands plan_completed(ProviderMapper& mapper, const Json& item, std::optional<contracts::TurnId> turn) {
  Commands commands;
  auto text = get_trimmed_str(item, "text");
  if (!text) return commands;
  // An ended turn passed by the caller takes precedence over the open one.
  if (!turn && mapper.open_turn) turn = mapper.open_turn->turn_id;
  std::string id = "plan:" + mapper.thread_id.str() + ":";
  // A turn's plans share one id, so a second plan in the same turn updates the first. With no turn
  // known, a fresh UUID keeps the plan separate from others.
  id += turn ? "turn:" + turn->str() : support::new_uuid_v4();
  auto plan_id = proposed_plan_id_from_text(std::move(id));
  if (!plan_id) return commands;  // never blank: it starts with "plan:"
  // Taken once, so the plan's two times and the command's time are equal.
  const std::string now = core::now_iso();
  contracts::ThreadProposedPlanUpsertCommand upsert;
  upsert.command_id = new_provider_command_id(mapper, "proposed-plan-upsert");
  upsert.thread_id = mapper.thread_id;
  upsert.proposed_plan.id = std::move(*plan_id);
  if (turn) upsert.proposed_plan.turn_id = std::move(*turn);
  upsert.proposed_plan.plan_markdown = std::move(*text);
  upsert.proposed_plan.created_at = now;
  upsert.proposed_plan.updated_at = now;
  upsert.created_at = now;
  commands.push_back(std::move(upsert));
  return commands;
}

Commands reasoning_completed(ProviderMapper& mapper, const Json& item, std::string key, bool ended) {
  Commands commands;
  // Comes before the summary check: reasoning without a summary gets no row, yet it still
  // separates the text before it from the text after it.
  if (!ended) push(commands, complete_assistant_message(mapper));
  const std::vector<std::string> parts = collect_json_strings(&codex_member(item, "summary"));
  if (parts.empty()) return commands;
  const std::string joined = join_texts(parts, "\n\n");
  Json payload = Json::object();
  payload["itemType"] = "reasoning";
  payload["toolCallId"] = std::move(key);
  payload["status"] = "completed";
  // The same joined text is cut twice, to a short detail for the row and to the limit for tool
  // output.
  payload["detail"] = cut(joined, kCodexDetailChars);
  payload["data"] = Json::object({{"toolName", "reasoning"}, {"input", item}, {"output", cut(joined, kCodexOutputChars)}});
  commands.push_back(append_tool_activity(mapper, Tone::Info, "tool.completed", "Reasoning", std::move(payload)));
  return commands;
}

Commands tool_completed(ProviderMapper& mapper, const Json& item) {
  // Forgotten first, so the end of the turn does not report a finished tool as stopped.
  if (auto id = get_trimmed_str(item, "id")) mapper.codex_open_tools.erase(*id);
  // A row its turn's end stopped is settled now: its pinned time goes with this completion.
  if (const Json* id = support::find_member(item, "id"); id && id->is_string())
    for (CodexTurnRecord& record : mapper.codex_turns) std::erase(record.stopped_tools, id->get_ref<const std::string&>());
  const Json& reported = codex_member(item, "status");
  // Just these two words count as failure; a missing or different status is reported as completed.
  const bool failed = reported.is_string() && (reported == "failed" || reported == "declined");
  Json extra = Json::object();
  const Json& output = codex_member(item, "aggregatedOutput");
  if (output.is_string() && !output.get_ref<const std::string&>().empty())
    extra["output"] = cut(output.get<std::string>(), kCodexOutputChars);
  const Json& exit_code = codex_member(item, "exitCode");
  // Tested against null and not against zero, so a successful exit code of 0 is kept.
  if (!exit_code.is_null()) extra["exitCode"] = exit_code;
  Commands commands;
  commands.push_back(append_tool_activity(mapper, Tone::Tool, "tool.completed", std::string(codex_item_title(item)),
                                          codex_item_payload(item, failed ? "failed" : "completed", &extra)));
  return commands;
}

// `ended`: as for item_started; the text of an agent message whose turn is over has no message to go to.
Commands item_completed(ProviderMapper& mapper, const Json& params, const std::optional<contracts::TurnId>& ended) {
  const Json& item = codex_member(params, "item");
  const Json& type_value = codex_member(item, "type");
  if (!type_value.is_string()) return {};
  const std::string& type = type_value.get_ref<const std::string&>();
  // An item without an id gets an empty key, which the reasoning row then carries as its
  // toolCallId.
  std::string key = get_trimmed_str(item, "id").value_or("");
  if (!ended && type == "fileChange") mapper.codex_file_changes.erase(key);
  // Returns ahead of place_in_turn, which touches activity rows alone; plan_completed puts the
  // ended turn into its upsert itself.
  if (type == "plan") return plan_completed(mapper, item, ended);
  Commands commands;
  // Moving the key is fine here: the later use is for agentMessage, and an item has one type.
  if (type == "reasoning") commands = reasoning_completed(mapper, item, std::move(key), ended.has_value());
  else if (parse_codex_item_type(type)) commands = tool_completed(mapper, item);
  place_in_turn(commands, ended);
  if (type == "agentMessage" && !ended) {
    // The text of this item already came through deltas; adding it again would show it twice.
    if (mapper.streamed_message_items.contains(key)) return {};
    auto text = get_trimmed_str(item, "text");
    if (!text) return {};
    // An item that was not streamed is treated as one large delta. Its message stays open until
    // another item, a tool or the end of the turn closes it.
    commands = begin_message_item(mapper, std::move(key));
    for (auto& command : map_agent_message_delta(mapper, std::move(*text))) commands.push_back(std::move(command));
  }
  return commands;
}

Commands token_usage_updated(ProviderMapper& mapper, const Json& params) {
  Commands commands;
  const Json& usage = codex_member(params, "tokenUsage");
  if (!usage.is_object()) return commands;
  const Json& last = codex_member(usage, "last");
  const Json& total_tokens = codex_member(last, "totalTokens");
  // The JSON library stores signed and unsigned integers as different kinds, so both are read. A
  // missing, zero, negative or fractional total leaves 0 and produces no row.
  std::uint64_t used = 0;
  if (total_tokens.is_number_unsigned()) used = total_tokens.get<std::uint64_t>();
  else if (total_tokens.is_number_integer() && total_tokens.get<std::int64_t>() > 0) used = total_tokens.get<std::int64_t>();
  if (used == 0) return commands;
  Json payload = Json::object();
  // The window's fill comes from the last call, not the thread's sum: with a last total of 900 and
  // an overall total of 5000, usedTokens is 900 and totalProcessedTokens is 5000.
  payload["usedTokens"] = used;
  payload["lastUsedTokens"] = used;
  // A non-zero count proves that `last` is an object. The contains() check is needed because [] on
  // a const object must not be given a missing key.
  payload["inputTokens"] = last.contains("inputTokens") ? last["inputTokens"] : Json(0);
  payload["outputTokens"] = last.contains("outputTokens") ? last["outputTokens"] : Json(0);
  if (const Json* window = support::find_member(usage, "modelContextWindow")) payload["maxTokens"] = *window;
  const Json& total = codex_member(usage, "total");
  if (total.is_object() && total.contains("totalTokens")) payload["totalProcessedTokens"] = total["totalTokens"];
  commands.push_back(append_activity(mapper, new_event_id(), Tone::Info, "context-window.updated",
                                     "Context window updated", std::move(payload)));
  return commands;
}

// The rows of tool items the turn's end cut short say they stopped, rather than running on after the turn; they
// land in the turn while it is still the open one. A late completion of one still updates its row: with the
// turn's `record` the row's first time stays pinned for it, so the row keeps its place in its turn.
Commands stop_open_tools(ProviderMapper& mapper, CodexTurnRecord* record) {
  Commands commands;
  // A moved-from map has no guaranteed content, so it is cleared explicitly. Each item is thus
  // stopped once.
  auto open = std::move(mapper.codex_open_tools);
  mapper.codex_open_tools.clear();
  for (const auto& [id, item] : open) {
    Json payload = codex_item_payload(item, "stopped");
    // Read before the payload is moved into the command. It is the id under which the row's time
    // is filed.
    std::optional<std::string> call = core::tool_call_id_of_activity("tool.completed", payload);
    auto command = append_tool_activity(mapper, Tone::Tool, "tool.completed", std::string(codex_item_title(item)),
                                        std::move(payload));
    // After a process exit the record is null, and nothing is pinned.
    if (record && call) {
      mapper.tool_call_times.insert_or_assign(*call, command.activity.created_at);
      record->stopped_tools.push_back(std::move(*call));
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// Shared by turn/completed and turn/aborted, where `aborted` matters just when the turn carries no
// status. Without one, a completed turn ends Ready and an aborted one Interrupted.
Commands turn_ended(ProviderMapper& mapper, const Json& params, bool aborted) {
  const Json& turn = codex_member(params, "turn");
  std::string status = get_trimmed_str(turn, "status").value_or(aborted ? "interrupted" : "completed");
  std::optional<std::string> error_message;
  if (const Json* error = support::find_member(turn, "error"))
    if (auto message = get_trimmed_str(*error, "message")) error_message = readable_codex_error(std::move(*message));

  Commands commands;
  if (mapper.open_turn) push(commands, complete_assistant_message(mapper));
  OrchestrationSessionStatus outcome = OrchestrationSessionStatus::Error;
  std::optional<std::string> last_error;
  // An error message outweighs the status: "completed" with an error ends as Error, or as
  // Interrupted when a stop was requested. A turn that finished cleanly stays Ready even after a
  // stop request.
  const bool completed = status == "completed" && !error_message;
  // A turn the user asked to stop ends interrupted however the app-server reports it.
  if (status == "interrupted" || status == "cancelled" || (mapper.stop_requested && !completed)) {
    outcome = OrchestrationSessionStatus::Interrupted;
  } else if (completed) {
    outcome = OrchestrationSessionStatus::Ready;
  } else {
    // Without a message the status is the explanation, as in "Turn failed".
    last_error = error_message ? *error_message : "Turn " + status;
  }
  // The failure the app-server already reported through its "error" notification has its row.
  if (last_error && last_error != mapper.codex_turn_error)
    commands.push_back(message_activity(mapper, Tone::Error, "runtime.error", "Runtime error", *last_error));
  // Requests of the ended turn can no longer be answered: close them in the log while the turn is still
  // the open one, so their resolutions land in it.
  for (auto& command : drop_pending_codex_requests(mapper)) commands.push_back(std::move(command));
  // Read before codex_turn_id is reset below; the current id stands in when the notification names
  // no turn.
  std::optional<std::string> app_turn = get_trimmed_str(turn, "id");
  if (!app_turn) app_turn = mapper.codex_turn_id;
  for (auto& command : stop_open_tools(mapper, codex_turn_record(mapper, app_turn))) commands.push_back(std::move(command));
  // From here on, new rows would no longer belong to the turn, so this follows every row above.
  // The session status is then the last command of the list.
  mapper.open_turn.reset();
  mapper.codex_file_changes.clear();
  mapper.codex_turn_id.reset();
  mapper.codex_turn_error.reset();
  commands.push_back(build_session_set_command(mapper, outcome, std::move(last_error)));
  return commands;
}

}  // namespace

namespace {

// The first record for an app-server turn stays. A repeated notice must not replace it, as that
// would lose its stopped_tools.
void keep_codex_turn(ProviderMapper& mapper, std::string app_turn_id, const contracts::TurnId& turn) {
  if (codex_turn_record(mapper, app_turn_id)) return;
  mapper.codex_turns.push_back(CodexTurnRecord{std::move(app_turn_id), turn, {}});
  // Each call adds at most one record, so dropping one is enough to stay within the limit.
  if (mapper.codex_turns.size() <= kCodexTurnsKept) return;
  // Items of a turn this old no longer come: the times its stopped rows kept go with it.
  for (const std::string& call : mapper.codex_turns.front().stopped_tools) mapper.tool_call_times.erase(call);
  mapper.codex_turns.pop_front();
}

}  // namespace

// The id becomes the current one even with no turn open, but a record needs a turn to point to.
void note_codex_turn(ProviderMapper& mapper, std::string app_turn_id) {
  mapper.codex_turn_id = app_turn_id;
  if (mapper.open_turn) keep_codex_turn(mapper, std::move(app_turn_id), mapper.open_turn->turn_id);
}

// The answer may arrive after its turn has closed. In that case the record alone is kept, so late
// items still find their turn, and the current codex_turn_id is not overwritten by an old one.
void note_answered_codex_turn(ProviderMapper& mapper, std::string app_turn_id, const contracts::TurnId& turn) {
  if (mapper.open_turn && mapper.open_turn->turn_id == turn) {
    note_codex_turn(mapper, std::move(app_turn_id));
    return;
  }
  keep_codex_turn(mapper, std::move(app_turn_id), turn);
}

// Unwraps a message that is itself a JSON body: {"error":{"message":"Busy"}} becomes "Busy". The
// nested message is tried before a top-level one, and text that is not a JSON object or has
// neither comes back unchanged, leading blanks included.
std::string readable_codex_error(std::string text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || text[start] != '{') return text;
  auto body = support::parse_json(std::string_view(text).substr(start));
  if (!body || !body->is_object()) return text;
  if (auto message = get_trimmed_str(codex_member(*body, "error"), "message")) return std::move(*message);
  if (auto message = get_trimmed_str(*body, "message")) return std::move(*message);
  return text;
}

std::string codex_exit_text(std::optional<std::int32_t> code) {
  return "codex app-server exited with code " + (code ? std::to_string(*code) : std::string("unknown"));
}

// Handlers return the commands in the order they should take effect; a method not listed here
// yields none.
Commands map_codex_notification(ProviderMapper& mapper, std::string_view method, const Json& params) {
  if (method == "item/agentMessage/delta") {
    if (ended_turn_of(mapper, params)) return {};  // its turn's message is closed
    auto item = get_trimmed_str(params, "itemId");
    // This mark is what makes item_completed skip the item's full text.
    if (item) mapper.streamed_message_items.insert(*item);
    const Json& delta = codex_member(params, "delta");
    if (!delta.is_string() || delta.get_ref<const std::string&>().empty()) return {};
    // A delta without an item id joins whatever message is open.
    Commands commands = item ? begin_message_item(mapper, std::move(*item)) : Commands{};
    for (auto& command : map_assistant_delta(mapper, delta.get<std::string>())) commands.push_back(std::move(command));
    return commands;
  }
  if (method == "item/started") return item_started(mapper, params, ended_turn_of(mapper, params));
  if (method == "item/completed") return item_completed(mapper, params, ended_turn_of(mapper, params));
  if (method == "thread/tokenUsage/updated") return token_usage_updated(mapper, params);
  if (method == "turn/started") {
    // Without an id the old one is cleared, so a later turn end cannot fall back to the previous
    // turn's.
    if (auto id = get_trimmed_str(codex_member(params, "turn"), "id")) note_codex_turn(mapper, std::move(*id));
    else mapper.codex_turn_id.reset();
    return {};
  }
  if (method == "turn/completed") return turn_ended(mapper, params, false);
  if (method == "turn/aborted") return turn_ended(mapper, params, true);
  if (method == "thread/started") {
    if (auto id = get_trimmed_str(codex_member(params, "thread"), "id")) {
      mapper.codex_thread_id = *id;
      mapper.provider_session_id = std::move(*id);
    }
    return {};
  }
  if (method == "thread/compacted") {
    Commands commands;
    commands.push_back(
        append_activity(mapper, new_event_id(), Tone::Info, "context-compaction", "Context compacted", params));
    return commands;
  }
  if (method == "error") {
    auto reported = get_trimmed_str(codex_member(params, "error"), "message");
    std::string message = reported ? readable_codex_error(std::move(*reported)) : "Codex reported an error.";
    const Json& retry = codex_member(params, "willRetry");
    Commands commands;
    // A retry means the turn is still running, so it is logged as a warning and not remembered. A
    // missing or non-boolean willRetry counts as final.
    if (retry.is_boolean() && retry.get<bool>()) {
      commands.push_back(message_activity(mapper, Tone::Info, "runtime.warning", "Retrying", std::move(message)));
    } else {
      // Copied before the move below. turn_ended compares its own error with this text to avoid a
      // second row, and there is nothing to compare without an open turn.
      if (mapper.open_turn) mapper.codex_turn_error = message;
      commands.push_back(message_activity(mapper, Tone::Error, "runtime.error", "Runtime error", std::move(message)));
    }
    return commands;
  }
  return {};
}

Commands map_codex_message(ProviderMapper& mapper, const codex::CodexMessage& message) {
  if (const auto* note = std::get_if<codex::ServerNotification>(&message))
    return map_codex_notification(mapper, note->method, note->params);
  if (const auto* request = std::get_if<codex::ServerRequest>(&message))
    return map_codex_server_request(mapper, request->method, request->id, request->params);
  // A message that is none of the three kinds handled here produces nothing.
  const auto* exited = std::get_if<codex::Exited>(&message);
  if (!exited) return {};
  mapper.process_exited = true;
  // Requests nobody can answer any more are closed first, while their turn is still the open one.
  Commands commands = drop_pending_codex_requests(mapper);
  // Nothing completes after the exit: the stopped rows keep no time for it.
  for (auto& command : stop_open_tools(mapper, nullptr)) commands.push_back(std::move(command));
  // Saved before the reset, because the status after a requested stop depends on it: Interrupted
  // if a turn was cut short, Stopped if the session was idle.
  const bool had_turn = mapper.open_turn.has_value();
  if (had_turn) {
    push(commands, complete_assistant_message(mapper));
    mapper.open_turn.reset();
  }
  // Cleared on both paths below, so neither the id nor the error of the dead process reaches a
  // later turn.
  mapper.codex_turn_id.reset();
  mapper.codex_turn_error.reset();
  if (mapper.stop_requested) {
    // The user stopped it: the exit is the stop's, not a failure.
    commands.push_back(build_session_set_command(
        mapper, had_turn ? OrchestrationSessionStatus::Interrupted : OrchestrationSessionStatus::Stopped, std::nullopt));
    return commands;
  }
  // One text serves both the error row and the session's last error, so it is copied first and
  // moved second.
  std::string text = codex_exit_text(exited->code);
  commands.push_back(message_activity(mapper, Tone::Error, "runtime.error", "Runtime error", text));
  commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Error, std::move(text)));
  return commands;
}

}  // namespace kavri::provider::mapping
