/*
 * Translates each complete CLI message into thread commands, with map_cli_message choosing a
 * handler by the message's variant type. The handlers share the ProviderMapper, whose tool_uses
 * map follows one tool call through its life: assistant registers an id or refreshes its input,
 * tool_progress reports on it, and tool_results takes it out. turn_result closes the open turn and
 * leaves its id in last_finished_turn_id for a prompt suggestion that follows. Since handlers
 * build on what earlier messages left in the mapper, messages have to be passed in the order the
 * CLI sent them.
 */
#include "kavri/provider/mapping/claude_results.hpp"

#include <cmath>

#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/claude_streaming.hpp"
#include "kavri/provider/mapping/task_records.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/tool_classify.hpp"
#include "kavri/provider/mapping/turn_phase.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationSessionStatus;
using contracts::OrchestrationThreadActivityTone;

// An empty optional adds nothing, so the result of a builder that had nothing to report can be
// passed straight in.
void add_results(Commands& commands, std::optional<contracts::InternalCommand> command) {
  if (command) commands.push_back(std::move(*command));
}
void add_results(Commands& commands, Commands more) {
  for (auto& command : more) commands.push_back(std::move(command));
}

// The pointer refers into `object` and is valid while that value lives unchanged. Null covers a
// non-object, a missing key and a value of another type alike, so callers can probe arbitrary
// elements without checking them first.
const std::string* result_string(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// Returns a trimmed copy and treats blank text like a missing key: "  hi " gives "hi", while "   "
// gives nothing.
std::optional<std::string> usable_result_text(const Json& object, std::string_view key) {
  const std::string* text = result_string(object, key);
  if (!text) return std::nullopt;
  const std::string_view trimmed = support::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Content that is a plain string is not an array, so a user message of that form yields no
// commands in tool_results.
const Json* content_array(const Json& message) {
  if (!message.is_object()) return nullptr;
  const auto found = message.find("content");
  return found != message.end() && found->is_array() ? &*found : nullptr;
}

// The streamed form of the same message may already have registered its tool uses, so each id is
// looked up first. An id seen here for the first time gets a record; a known one just has its
// input replaced by the complete one.
Commands assistant(ProviderMapper& mapper, ClaudeSideEvents& side, const claude::AssistantMessage& message) {
  Commands commands;
  const Json* content = content_array(message.message);
  if (!content) return commands;
  const std::optional<std::string>& parent = message.parent_tool_use_id;
  // A parent id that matches no known task leaves `task` empty. The text and thinking of that
  // message are then dropped, but its tool uses are still mapped.
  const std::optional<std::string> task = parent ? task_of_tool_use(mapper, *parent) : std::nullopt;
  for (const Json& element : *content) {
    const std::string* type = result_string(element, "type");
    if (!type) continue;
    if (*type == "text" || *type == "thinking") {
      // Top-level text and thinking reach the thread only through streaming.
      if (task) add_results(commands, side.map_agent_final_item(mapper, *task, *parent, element));
      continue;
    }
    const std::string* id = result_string(element, "id");
    if (*type != "tool_use" || !id) continue;
    const std::string* name = result_string(element, "name");
    const std::string tool_name = name ? *name : std::string("Tool");
    if (!parent && tool_name == "EnterPlanMode") mapper.agent_plan_mode = true;
    const auto input_member = element.find("input");
    // The message is const, so the input is copied here and later moved into the record. A missing
    // input becomes an empty object.
    Json input = input_member != element.end() ? *input_member : Json::object();
    // Has to be read before the emplace below, after which the id would count as known. For a
    // streamed tool use, block_start has already completed the text before it, so that step is
    // skipped.
    const bool known = mapper.tool_uses.contains(*id);
    // The assistant text before a tool call is one message segment.
    if (!parent && !known) add_results(commands, complete_assistant_message(mapper));
    if (!known) {
      ToolUseRecord record;
      record.tool_name = tool_name;
      record.parent_tool_use_id = parent;
      record.item_type = classify_tool(tool_name);
      // The record must exist before update_tool_input runs, because that function returns nothing
      // for an id it cannot find.
      mapper.tool_uses.emplace(*id, std::move(record));
    }
    // A fresh record has no last summary, so its first update produces a tool.updated row. After
    // streaming, the complete input gives another row only if its summary differs from the last
    // one stored.
    if (auto update = update_tool_input(mapper, *id, std::move(input))) commands.push_back(std::move(update->command));
  }
  return commands;
}

// Accepts both shapes of tool output: a plain string, or an array whose parts with a "text" string
// are joined by newlines. Text "a", an image part and text "b" give "a\nb"; other shapes give an
// empty string.
std::string tool_output_text(const Json& block) {
  const auto content = block.find("content");
  if (content == block.end()) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::string out;
  // A flag rather than a test for empty output, so that an empty first part still gets its
  // separator: "" and "b" give "\nb".
  bool first = true;
  for (const Json& part : *content) {
    const std::string* text = result_string(part, "text");
    if (!text) continue;
    if (!first) out += '\n';
    out += *text;
    first = false;
  }
  return out;
}

Commands tool_results(ProviderMapper& mapper, const claude::UserMessage& message) {
  Commands commands;
  const Json* content = content_array(message.message);
  if (!content) return commands;
  for (const Json& block : *content) {
    const std::string* type = result_string(block, "type");
    const std::string* id = result_string(block, "tool_use_id");
    if (!type || *type != "tool_result" || !id) continue;
    // Extracting ends the tool call: a repeated result or late progress for the same id finds no
    // record and maps to nothing. The node keeps the record alive until the end of this iteration,
    // so the reference below stays valid.
    auto node = mapper.tool_uses.extract(*id);
    if (node.empty()) continue;
    const ToolUseRecord& record = node.mapped();
    const auto is_error = block.find("is_error");
    // An absent or non-boolean flag counts as success.
    const bool failed = is_error != block.end() && is_error->is_boolean() && is_error->get<bool>();
    // Reuses the summary of the last update so the finished row reads like the running one; it is
    // computed from the input when no update has stored one.
    const std::string detail =
        record.last_summary ? *record.last_summary : summarize_tool_input(record.tool_name, record.input);
    Json extra = Json::object();
    extra["output"] = truncate_chars(tool_output_text(block), kToolOutputChars);
    Json payload = tool_activity_payload(mapper, *id, record, failed ? "failed" : "completed", detail, &extra);
    commands.push_back(append_tool_activity(mapper, OrchestrationThreadActivityTone::Tool, "tool.completed",
                                            std::string(tool_title(record.item_type)), std::move(payload)));
  }
  return commands;
}

// Builds a message from the raw fields when the CLI gave no error text. A status of 529 with two
// denials and no stop reason gives "The API was overloaded (HTTP 529); sending again usually
// works, 2 permission denial(s)". Without a status the text starts from the subtype instead.
std::string composed_error(const claude::ResultMessage& result) {
  std::string text;
  if (auto status = non_negative_integer(result.raw, "api_error_status")) {
    const std::string code = std::to_string(*status);
    if (*status == 429 || *status == 503 || *status == 529)
      text = "The API was overloaded (HTTP " + code + "); sending again usually works";
    else
      text = "The API returned HTTP " + code;
  } else {
    text = "Turn failed (" + result.subtype + ")";
  }
  if (const std::string* stop = result_string(result.raw, "stop_reason")) text += ", stop reason " + *stop;
  if (result.raw.is_object()) {
    const auto denials = result.raw.find("permission_denials");
    if (denials != result.raw.end() && denials->is_array() && !denials->empty())
      text += ", " + std::to_string(denials->size()) + " permission denial(s)";
  }
  return text;
}

// The order matters: the cost goes into turn_stats before the final statistics are built, the turn
// id is saved before open_turn is cleared, and the session status comes last, after any message
// and error it follows.
Commands turn_result(ProviderMapper& mapper, const claude::ResultMessage& result) {
  Commands commands;
  add_results(commands, finish_thinking_progress(mapper));
  if (result.raw.is_object()) {
    // A session total: the turn's own share is what it added since the last result.
    const auto cost = result.raw.find("total_cost_usd");
    if (cost != result.raw.end() && cost->is_number()) {
      // Called even when no statistics are open, so the session total is passed on for each result
      // that carries one. An empty return value overwrites cost_usd too.
      const std::optional<double> turn = record_session_cost(mapper, cost->get<double>());
      if (mapper.turn_stats) mapper.turn_stats->cost_usd = turn;
    }
  }
  add_results(commands, build_turn_stats(mapper, true));
  mapper.phase.reset();
  // Cleared first so that a result arriving with no open turn does not leave the id of an older
  // one; a later prompt suggestion then carries a null turnId.
  mapper.last_finished_turn_id.reset();
  if (mapper.open_turn) mapper.last_finished_turn_id = mapper.open_turn->turn_id;

  std::string errors;
  for (std::size_t i = 0; i < result.errors.size(); ++i) {
    if (i > 0) errors += "; ";
    errors += result.errors[i];
  }
  std::optional<std::string> result_text;
  if (result.result) {
    const std::string_view trimmed = support::trim_unicode_white_space(*result.result);
    if (!trimmed.empty()) result_text = std::string(trimmed);
  }
  // The CLI ends a turn it was asked to stop with an error result whose `terminal_reason` says it was aborted
  // ("aborted_streaming", "aborted_tools"), and whose errors name no interrupt.
  const std::string* terminal = result_string(result.raw, "terminal_reason");
  // And a turn the user asked to stop ends interrupted however it failed.
  const bool interrupted = mapper.stop_requested || lower_case(errors).find("interrupt") != std::string::npos ||
                           (result_text && lower_case(*result_text).find("interrupted") != std::string::npos) ||
                           (terminal && terminal->starts_with("aborted"));
  // Success is tested first, so a turn that finished normally is Ready even if a stop was
  // requested meanwhile. A subtype of "success" with is_error set is no success: it becomes
  // Interrupted if one of the signs above holds, for example an error reading "Request
  // Interrupted", and Error otherwise.
  const OrchestrationSessionStatus outcome = (result.subtype == "success" && !result.is_error) ? OrchestrationSessionStatus::Ready
                                             : interrupted ? OrchestrationSessionStatus::Interrupted
                                                           : OrchestrationSessionStatus::Error;
  const bool failed = outcome == OrchestrationSessionStatus::Error;
  // A failed turn without any answer shows the CLI's final text as its answer.
  if (failed && result_text && !mapper.assistant_text_sent_in_turn) add_results(commands, map_assistant_delta(mapper, *result_text));
  // Comes after the fallback delta above, so that text is completed as part of this turn's
  // message.
  if (mapper.open_turn) add_results(commands, complete_assistant_message(mapper));
  std::optional<std::string> error_text;
  if (failed) {
    // The CLI's own errors win, then its final text, and the composed message is the last resort.
    // The same text goes into the activity and the session status; for Ready and Interrupted it
    // stays empty.
    error_text = !errors.empty() ? errors : !result_text ? composed_error(result) : *result_text;
    Json payload = Json::object();
    payload["message"] = *error_text;
    commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Error, "runtime.error",
                                       "Runtime error", std::move(payload)));
  }
  // Cleared only after the commands above were built against the turn; the session command below
  // is built with no turn open.
  mapper.open_turn.reset();
  mapper.implicit_turn = false;
  commands.push_back(build_session_set_command(mapper, outcome, std::move(error_text)));
  return commands;
}

// Progress for an id not in tool_uses is ignored, which covers calls that were never registered
// and those whose result already arrived.
Commands tool_progress(ProviderMapper& mapper, const Json& raw) {
  Commands commands;
  const std::string* id = result_string(raw, "tool_use_id");
  if (!id) return commands;
  const auto found = mapper.tool_uses.find(*id);
  if (found == mapper.tool_uses.end()) return commands;
  const ToolUseRecord& record = found->second;
  // A missing or unusable elapsed time is shown as 0 seconds rather than dropping the row.
  const std::uint64_t seconds = non_negative_integer(raw, "elapsed_time_seconds").value_or(0);
  const std::string detail =
      record.last_summary ? *record.last_summary : summarize_tool_input(record.tool_name, record.input);
  Json extra = Json::object();
  extra["elapsedSeconds"] = seconds;
  Json payload = tool_activity_payload(mapper, *id, record, "inProgress", detail, &extra);
  const ToolItemType item_type = record.item_type;
  const bool top_level = !record.parent_tool_use_id;
  commands.push_back(append_tool_activity(mapper, OrchestrationThreadActivityTone::Tool, "tool.updated",
                                          std::string(tool_title(item_type)), std::move(payload)));
  // Progress inside a subagent updates its own row but leaves the turn's phase alone. The escaped
  // bytes are a UTF-8 middle dot, so 65 seconds of "npm test" reads "npm test · 1m 05s".
  if (top_level)
    add_results(commands, set_turn_phase(mapper, "tool", tool_phase_label(item_type),
                                 detail + " \xC2\xB7 " + format_elapsed_seconds(seconds)));
  return commands;
}

Commands prompt_suggestion(ProviderMapper& mapper, const Json& raw) {
  Commands commands;
  auto suggestion = usable_result_text(raw, "suggestion");
  if (!suggestion) return commands;
  Json payload = Json::object();
  // The payload keeps up to 600 characters, while the activity's summary line below is cut to 120.
  payload["suggestion"] = truncate_chars(*suggestion, 600);
  if (mapper.last_finished_turn_id) payload["turnId"] = mapper.last_finished_turn_id->str();
  else payload["turnId"] = nullptr;
  commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info,
                                     "prompt.suggestion", std::string(truncate_chars(*suggestion, 120)),
                                     std::move(payload)));
  return commands;
}

Commands tool_use_summary(ProviderMapper& mapper, const Json& raw) {
  Commands commands;
  auto summary = usable_result_text(raw, "summary");
  if (!summary) return commands;
  const auto preceding = raw.find("preceding_tool_use_ids");
  Json payload = Json::object();
  payload["summary"] = *summary;
  // The id list is passed through as received, without checking its type; when absent it becomes
  // an empty array. The summary was copied into the payload above, so it can be moved out below.
  payload["precedingToolUseIds"] = preceding != raw.end() ? *preceding : Json::array();
  commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "tool.summary",
                                     std::move(*summary), std::move(payload)));
  return commands;
}

}  // namespace

// Seconds are padded to two digits once minutes appear, and there is no hour unit: 60 gives "1m
// 00s" and 3600 gives "60m 00s".
std::string format_elapsed_seconds(std::uint64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + "s";
  const std::uint64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + "m " + (rest < 10 ? "0" : "") + std::to_string(rest) + "s";
}

Commands map_notification_warning(ProviderMapper& mapper, const Json& message) {
  Commands commands;
  auto text = usable_result_text(message, "text");
  if (!text) return commands;
  // The comparison is exact after trimming, so " low " is suppressed but "Low" still warns, as
  // does a missing priority.
  if (const std::string* priority = result_string(message, "priority");
      priority && support::trim_unicode_white_space(*priority) == "low")
    return commands;
  Json payload = Json::object();
  payload["message"] = *text;
  const auto key = message.find("key");
  payload["detail"] = key != message.end() ? *key : Json(nullptr);
  std::string summary(truncate_chars(*text, 120));
  commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "runtime.warning",
                                     std::move(summary), std::move(payload)));
  return commands;
}

Commands map_cli_message(ProviderMapper& mapper, ClaudeSideEvents& side, const claude::ClaudeMessage& message) {
  // The branches are resolved at compile time for each variant alternative, so each one may use
  // fields that just its own type has.
  return std::visit(
      [&](const auto& m) -> Commands {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, claude::SystemMessage>) {
          // A system message without an id leaves the earlier session id in place.
          if (m.session_id) mapper.provider_session_id = *m.session_id;
          return side.map_system_message(mapper, m.subtype, m.raw);
        } else if constexpr (std::is_same_v<M, claude::AssistantMessage>) {
          return assistant(mapper, side, m);
        } else if constexpr (std::is_same_v<M, claude::UserMessage>) {
          return tool_results(mapper, m);
        } else if constexpr (std::is_same_v<M, claude::StreamEventMessage>) {
          return map_stream_event(mapper, side, m.event, m.parent_tool_use_id);
        } else if constexpr (std::is_same_v<M, claude::ResultMessage>) {
          return turn_result(mapper, m);
        } else if constexpr (std::is_same_v<M, claude::OtherMessage>) {
          if (m.message_type == "tool_progress") return tool_progress(mapper, m.raw);
          if (m.message_type == "prompt_suggestion") return prompt_suggestion(mapper, m.raw);
          if (m.message_type == "tool_use_summary") return tool_use_summary(mapper, m.raw);
          return {};
        } else {
          return {};  // control requests, responses and cancellations
        }
      },
      message);
}

}  // namespace kavri::provider::mapping
