/*
 * Turns the stream events of subagents into at most one activity command each, with the state kept
 * in the mapper. A start stores a block in agent_blocks under its parent tool use id and index,
 * deltas append to it, and a stop takes it out and files its text in finished_agent_texts under
 * the task. A final item is checked against both stores, so text that was streamed is not shown
 * again. Deltas and stops without a stored block are ignored.
 */
#include "kavri/provider/mapping/subagent_stream.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "kavri/provider/mapping/agent_messages.hpp"
#include "kavri/provider/mapping/monotonic.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {
namespace {

// Streamed blocks and final items both get their kind here, which is what makes the two comparable
// later. The views refer to literals and so stay valid.
std::optional<std::string_view> item_kind_of(std::string_view type) {
  if (type == "thinking") return "reasoning";
  if (type == "text") return "assistant_message";
  return std::nullopt;
}

// The member's text; the empty text for any other value.
std::string_view text_member(const Json& object, std::string_view key) {
  // The returned view points into the object's own string and is valid only while that object
  // lives unchanged.
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

Commands one(contracts::InternalCommand command) {
  Commands out;
  out.push_back(std::move(command));
  return out;
}

}  // namespace

contracts::EventId agent_message_event_id(const ProviderMapper& mapper, std::string_view task_id, std::uint64_t n) {
  std::string id = "agent-message:";
  id.append(mapper.thread_id.str()).append(":").append(task_id).append(":").append(std::to_string(n));
  return contracts::EventId::trusted(std::move(id));
}

Commands map_agent_block_start(ProviderMapper& mapper, std::string_view task_id, std::string_view parent_tool_use_id,
                               std::uint64_t index, std::string_view block_type) {
  std::optional<std::string_view> kind = item_kind_of(block_type);
  if (!kind) return {};
  // Drawn after the type check, so that ignored block types use up no number.
  const std::uint64_t n = next_agent_message_index(mapper, task_id);
  // The braces fill the members by position. The emission time starts at now because the start
  // itself shows a row, so the first update has to wait out the throttle too.
  AgentBlock block{agent_message_event_id(mapper, task_id, n),
                   std::string(task_id),
                   std::string(parent_tool_use_id),
                   std::string(),
                   monotonic_now(),
                   std::string(*kind),
                   n,
                   0};
  // A start for a key that is still present replaces the old block, where emplace would keep it.
  auto& stored = mapper.agent_blocks.insert_or_assign(AgentBlockKey(parent_tool_use_id, index), std::move(block)).first->second;
  return one(build_agent_message_activity(mapper, stored, true));
}

Commands map_agent_block_delta(ProviderMapper& mapper, std::string_view parent_tool_use_id, std::uint64_t index,
                               const Json& delta) {
  std::string_view piece;
  if (delta.is_object()) piece = delta.contains("text") ? text_member(delta, "text") : text_member(delta, "thinking");
  auto found = mapper.agent_blocks.find(AgentBlockKey(parent_tool_use_id, index));
  if (found == mapper.agent_blocks.end()) return {};
  AgentBlock& block = found->second;
  block.text.append(piece);
  // Compares with the length last shown and not with this piece, so text held back earlier can go
  // out with a later delta, even an empty one.
  if (block.text.size() <= block.last_emitted_length) return {};
  const MonotonicInstant now = monotonic_now();
  // Returns before the two marks below are updated, so the text stays due. With pieces 300 ms and
  // 800 ms after the start, the first shows nothing and the second shows both.
  if (now - block.last_emission < kAgentMessageThrottle) return {};
  block.last_emitted_length = block.text.size();
  block.last_emission = now;
  return one(build_agent_message_activity(mapper, block, true));
}

Commands map_agent_block_stop(ProviderMapper& mapper, std::string_view parent_tool_use_id, std::uint64_t index) {
  auto found = mapper.agent_blocks.find(AgentBlockKey(parent_tool_use_id, index));
  if (found == mapper.agent_blocks.end()) return {};
  // Moved out first, since erase destroys the stored block and its contents are still needed
  // below.
  AgentBlock block = std::move(found->second);
  mapper.agent_blocks.erase(found);
  // Filed trimmed because final items are compared trimmed; the block itself keeps its text as
  // streamed.
  mapper.finished_agent_texts[block.task_id].emplace_back(
      block.item_kind, std::string(support::trim_unicode_white_space(block.text)));
  // Not throttled, so pieces held back by the last deltas are shown now.
  return one(build_agent_message_activity(mapper, block, false));
}

Commands map_agent_final_item(ProviderMapper& mapper, std::string_view task_id, std::string_view parent_tool_use_id,
                              const Json& element) {
  if (!element.is_object()) return {};
  std::optional<std::string_view> kind = item_kind_of(text_member(element, "type"));
  if (!kind) return {};
  const std::string_view text = text_member(element, *kind == "reasoning" ? "thinking" : "text");
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return {};

  if (auto finished = mapper.finished_agent_texts.find(std::string(task_id)); finished != mapper.finished_agent_texts.end()) {
    auto& texts = finished->second;
    auto match = std::find_if(texts.begin(), texts.end(),
                              [&](const FinishedAgentText& t) { return t.first == *kind && t.second == trimmed; });
    if (match != texts.end()) {
      // Each streamed text cancels one final item only. If "ok" was streamed twice, two final "ok"
      // items are dropped and a third is shown as new.
      texts.erase(match);
      return {};
    }
  }
  // The complete message can arrive before the block's stop. The block stays stored, and its own
  // stop will show the final text.
  for (const auto& [key, open] : mapper.agent_blocks)
    if (open.task_id == task_id && open.item_kind == *kind && support::trim_unicode_white_space(open.text) == trimmed)
      return {};

  const std::uint64_t n = next_agent_message_index(mapper, task_id);
  // Not put into agent_blocks: the item is already whole, so no delta or stop has to find it.
  AgentBlock block{agent_message_event_id(mapper, task_id, n),
                   std::string(task_id),
                   std::string(parent_tool_use_id),
                   std::string(text),
                   monotonic_now(),
                   std::string(*kind),
                   n,
                   0};
  return one(build_agent_message_activity(mapper, block, false));
}

}  // namespace kavri::provider::mapping
