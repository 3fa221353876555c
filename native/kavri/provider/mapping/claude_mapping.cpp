/*
 * Turns one item from the CLI driver into the commands for its thread. The public entry first
 * decides whether the item needs a turn that is not open yet, then routes it by its variant kind,
 * and puts the opening commands ahead of the item's own. What one item leaves behind for the next
 * (open turn, phase, error-output tail, pending requests) lives in the mapper passed by reference,
 * so items must be mapped one at a time in the order they arrived. The process exit is handled
 * here, because it has to settle all of that at once.
 */
#include "kavri/provider/mapping/claude_mapping.hpp"

#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/claude_requests.hpp"
#include "kavri/provider/mapping/claude_results.hpp"
#include "kavri/provider/mapping/claude_system.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationSessionStatus;

constexpr std::string_view kMappingTarget = "kavri_provider::mapping";

// Cancellations, error-output lines and the exit are not message events, so they fall out at the
// null check and never open a turn. A user message counts only when it carries a tool result,
// since plain user text is not the agent's work.
bool is_agent_output(const claude::ClaudeProcessEvent& item) {
  if (std::holds_alternative<claude::PermissionRequested>(item)) return true;
  const auto* event = std::get_if<claude::MessageEvent>(&item);
  if (!event) return false;
  const claude::ClaudeMessage& message = event->message;
  if (const auto* system = std::get_if<claude::SystemMessage>(&message))
    return (system->subtype == "status" && status_names_a_phase(system->raw)) || system->subtype == "thinking_tokens";
  if (const auto* user = std::get_if<claude::UserMessage>(&message)) {
    if (!user->message.is_object()) return false;
    const auto content = user->message.find("content");
    return content != user->message.end() && has_tool_result_block(*content);
  }
  return std::holds_alternative<claude::AssistantMessage>(message) ||
         std::holds_alternative<claude::StreamEventMessage>(message);
}

// Ends in one of three session states: Stopped with no turn open, Interrupted when a stop was
// requested, Error otherwise. On the last two paths open_turn is reset only after the last command
// is built, because the helpers read the turn through the mapper.
Commands map_exit(ProviderMapper& mapper, std::optional<int> code) {
  mapper.process_exited = true;
  // Requests nobody can answer any more are closed first, while their turn is still the open one.
  Commands commands = drop_pending_requests(mapper);
  if (!mapper.open_turn) {
    commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Stopped, std::nullopt));
    return commands;
  }
  if (auto done = finish_thinking_progress(mapper)) commands.push_back(std::move(*done));
  mapper.phase.reset();
  // This is checked before the code is looked at, so even a non-zero status such as 143 ends the
  // turn as interrupted, with no runtime.error row.
  if (mapper.stop_requested) {
    // The user stopped it: the exit is the stop's, not a failure.
    if (auto complete = complete_assistant_message(mapper)) commands.push_back(std::move(*complete));
    commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Interrupted, std::nullopt));
    mapper.open_turn.reset();
    mapper.implicit_turn = false;
    return commands;
  }
  const std::string message = claude_exit_message(code);
  Json payload = Json::object();
  payload["message"] = message;
  // Both detail and exitCode are written as explicit nulls when unknown, so the payload has the
  // same three keys on each error exit. Lines are joined with a newline between them: "a" and "b"
  // give "a\nb".
  if (mapper.stderr_tail.empty()) {
    payload["detail"] = nullptr;
  } else {
    std::string detail;
    for (const std::string& line : mapper.stderr_tail) {
      if (!detail.empty()) detail += '\n';
      detail += line;
    }
    payload["detail"] = std::move(detail);
  }
  if (code) payload["exitCode"] = *code;
  else payload["exitCode"] = nullptr;
  commands.push_back(append_activity(mapper, new_event_id(), contracts::OrchestrationThreadActivityTone::Error,
                                     "runtime.error", message, std::move(payload)));
  if (auto complete = complete_assistant_message(mapper)) commands.push_back(std::move(*complete));
  commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Error, message));
  mapper.open_turn.reset();
  mapper.implicit_turn = false;
  return commands;
}

}  // namespace

// The same text serves as the error row's summary, its message and the session's last error. A
// code of -9 gives "... with status -9".
std::string claude_exit_message(std::optional<int> code) {
  std::string text = "Claude Code exited unexpectedly";
  if (code) text += " with status " + std::to_string(*code);
  return text;
}

MappingOutput dispatch_claude_output(ProviderMapper& mapper, ClaudeSideEvents& side,
                                     const claude::ClaudeProcessEvent& item) {
  MappingOutput output;
  if (const auto* event = std::get_if<claude::MessageEvent>(&item)) {
    output.commands = map_cli_message(mapper, side, event->message);
  } else if (const auto* asked = std::get_if<claude::PermissionRequested>(&item)) {
    output = side.map_permission_request(mapper, asked->request_id, asked->request);
  } else if (const auto* cancelled = std::get_if<claude::CancelRequested>(&item)) {
    output.commands = side.map_request_cancelled(mapper, cancelled->request_id);
  } else if (const auto* line = std::get_if<claude::StderrLine>(&item)) {
    // Gives no commands by itself; the line is kept so that a later exit can report it as detail.
    push_stderr_tail(mapper, line->line);
  } else if (const auto* exited = std::get_if<claude::Exited>(&item)) {
    output.commands = map_exit(mapper, exited->code);
  }
  return output;
}

MappingOutput map_claude_message(ProviderMapper& mapper, ClaudeSideEvents& side, const claude::ClaudeProcessEvent& item) {
  Commands opening;
  // This has to run before dispatch, because the mapping below attaches its rows to whatever turn
  // is open at that moment.
  if (!mapper.open_turn && is_agent_output(item)) {
    support::log::info(kMappingTarget, "assistant output with no turn open; opening a turn for it",
                       {{"thread", mapper.thread_id.str()}});
    opening = open_turn(mapper).commands;
    mapper.implicit_turn = true;
  }
  MappingOutput output = dispatch_claude_output(mapper, side, item);
  // The opening commands go first, so a reader of the thread sees the session running before the
  // first row of that turn. Only the commands are replaced; the rest of the output stays as
  // dispatch returned it.
  if (!opening.empty()) {
    for (auto& command : output.commands) opening.push_back(std::move(command));
    output.commands = std::move(opening);
  }
  return output;
}

}  // namespace kavri::provider::mapping
