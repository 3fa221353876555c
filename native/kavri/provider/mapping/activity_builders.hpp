// Builders of the thread.activity.append commands every output mapping makes: the shared defaults
// (command id, summary rule, open turn, timestamps), the tool-call rows that share one id per tool call and
// keep the time of their first update, and the task rows filed under the turn their task started in.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/identifiers.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

inline constexpr std::size_t kActivitySummaryChars = 120;

// The activity {id, tone, kind, summary, payload, turnId = the open turn, createdAt = now}. A blank summary
// becomes the kind; any other is cut to its first 120 characters (no marker).
contracts::ThreadActivityAppendCommand append_activity(ProviderMapper& mapper, contracts::EventId id,
                                                       contracts::OrchestrationThreadActivityTone tone,
                                                       std::string_view kind, std::string summary, Json payload);

// A "tool.*" row whose payload names a "toolCallId" gets the id "tool:{threadId}:{toolCallId}"; every row of
// the call other than "tool.started" carries the createdAt of the first of them, which "tool.completed"
// forgets. Any other row gets a fresh id.
contracts::ThreadActivityAppendCommand append_tool_activity(ProviderMapper& mapper,
                                                            contracts::OrchestrationThreadActivityTone tone,
                                                            std::string_view kind, std::string summary, Json payload);

// A row about a task: when the task was registered in another turn than the open one, the row goes to that
// turn, dated the task's start plus `end_offset_ms` (or now, when that is earlier).
contracts::ThreadActivityAppendCommand append_task_activity(ProviderMapper& mapper, std::string_view kind,
                                                            contracts::OrchestrationThreadActivityTone tone,
                                                            std::string summary, Json payload,
                                                            std::string_view task_id,
                                                            std::optional<std::int64_t> end_offset_ms);

// The text as the id when it is not blank (kept untrimmed).
std::expected<contracts::ProposedPlanId, contracts::IdentifierError> proposed_plan_id_from_text(std::string text);

// True when an element of the array is an object whose "type" is "tool_result".
bool has_tool_result_block(const Json& content);

// The deltas map_assistant_delta makes of a completed agent message's whole text.
Commands map_agent_message_delta(ProviderMapper& mapper, std::string text);

}  // namespace kavri::provider::mapping
