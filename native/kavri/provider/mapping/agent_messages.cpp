/*
 * Builds the row for one item of a subagent's output and numbers such items per task. The row goes
 * through append_activity under the block's own event id, so repeated calls for a growing block
 * yield the same id with newer text. The numbering lives in the mapper and is separate from row
 * building, which takes the index already stored in the block.
 */
#include "kavri/provider/mapping/agent_messages.hpp"

#include <string>

#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {

contracts::InternalCommand build_agent_message_activity(ProviderMapper& mapper, const AgentBlock& block,
                                                        bool streaming) {
  const std::string_view text = truncate_chars(block.text, kAgentMessageTextChars);
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  // Works on the text after the 20,000-character cut, so a block that opens with 20,000 blanks
  // gets the fallback label even if words follow.
  std::string summary = !trimmed.empty()                    ? std::string(truncate_chars(trimmed, kActivitySummaryChars))
                        : block.item_kind == "reasoning" ? std::string("Agent thinking")
                                                          : std::string("Agent message");
  Json payload = Json::object();
  payload["agentId"] = block.task_id;
  payload["agentKind"] = "agent";
  payload["itemType"] = block.item_kind;
  payload["text"] = std::string(text);
  payload["streaming"] = streaming;
  payload["blockIndex"] = block.item_index;
  payload["toolUseId"] = block.parent_tool_use_id;
  return append_activity(mapper, block.event_id, contracts::OrchestrationThreadActivityTone::Info, "agent.message",
                         std::move(summary), std::move(payload));
}

std::uint64_t next_agent_message_index(ProviderMapper& mapper, std::string_view task_id) {
  auto [entry, inserted] = mapper.agent_message_counters.try_emplace(std::string(task_id), 0);
  // The post-increment returns the stored number and leaves the next: a new task gets 0 and the
  // map then holds 1.
  return entry->second++;
}

}  // namespace kavri::provider::mapping
