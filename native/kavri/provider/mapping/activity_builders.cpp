/*
 * Turns one event of a provider's output into a command that appends a row to a thread.
 * append_activity fills in what all rows share, and the tool and task builders call it first and
 * then adjust the id, turn or date of its result. They rely on state kept in the mapper: the open
 * turn, the registered tasks and the time pinned for each running tool call. That state makes the
 * order of calls matter, since a tool call's first update fixes the date of its later rows.
 */
#include "kavri/provider/mapping/activity_builders.hpp"

#include <algorithm>
#include <limits>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/ids/tool_key.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {

contracts::ThreadActivityAppendCommand append_activity(ProviderMapper& mapper, contracts::EventId id,
                                                       contracts::OrchestrationThreadActivityTone tone,
                                                       std::string_view kind, std::string summary, Json payload) {
  contracts::ThreadActivityAppendCommand command;
  // Taken before the command's own created_at below, so with a steady clock the activity is never
  // dated later than the command that carries it.
  command.activity.created_at = core::now_iso();
  command.command_id = new_provider_command_id(mapper, "thread-activity-append");
  command.thread_id = mapper.thread_id;
  if (support::is_blank(summary)) {
    summary.assign(kind);
  } else {
    // truncate_chars counts characters and returns a view into summary, so only its size is kept
    // before the string is resized. 120 euro signs take 360 bytes and pass uncut.
    const std::size_t cut = truncate_chars(summary, kActivitySummaryChars).size();
    summary.resize(cut);
  }
  command.activity.id = std::move(id);
  command.activity.tone = tone;
  command.activity.kind.assign(kind);
  command.activity.summary = std::move(summary);
  command.activity.payload = contracts::make_json_value(std::move(payload));
  // With no open turn, turn_id stays unset.
  if (mapper.open_turn) command.activity.turn_id = mapper.open_turn->turn_id;
  command.created_at = core::now_iso();
  return command;
}

contracts::ThreadActivityAppendCommand append_tool_activity(ProviderMapper& mapper,
                                                            contracts::OrchestrationThreadActivityTone tone,
                                                            std::string_view kind, std::string summary, Json payload) {
  // The call id must be read before payload is moved into append_activity.
  std::optional<std::string> call = core::tool_call_id_of_activity(kind, payload);
  if (!call) return append_activity(mapper, new_event_id(), tone, kind, std::move(summary), std::move(payload));
  auto id = contracts::EventId::trusted(core::format_tool_key(mapper.thread_id.view(), *call));
  auto command = append_activity(mapper, std::move(id), tone, kind, std::move(summary), std::move(payload));
  // Returning here keeps the start time out of the map. A call started at 10:00:00 and first
  // updated at 10:00:02 has its later rows dated 10:00:02.
  if (kind == "tool.started") return command;
  // try_emplace keeps an existing entry, so only the first row after the start sets the time. A
  // lone "tool.completed" inserts its own time and erases it again below.
  auto [pinned, inserted] = mapper.tool_call_times.try_emplace(*call, command.activity.created_at);
  if (!inserted) command.activity.created_at = pinned->second;
  // The erase invalidates `pinned`, so it has to follow the read of pinned->second.
  if (kind == "tool.completed") mapper.tool_call_times.erase(pinned);
  return command;
}

contracts::ThreadActivityAppendCommand append_task_activity(ProviderMapper& mapper, std::string_view kind,
                                                            contracts::OrchestrationThreadActivityTone tone,
                                                            std::string summary, Json payload,
                                                            std::string_view task_id,
                                                            std::optional<std::int64_t> end_offset_ms) {
  std::optional<TaskInfo> task;
  if (auto found = mapper.tasks.find(std::string(task_id)); found != mapper.tasks.end()) task = found->second;
  auto command = append_activity(mapper, new_event_id(), tone, kind, std::move(summary), std::move(payload));
  if (!task || !task->turn_id) return command;
  // A row for the open turn keeps the current time, and end_offset_ms is ignored.
  if (mapper.open_turn && mapper.open_turn->turn_id.str() == *task->turn_id) return command;
  // Also reached when no turn is open. From here on the row belongs to the task's turn, even if
  // its date cannot be worked out.
  command.activity.turn_id = contracts::TurnId::trusted(*task->turn_id);
  if (!task->start_time) return command;
  const auto start = core::parse_timestamp_ms(*task->start_time);
  const auto now = core::parse_timestamp_ms(core::now_iso());
  if (!start || !now) return command;
  // Without an offset, the row is dated at the task's start.
  std::int64_t end = *start;
  if (end_offset_ms) {
    const std::int64_t offset = *end_offset_ms;
    // The limits are tested before adding because signed overflow is undefined. An offset of
    // INT64_MAX on a positive start is clamped to the maximum, and the min below then picks now.
    if (offset > 0 && end > std::numeric_limits<std::int64_t>::max() - offset)
      end = std::numeric_limits<std::int64_t>::max();
    else if (offset < 0 && end < std::numeric_limits<std::int64_t>::min() - offset)
      end = std::numeric_limits<std::int64_t>::min();
    else
      end += offset;
  }
  // Keeps the row out of the future: start 10:00:00 plus 3,600,000 ms gives 11:00:00, but at
  // 10:01:00 the row is dated 10:01:00.
  const std::int64_t at = std::min(*now, end);
  // An instant of exactly 0 is the one case where the epoch text is the right answer, hence the
  // separate test of `at`.
  std::string text = core::format_ms(at);
  // format_ms answers the epoch for instants it cannot write; such a date stays as built.
  if (at == 0 || text != core::format_ms(0)) command.activity.created_at = std::move(text);
  return command;
}

std::expected<contracts::ProposedPlanId, contracts::IdentifierError> proposed_plan_id_from_text(std::string text) {
  return contracts::ProposedPlanId::make(std::move(text));
}

bool has_tool_result_block(const Json& content) {
  if (!content.is_array()) return false;
  return std::ranges::any_of(content, [](const Json& block) {
    if (!block.is_object()) return false;
    // get_ref throws on another JSON type, so the string check has to come first; {"type":5}
    // simply doesn't match.
    const auto type = block.find("type");
    return type != block.end() && type->is_string() && type->get_ref<const std::string&>() == "tool_result";
  });
}

Commands map_agent_message_delta(ProviderMapper& mapper, std::string text) {
  return map_assistant_delta(mapper, std::move(text));
}

}  // namespace kavri::provider::mapping
