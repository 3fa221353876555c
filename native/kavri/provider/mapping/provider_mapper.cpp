/*
 * Builds the commands of one agent session from its mapping state and keeps that state consistent
 * as turns open and close. Opening a turn resets the per-turn fields; text, thinking estimates and
 * counters then gather on the mapper until the closing steps publish them. Thinking has to finish
 * before the final statistics row, which includes its tokens. Thread totals pass from turn to turn
 * through two fields, one without the open turn and one with it.
 */
#include "kavri/provider/mapping/provider_mapper.hpp"

#include <chrono>
#include <cmath>
#include <utility>

#include "kavri/core/ids/event_id.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider::mapping {

using contracts::OrchestrationSessionStatus;
using contracts::OrchestrationThreadActivityTone;

ProviderMapper new_claude_mapper(contracts::ThreadId thread_id,
                                 std::optional<contracts::ProviderInstanceId> provider_instance_id,
                                 contracts::RuntimeMode runtime_mode, std::optional<std::string> session_model) {
  ProviderMapper mapper;
  mapper.thread_id = std::move(thread_id);
  mapper.provider_instance_id = std::move(provider_instance_id);
  mapper.runtime_mode = runtime_mode;
  mapper.session_model = std::move(session_model);
  // Zero differs from none here: record_session_cost then gives a first reported total of 0.04
  // wholly to the first turn, where none would leave that turn's cost unknown.
  mapper.session_cost_usd = 0.0;  // a new conversation; a resumed one takes up its recorded total
  return mapper;
}

// The counter is not part of the id; the random UUID is what keeps two commands with the same
// purpose apart.
contracts::CommandId new_provider_command_id(ProviderMapper& mapper, std::string_view purpose) {
  ++mapper.command_counter;
  std::string id = "provider:";
  id += mapper.thread_id.view();
  id += ':';
  id += purpose;
  id += ':';
  id += support::new_uuid_v4();
  return contracts::CommandId::trusted(std::move(id));
}

contracts::EventId new_event_id() { return core::new_event_id(); }

OpenedTurn open_turn(ProviderMapper& mapper) {
  const std::string turn = support::new_uuid_v4();
  OpenTurn opened{contracts::TurnId::trusted(turn), contracts::MessageId::trusted("assistant:" + turn),
                  core::now_iso()};
  // Stored as a copy because `opened` is moved from below, and before the session command is
  // built, which reads the active turn id from here.
  mapper.open_turn = opened;
  mapper.segment_counter = 0;
  mapper.assistant_text_started = false;
  mapper.assistant_message_completed = false;
  // A caller that opens a turn for output arriving without one has to set this after the call, or
  // close_open_turn leaves the turn open.
  mapper.implicit_turn = false;
  mapper.assistant_text_sent_in_turn = false;
  mapper.tool_uses.clear();
  mapper.block_tool_uses.clear();
  mapper.thinking_blocks.clear();
  mapper.call_start_usage.clear();
  // Clearing the id is enough to close the progress: finish_thinking_progress returns before it
  // reads the old estimate.
  mapper.thinking_progress.activity_id.reset();
  mapper.phase.reset();
  mapper.stall_warning_id.reset();
  mapper.stop_requested = false;
  mapper.turn_stats = TurnStats{.activity_id = new_event_id(), .started = monotonic_now()};
  // The last row's totals become this turn's base and their slot is emptied. If no row with totals
  // was built since the last opening, the old base stays instead of being overwritten with none.
  if (mapper.totals_with_turn) mapper.totals_before_turn = std::exchange(mapper.totals_with_turn, std::nullopt);
  OpenedTurn result{std::move(opened.turn_id), std::move(opened.assistant_message_id), std::move(opened.started_at),
                    {}};
  result.commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Running, std::nullopt));
  return result;
}

Commands close_open_turn(ProviderMapper& mapper) {
  Commands commands;
  if (!mapper.open_turn || !mapper.implicit_turn) return commands;
  // Has to run before the statistics are built: it adds the open thinking estimate to the counters
  // that row publishes.
  if (auto done = finish_thinking_progress(mapper)) commands.push_back(std::move(*done));
  if (auto stats = build_turn_stats(mapper, true)) commands.push_back(std::move(*stats));
  if (auto complete = complete_assistant_message(mapper)) commands.push_back(std::move(*complete));
  mapper.phase.reset();
  // Cleared only after the statistics and the completion, which both return nothing without an
  // open turn.
  mapper.open_turn.reset();
  mapper.implicit_turn = false;
  commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Ready, std::nullopt));
  return commands;
}

contracts::InternalCommand build_session_set_command(ProviderMapper& mapper, OrchestrationSessionStatus status,
                                                     std::optional<std::string> last_error) {
  const std::string now = core::now_iso();
  contracts::OrchestrationSession session;
  session.thread_id = mapper.thread_id;
  session.status = status;
  session.provider_name = mapper.provider_name;
  session.provider_instance_id = mapper.provider_instance_id;
  session.runtime_mode = mapper.runtime_mode;
  if (mapper.open_turn &&
      (status == OrchestrationSessionStatus::Starting || status == OrchestrationSessionStatus::Running))
    session.active_turn_id = mapper.open_turn->turn_id;
  session.last_error = std::move(last_error);
  session.updated_at = now;
  contracts::ThreadSessionSetCommand command;
  command.command_id = new_provider_command_id(mapper, "thread-session-set");
  command.thread_id = mapper.thread_id;
  command.session = std::move(session);
  command.created_at = now;
  return command;
}

std::optional<contracts::InternalCommand> build_turn_stats(ProviderMapper& mapper, bool completed) {
  if (!mapper.open_turn || !mapper.turn_stats) return std::nullopt;
  const TurnStats& stats = *mapper.turn_stats;
  Json payload = Json::object();
  payload["outputTokens"] = stats.output_tokens;
  payload["inputTokens"] = stats.input_tokens;
  payload["thinkingTokens"] = stats.thinking_tokens;
  payload["toolCalls"] = stats.tool_calls;
  payload["apiCalls"] = stats.api_calls;
  payload["textChars"] = stats.text_chars;
  // JSON has no NaN or infinity, so a non-finite cost is written as null, like an unknown one.
  if (stats.cost_usd && std::isfinite(*stats.cost_usd)) payload["costUsd"] = *stats.cost_usd;
  else payload["costUsd"] = nullptr;
  if (mapper.session_cost_usd && std::isfinite(*mapper.session_cost_usd))
    payload["sessionCostUsd"] = *mapper.session_cost_usd;
  payload["completed"] = completed;
  // Stays 0 while the turn runs, so the thread totals gain its duration only with a completed row.
  // Partial milliseconds are cut: 1999.9 ms gives 1999.
  std::uint64_t duration = 0;
  if (completed) {
    const auto elapsed = monotonic_now() - stats.started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    duration = static_cast<std::uint64_t>(ms > 0 ? ms : 0);
    payload["durationMs"] = duration;
  } else {
    payload["durationMs"] = nullptr;
  }
  if (mapper.totals_before_turn) {
    // Works on a copy of the base, so repeated rows of one turn do not pile up. With a base of
    // 1000 output tokens, rows at 100 and then 250 tokens tell 1100 and 1250, and the turn counts
    // once in both.
    ThreadTotals with = *mapper.totals_before_turn;
    ++with.turns;
    with.output_tokens += stats.output_tokens;
    with.thinking_tokens += stats.thinking_tokens;
    with.tool_calls += stats.tool_calls;
    with.api_calls += stats.api_calls;
    with.duration_ms += duration;
    // An unknown turn cost leaves the total as it was; the first known one starts from 0, so none
    // plus 0.25 gives 0.25.
    if (stats.cost_usd && std::isfinite(*stats.cost_usd)) with.cost_usd = with.cost_usd.value_or(0.0) + *stats.cost_usd;
    payload["threadTotals"] = thread_totals_json(with);
    mapper.totals_with_turn = std::move(with);
  }
  return append_activity(mapper, stats.activity_id, OrchestrationThreadActivityTone::Info, "turn.stats", "Turn stats",
                         std::move(payload));
}

std::optional<contracts::InternalCommand> finish_thinking_progress(ProviderMapper& mapper) {
  // Taking the id out closes the progress, so a second call returns nothing and the estimate is
  // added only once.
  std::optional<contracts::EventId> id = std::exchange(mapper.thinking_progress.activity_id, std::nullopt);
  if (!id) return std::nullopt;
  const std::uint64_t estimate = mapper.thinking_progress.estimated_tokens;
  if (mapper.turn_stats) mapper.turn_stats->thinking_tokens += estimate;
  Json payload = Json::object();
  payload["status"] = "completed";
  payload["detail"] = "";
  payload["estimatedTokens"] = estimate;
  return append_activity(mapper, std::move(*id), OrchestrationThreadActivityTone::Info, "reasoning.progress",
                         "Thought for ~" + format_token_count(estimate) + " tokens", std::move(payload));
}

std::optional<contracts::InternalCommand> complete_assistant_message(ProviderMapper& mapper) {
  if (!mapper.open_turn || !mapper.assistant_text_started || mapper.assistant_message_completed) return std::nullopt;
  // Stops a repeated call from completing the message twice, and tells map_assistant_delta to
  // begin a new segment with the next text.
  mapper.assistant_message_completed = true;
  contracts::ThreadMessageAssistantCompleteCommand command;
  command.command_id = new_provider_command_id(mapper, "assistant-complete");
  command.thread_id = mapper.thread_id;
  command.message_id = mapper.open_turn->assistant_message_id;
  command.turn_id = mapper.open_turn->turn_id;
  command.created_at = core::now_iso();
  return command;
}

Commands map_assistant_delta(ProviderMapper& mapper, std::string text) {
  Commands commands;
  if (text.empty() || !mapper.open_turn) return commands;
  OpenTurn& turn = *mapper.open_turn;
  // Text after a completion needs a message id of its own: turn T uses assistant:T, then
  // assistant:T:1, then assistant:T:2. Clearing the flag lets the new segment be completed too.
  if (mapper.assistant_message_completed) {
    ++mapper.segment_counter;
    turn.assistant_message_id = contracts::MessageId::trusted("assistant:" + turn.turn_id.str() + ":" +
                                                              std::to_string(mapper.segment_counter));
    mapper.assistant_message_completed = false;
  }
  mapper.assistant_text_started = true;
  mapper.assistant_text_sent_in_turn = true;
  contracts::ThreadMessageAssistantDeltaCommand command;
  command.command_id = new_provider_command_id(mapper, "assistant-delta");
  command.thread_id = mapper.thread_id;
  command.message_id = turn.assistant_message_id;
  command.delta = std::move(text);
  command.turn_id = turn.turn_id;
  command.created_at = core::now_iso();
  commands.push_back(std::move(command));
  return commands;
}

std::optional<double> record_session_cost(ProviderMapper& mapper, double total) {
  // A rejected total leaves the kept one untouched, so the next valid report is still measured
  // against the last valid one.
  if (!std::isfinite(total) || total < 0) return std::nullopt;
  std::optional<double> turn;
  // With 0.30 kept, a total of 0.50 gives 0.20, an unchanged 0.30 gives 0 rather than none, and a
  // restarted count of 0.10 gives 0.10.
  if (mapper.session_cost_usd) turn = total >= *mapper.session_cost_usd ? total - *mapper.session_cost_usd : total;
  mapper.session_cost_usd = total;
  return turn;
}

void push_stderr_tail(ProviderMapper& mapper, std::string_view line) {
  // Trimmed before the cut, so surrounding blanks use up none of the line's characters; a blank
  // line returns before it could push an older one out.
  const std::string_view trimmed = support::trim_unicode_white_space(line);
  if (trimmed.empty()) return;
  if (mapper.stderr_tail.size() >= kStderrTailLines) mapper.stderr_tail.pop_front();
  mapper.stderr_tail.emplace_back(truncate_chars(trimmed, kStderrLineChars));
}

std::optional<server::ProviderCursor> build_claude_session_record(const ProviderMapper& mapper) {
  if (!mapper.provider_session_id) return std::nullopt;
  return server::ProviderCursor{mapper.provider_name, *mapper.provider_session_id, mapper.resume_at};
}

std::optional<std::string> lookup_task_tool_use_id(const ProviderMapper& mapper, std::string_view task_id) {
  const auto found = mapper.tasks.find(std::string(task_id));
  // None can mean two things to the caller: the task is unknown, or it is known but has no
  // tool-use id recorded.
  if (found == mapper.tasks.end()) return std::nullopt;
  return found->second.tool_use_id;
}

std::string empty_provider_instance_id_error() {
  return contracts::IdentifierError{contracts::ProviderInstanceId::type_name}.message();
}

}  // namespace kavri::provider::mapping
