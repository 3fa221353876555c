#include "kavri/provider/mapping/codex_messages.hpp"

#include <utility>
#include <variant>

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

const Json kNull;

// The member's value, or null (also for non-objects).
const Json& codex_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return kNull;
  const Json* found = support::find_member(object, key);
  return found ? *found : kNull;
}

std::string cut(std::string text, std::size_t chars) {
  text.resize(truncate_chars(text, chars).size());
  return text;
}

void push(Commands& commands, std::optional<contracts::InternalCommand> command) {
  if (command) commands.push_back(std::move(*command));
}

contracts::InternalCommand message_activity(ProviderMapper& mapper, Tone tone, std::string_view kind,
                                            std::string summary, std::string message) {
  return append_activity(mapper, new_event_id(), tone, kind, std::move(summary),
                         Json::object({{"message", std::move(message)}}));
}

// Two agent messages one after the other, with no tool call or reasoning between them to close the first, are two
// messages: the text of another item closes the open one first.
Commands begin_message_item(ProviderMapper& mapper, std::string key) {
  Commands commands;
  if (mapper.message_item && *mapper.message_item != key) push(commands, complete_assistant_message(mapper));
  mapper.message_item = std::move(key);
  return commands;
}

Commands item_started(ProviderMapper& mapper, const Json& params) {
  Commands commands;
  const Json& item = codex_member(params, "item");
  const Json& type = codex_member(item, "type");
  if (!type.is_string() || !parse_codex_item_type(type.get_ref<const std::string&>())) return commands;
  push(commands, complete_assistant_message(mapper));
  Json payload = codex_item_payload(item, "inProgress");
  if (auto id = get_trimmed_str(item, "id")) mapper.codex_open_tools[*id] = item;
  if (type == "fileChange")
    if (auto id = get_trimmed_str(item, "id"); id && payload.contains("detail"))
      mapper.codex_file_changes[*id] = payload["detail"].get<std::string>();
  commands.push_back(append_tool_activity(mapper, Tone::Tool, "tool.updated", std::string(codex_item_title(item)),
                                          std::move(payload)));
  return commands;
}

Commands plan_completed(ProviderMapper& mapper, const Json& item) {
  Commands commands;
  auto text = get_trimmed_str(item, "text");
  if (!text) return commands;
  std::string id = "plan:" + mapper.thread_id.str() + ":";
  id += mapper.open_turn ? "turn:" + mapper.open_turn->turn_id.str() : support::new_uuid_v4();
  auto plan_id = proposed_plan_id_from_text(std::move(id));
  if (!plan_id) return commands;  // never blank: it starts with "plan:"
  const std::string now = core::now_iso();
  contracts::ThreadProposedPlanUpsertCommand upsert;
  upsert.command_id = new_provider_command_id(mapper, "proposed-plan-upsert");
  upsert.thread_id = mapper.thread_id;
  upsert.proposed_plan.id = std::move(*plan_id);
  if (mapper.open_turn) upsert.proposed_plan.turn_id = mapper.open_turn->turn_id;
  upsert.proposed_plan.plan_markdown = std::move(*text);
  upsert.proposed_plan.created_at = now;
  upsert.proposed_plan.updated_at = now;
  upsert.created_at = now;
  commands.push_back(std::move(upsert));
  return commands;
}

Commands reasoning_completed(ProviderMapper& mapper, const Json& item, std::string key) {
  Commands commands;
  push(commands, complete_assistant_message(mapper));
  const std::vector<std::string> parts = collect_json_strings(&codex_member(item, "summary"));
  if (parts.empty()) return commands;
  const std::string joined = join_texts(parts, "\n\n");
  Json payload = Json::object();
  payload["itemType"] = "reasoning";
  payload["toolCallId"] = std::move(key);
  payload["status"] = "completed";
  payload["detail"] = cut(joined, kCodexDetailChars);
  payload["data"] = Json::object({{"toolName", "reasoning"}, {"input", item}, {"output", cut(joined, kCodexOutputChars)}});
  commands.push_back(append_tool_activity(mapper, Tone::Info, "tool.completed", "Reasoning", std::move(payload)));
  return commands;
}

Commands tool_completed(ProviderMapper& mapper, const Json& item) {
  if (auto id = get_trimmed_str(item, "id")) mapper.codex_open_tools.erase(*id);
  const Json& reported = codex_member(item, "status");
  const bool failed = reported.is_string() && (reported == "failed" || reported == "declined");
  Json extra = Json::object();
  const Json& output = codex_member(item, "aggregatedOutput");
  if (output.is_string() && !output.get_ref<const std::string&>().empty())
    extra["output"] = cut(output.get<std::string>(), kCodexOutputChars);
  const Json& exit_code = codex_member(item, "exitCode");
  if (!exit_code.is_null()) extra["exitCode"] = exit_code;
  Commands commands;
  commands.push_back(append_tool_activity(mapper, Tone::Tool, "tool.completed", std::string(codex_item_title(item)),
                                          codex_item_payload(item, failed ? "failed" : "completed", &extra)));
  return commands;
}

Commands item_completed(ProviderMapper& mapper, const Json& params) {
  const Json& item = codex_member(params, "item");
  const Json& type_value = codex_member(item, "type");
  if (!type_value.is_string()) return {};
  const std::string& type = type_value.get_ref<const std::string&>();
  std::string key = get_trimmed_str(item, "id").value_or("");
  if (type == "fileChange") mapper.codex_file_changes.erase(key);
  if (type == "plan") return plan_completed(mapper, item);
  if (type == "reasoning") return reasoning_completed(mapper, item, std::move(key));
  if (type == "agentMessage") {
    if (mapper.streamed_message_items.contains(key)) return {};
    auto text = get_trimmed_str(item, "text");
    if (!text) return {};
    Commands commands = begin_message_item(mapper, std::move(key));
    for (auto& command : map_agent_message_delta(mapper, std::move(*text))) commands.push_back(std::move(command));
    return commands;
  }
  if (parse_codex_item_type(type)) return tool_completed(mapper, item);
  return {};
}

Commands token_usage_updated(ProviderMapper& mapper, const Json& params) {
  Commands commands;
  const Json& usage = codex_member(params, "tokenUsage");
  if (!usage.is_object()) return commands;
  const Json& last = codex_member(usage, "last");
  const Json& total_tokens = codex_member(last, "totalTokens");
  std::uint64_t used = 0;
  if (total_tokens.is_number_unsigned()) used = total_tokens.get<std::uint64_t>();
  else if (total_tokens.is_number_integer() && total_tokens.get<std::int64_t>() > 0) used = total_tokens.get<std::int64_t>();
  if (used == 0) return commands;
  Json payload = Json::object();
  payload["usedTokens"] = used;
  payload["lastUsedTokens"] = used;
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
// land in the turn while it is still the open one. A late completion of one still updates its row.
Commands stop_open_tools(ProviderMapper& mapper) {
  Commands commands;
  auto open = std::move(mapper.codex_open_tools);
  mapper.codex_open_tools.clear();
  for (const auto& [id, item] : open)
    commands.push_back(append_tool_activity(mapper, Tone::Tool, "tool.completed", std::string(codex_item_title(item)),
                                            codex_item_payload(item, "stopped")));
  return commands;
}

Commands turn_ended(ProviderMapper& mapper, const Json& params, bool aborted) {
  const Json& turn = codex_member(params, "turn");
  std::string status = get_trimmed_str(turn, "status").value_or(aborted ? "interrupted" : "completed");
  std::optional<std::string> error_message;
  if (const Json* error = support::find_member(turn, "error")) error_message = get_trimmed_str(*error, "message");

  Commands commands;
  if (mapper.open_turn) push(commands, complete_assistant_message(mapper));
  OrchestrationSessionStatus outcome = OrchestrationSessionStatus::Error;
  std::optional<std::string> last_error;
  const bool completed = status == "completed" && !error_message;
  // A turn the user asked to stop ends interrupted however the app-server reports it.
  if (status == "interrupted" || status == "cancelled" || (mapper.stop_requested && !completed)) {
    outcome = OrchestrationSessionStatus::Interrupted;
  } else if (completed) {
    outcome = OrchestrationSessionStatus::Ready;
  } else {
    last_error = error_message ? *error_message : "Turn " + status;
  }
  if (last_error) commands.push_back(message_activity(mapper, Tone::Error, "runtime.error", "Runtime error", *last_error));
  // Requests of the ended turn can no longer be answered: close them in the log while the turn is still
  // the open one, so their resolutions land in it.
  for (auto& command : drop_pending_codex_requests(mapper)) commands.push_back(std::move(command));
  for (auto& command : stop_open_tools(mapper)) commands.push_back(std::move(command));
  mapper.open_turn.reset();
  mapper.codex_file_changes.clear();
  mapper.codex_turn_id.reset();
  commands.push_back(build_session_set_command(mapper, outcome, std::move(last_error)));
  return commands;
}

}  // namespace

std::string codex_exit_text(std::optional<std::int32_t> code) {
  return "codex app-server exited with code " + (code ? std::to_string(*code) : std::string("unknown"));
}

Commands map_codex_notification(ProviderMapper& mapper, std::string_view method, const Json& params) {
  if (method == "item/agentMessage/delta") {
    auto item = get_trimmed_str(params, "itemId");
    if (item) mapper.streamed_message_items.insert(*item);
    const Json& delta = codex_member(params, "delta");
    if (!delta.is_string() || delta.get_ref<const std::string&>().empty()) return {};
    Commands commands = item ? begin_message_item(mapper, std::move(*item)) : Commands{};
    for (auto& command : map_assistant_delta(mapper, delta.get<std::string>())) commands.push_back(std::move(command));
    return commands;
  }
  if (method == "item/started") return item_started(mapper, params);
  if (method == "item/completed") return item_completed(mapper, params);
  if (method == "thread/tokenUsage/updated") return token_usage_updated(mapper, params);
  if (method == "turn/started") {
    mapper.codex_turn_id = get_trimmed_str(codex_member(params, "turn"), "id");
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
    std::string message =
        get_trimmed_str(codex_member(params, "error"), "message").value_or("Codex reported an error.");
    const Json& retry = codex_member(params, "willRetry");
    Commands commands;
    if (retry.is_boolean() && retry.get<bool>())
      commands.push_back(message_activity(mapper, Tone::Info, "runtime.warning", "Retrying", std::move(message)));
    else
      commands.push_back(message_activity(mapper, Tone::Error, "runtime.error", "Runtime error", std::move(message)));
    return commands;
  }
  return {};
}

Commands map_codex_message(ProviderMapper& mapper, const codex::CodexMessage& message) {
  if (const auto* note = std::get_if<codex::ServerNotification>(&message))
    return map_codex_notification(mapper, note->method, note->params);
  if (const auto* request = std::get_if<codex::ServerRequest>(&message))
    return map_codex_server_request(mapper, request->method, request->id, request->params);
  const auto* exited = std::get_if<codex::Exited>(&message);
  if (!exited) return {};
  mapper.process_exited = true;
  // Requests nobody can answer any more are closed first, while their turn is still the open one.
  Commands commands = drop_pending_codex_requests(mapper);
  for (auto& command : stop_open_tools(mapper)) commands.push_back(std::move(command));
  const bool had_turn = mapper.open_turn.has_value();
  if (had_turn) {
    push(commands, complete_assistant_message(mapper));
    mapper.open_turn.reset();
  }
  mapper.codex_turn_id.reset();
  if (mapper.stop_requested) {
    // The user stopped it: the exit is the stop's, not a failure.
    commands.push_back(build_session_set_command(
        mapper, had_turn ? OrchestrationSessionStatus::Interrupted : OrchestrationSessionStatus::Stopped, std::nullopt));
    return commands;
  }
  std::string text = codex_exit_text(exited->code);
  commands.push_back(message_activity(mapper, Tone::Error, "runtime.error", "Runtime error", text));
  commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Error, std::move(text)));
  return commands;
}

}  // namespace kavri::provider::mapping
