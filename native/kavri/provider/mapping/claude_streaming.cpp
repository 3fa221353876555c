/*
 * Maps streamed CLI events to thread commands while a message is still being produced.
 * map_stream_event routes by event type; blocks are tracked by their index, in thinking_blocks for
 * thinking and in block_tool_uses for tool calls, whose records live in tool_uses. A delta
 * therefore has an effect only after the start event that registered its block. Text and thinking
 * of subagents go to ClaudeSideEvents, whereas their tool calls are mapped here like top-level
 * ones. The last functions are shared with the mapping of complete messages, so both produce the
 * same tool rows.
 */
#include "kavri/provider/mapping/claude_streaming.hpp"

#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/task_records.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/tool_classify.hpp"
#include "kavri/provider/mapping/turn_phase.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationThreadActivityTone;

// Counted in bytes of new text between two progress rows, whereas the two detail limits below are
// counted in characters from the end of the text.
constexpr std::uint64_t kThinkingEmitBytes = 160;
constexpr std::size_t kThinkingDetailChars = 2000;
constexpr std::size_t kThinkingFinalDetailChars = 6000;

void add(Commands& commands, std::optional<contracts::InternalCommand> command) {
  if (command) commands.push_back(std::move(*command));
}
void add(Commands& commands, Commands more) {
  for (auto& command : more) commands.push_back(std::move(command));
}

const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// Falls back to a shared empty object, so lookups can be chained without checks. Otherwise the
// reference points into `object`, which has to outlive it.
const Json& object_member(const Json& object, std::string_view key) {
  static const Json empty = Json::object();
  if (!object.is_object()) return empty;
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : empty;
}

// An unknown estimate is sent as null, which keeps it distinct from an estimate of zero.
Json estimate_json(const std::optional<std::uint64_t>& estimate) { return estimate ? Json(*estimate) : Json(nullptr); }

// The caller supplies the id because every row of one thinking block, from the first to the
// completed one, carries the same one.
contracts::InternalCommand reasoning_row(ProviderMapper& mapper, const contracts::EventId& id, std::string summary,
                                         std::string_view status, std::string_view detail,
                                         const std::optional<std::uint64_t>& estimate) {
  Json payload = Json::object();
  payload["status"] = status;
  payload["detail"] = detail;
  payload["estimatedTokens"] = estimate_json(estimate);
  return append_activity(mapper, id, OrchestrationThreadActivityTone::Info, "reasoning.progress", std::move(summary),
                         std::move(payload));
}

// Advances the bracket scan over newly appended input; true when the whole input may now be complete JSON.
bool scan_input(ToolUseRecord& record, std::string_view piece) {
  // The state lives in the record, so each character is scanned once however the input is split.
  // The piece {"a":"} ends inside a string with one bracket open and gives false, since its } is
  // string content; the next piece "} closes both and gives true.
  for (char c : piece) {
    if (record.in_string) {
      // The character after a backslash is consumed unseen, so an escaped quote does not end the
      // string and an escaped backslash does not escape what follows.
      if (record.escaped) record.escaped = false;
      else if (c == '\\') record.escaped = true;
      else if (c == '"') record.in_string = false;
    } else if (c == '"') {
      record.in_string = true;
    } else if (c == '{' || c == '[') {
      ++record.open_brackets;
    } else if ((c == '}' || c == ']') && record.open_brackets > 0) {
      // Guarded above so that a stray closing bracket cannot take the count below zero.
      --record.open_brackets;
    }
  }
  // A cheap filter, not validation: bracket kinds are not matched, and empty input passes as well.
  // The parse that follows decides.
  return !record.in_string && record.open_brackets == 0;
}

// Keeps the usage of concurrent calls apart by parent tool use; all calls without a parent share
// one key.
std::string call_key(const std::optional<std::string>& parent) { return parent.value_or(std::string()); }

Commands message_start(ProviderMapper& mapper, const Json& event, const std::optional<std::string>& parent) {
  // Replaces whatever an earlier call under the same key left behind if its message_delta did not
  // come. A missing usage is stored as an empty object.
  mapper.call_start_usage.insert_or_assign(call_key(parent), object_member(object_member(event, "message"), "usage"));
  return {};
}

// Combines the usage from message_start with that of the delta. If the call started with 10 input,
// 900 cache-read and 90 cache-creation tokens and the delta carries just 50 output tokens, input
// is 1000, output 50 and usedTokens 1050.
Commands message_delta(ProviderMapper& mapper, const Json& event, const std::optional<std::string>& parent) {
  Commands commands;
  const Json& usage = object_member(event, "usage");
  Json started = Json::object();
  if (auto found = mapper.call_start_usage.find(call_key(parent)); found != mapper.call_start_usage.end()) {
    // The start usage is consumed once, so its counts cannot leak into a later call with the same
    // key.
    started = std::move(found->second);
    mapper.call_start_usage.erase(found);
  }
  // A count the delta carries wins; an input count it leaves out is the one the call started with.
  auto count = [&](std::string_view key) {
    if (auto own = non_negative_integer(usage, key)) return *own;
    // The output count in the start usage is deliberately not a fallback: without one in the
    // delta, output is 0.
    if (key == "output_tokens") return std::uint64_t{0};
    return non_negative_integer(started, key).value_or(0);
  };
  // Cached tokens count as input because they occupy the context window too.
  const std::uint64_t input =
      count("input_tokens") + count("cache_read_input_tokens") + count("cache_creation_input_tokens");
  const std::uint64_t output = count("output_tokens");
  // A call without any usage adds no row and is not counted in api_calls.
  if (input == 0 && output == 0) return commands;
  if (mapper.turn_stats) {
    // Output adds up over the calls of the turn, but input is overwritten, since each call's input
    // is a full count of its own context and not an increment.
    mapper.turn_stats->output_tokens += output;
    mapper.turn_stats->input_tokens = input;
    mapper.turn_stats->api_calls += 1;
  }
  // The window size is chosen from a marker in the model name; an unknown model gets the default.
  const bool long_context = mapper.session_model && mapper.session_model->find("[1m]") != std::string::npos;
  Json payload = Json::object();
  payload["usedTokens"] = input + output;
  payload["lastUsedTokens"] = input + output;
  payload["inputTokens"] = input;
  payload["outputTokens"] = output;
  payload["maxTokens"] = long_context ? kLongContextWindow : kDefaultContextWindow;
  commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info,
                                     "context-window.updated", "Context window updated", std::move(payload)));
  add(commands, build_turn_stats(mapper, false));
  return commands;
}

Commands block_start(ProviderMapper& mapper, ClaudeSideEvents& side, const Json& event,
                     const std::optional<std::uint64_t>& index, const std::optional<std::string>& parent) {
  Commands commands;
  const Json& block = object_member(event, "content_block");
  const std::string* type = string_member(block, "type");
  if (!type) return commands;
  // A subagent whose parent is not a known task has its text and thinking dropped here.
  if (parent && index && (*type == "thinking" || *type == "text")) {
    if (auto task = task_of_tool_use(mapper, *parent))
      return side.map_agent_block_start(mapper, *task, *parent, *index, *type);
    return commands;
  }
  if (*type == "thinking" && !parent && index) {
    ThinkingBlock thinking;
    // Takes over the row that thinking progress opened before the block, so the block continues it
    // instead of starting a second one. Emptying the id in the same step leaves just the block as
    // its owner.
    if (auto taken = std::exchange(mapper.thinking_progress.activity_id, std::nullopt)) {
      thinking.activity_id = std::move(*taken);
      thinking.estimate = mapper.thinking_progress.estimated_tokens;
    } else {
      thinking.activity_id = new_event_id();
    }
    thinking.last_emitted_estimate = thinking.estimate.value_or(0);
    // Copied because the block is moved into the map on the way to the row built below.
    const contracts::EventId id = thinking.activity_id;
    const std::optional<std::uint64_t> estimate = thinking.estimate;
    mapper.thinking_blocks.insert_or_assign(*index, std::move(thinking));
    // Text streamed so far is completed first, so that it stays a separate message ahead of the
    // thinking.
    add(commands, complete_assistant_message(mapper));
    add(commands, set_turn_phase(mapper, "thinking", "Thinking", std::nullopt));
    commands.push_back(reasoning_row(mapper, id, "Thinking", "inProgress", "", estimate));
    return commands;
  }
  if (*type == "text" && !parent) {
    add(commands, finish_thinking_progress(mapper));
    add(commands, set_turn_phase(mapper, "responding", "Writing", std::nullopt));
    return commands;
  }
  const std::string* id = string_member(block, "id");
  // Blocks of other types end here, as does a tool use without an id or index, because its later
  // input could not be matched to it.
  if (*type != "tool_use" || !id || !index) return commands;
  const std::string* name = string_member(block, "name");
  ToolUseRecord record;
  record.tool_name = name ? *name : std::string("Tool");
  record.item_type = classify_tool(record.tool_name);
  record.parent_tool_use_id = parent;
  // Indexes are reused by later messages, so an old entry is overwritten; input_json_delta uses
  // this entry to find the tool id.
  mapper.block_tool_uses.insert_or_assign(*index, *id);
  const std::string summary = summarize_tool_input(record.tool_name, record.input);
  // Built before the record is moved into the map below. The input is still empty at this point,
  // as it arrives in the deltas.
  Json payload = tool_activity_payload(mapper, *id, record, "inProgress", summary, nullptr);
  const ToolItemType item_type = record.item_type;
  mapper.tool_uses.insert_or_assign(*id, std::move(record));
  if (!parent) add(commands, complete_assistant_message(mapper));
  add(commands, finish_thinking_progress(mapper));
  // A subagent's call gets its row but does not change the turn's phase or its tool count.
  if (!parent) {
    add(commands, set_turn_phase(mapper, "tool", tool_phase_label(item_type), summary));
    if (mapper.turn_stats) mapper.turn_stats->tool_calls += 1;
    add(commands, build_turn_stats(mapper, false));
  }
  commands.push_back(append_tool_activity(mapper, OrchestrationThreadActivityTone::Tool, "tool.started",
                                          std::string(tool_title(item_type)) + " started", std::move(payload)));
  return commands;
}

Commands text_delta(ProviderMapper& mapper, const Json& delta) {
  Commands commands;
  const std::string* text = string_member(delta, "text");
  // Text outside an open turn is discarded before it reaches the statistics or the thread.
  if (!text || !mapper.open_turn) return commands;
  if (mapper.turn_stats) mapper.turn_stats->text_chars += char_count(*text);
  add(commands, finish_thinking_progress(mapper));
  add(commands, set_turn_phase(mapper, "responding", "Writing", std::nullopt));
  add(commands, map_assistant_delta(mapper, *text));
  return commands;
}

// Text is collected on every delta, but a row is sent only after enough has gathered. With deltas
// bringing the total to 150, 170 and 330 bytes, rows go out at 170 and at 330. What is left unsent
// shows up in the final row from block_stop.
Commands thinking_delta(ProviderMapper& mapper, const Json& delta, const std::optional<std::uint64_t>& index) {
  Commands commands;
  const std::string* thinking = string_member(delta, "thinking");
  if (!index || !thinking) return commands;
  const auto found = mapper.thinking_blocks.find(*index);
  if (found == mapper.thinking_blocks.end()) return commands;
  ThinkingBlock& block = found->second;
  block.text += *thinking;
  if (block.text.size() - block.last_emitted_length < kThinkingEmitBytes) return commands;
  block.last_emitted_length = block.text.size();
  if (block.estimate) block.last_emitted_estimate = *block.estimate;
  const contracts::EventId id = block.activity_id;
  const std::optional<std::uint64_t> estimate = block.estimate;
  // Shows the end of the text, so the newest thinking stays visible as it grows.
  const std::string detail(tail_chars(block.text, kThinkingDetailChars));
  commands.push_back(reasoning_row(mapper, id, "Thinking", "inProgress", detail, estimate));
  return commands;
}

// Resolves the block index to a tool id and that id to its record; if either is gone, for instance
// because the result already arrived, the piece is ignored.
Commands input_json_delta(ProviderMapper& mapper, const Json& delta, const std::optional<std::uint64_t>& index) {
  Commands commands;
  if (!index) return commands;
  const auto block = mapper.block_tool_uses.find(*index);
  if (block == mapper.block_tool_uses.end()) return commands;
  const std::string tool_use_id = block->second;
  const auto found = mapper.tool_uses.find(tool_use_id);
  if (found == mapper.tool_uses.end()) return commands;
  ToolUseRecord& record = found->second;
  const std::string* piece = string_member(delta, "partial_json");
  if (piece) record.raw_input += *piece;
  // Text that is inside a string or has a bracket open cannot parse yet; skip the whole-text parse then.
  if (!scan_input(record, piece ? std::string_view(*piece) : std::string_view())) return commands;
  // The last argument turns exceptions off, so incomplete or malformed text comes back as a
  // discarded value and just waits for more input.
  Json parsed = Json::parse(record.raw_input, nullptr, false);
  if (parsed.is_discarded()) return commands;
  // Read before the update so that nothing below depends on the record.
  const bool top_level = !record.parent_tool_use_id;
  auto update = update_tool_input(mapper, tool_use_id, std::move(parsed));
  // An unchanged summary sends neither a row nor a phase.
  if (!update) return commands;
  if (top_level)
    add(commands, set_turn_phase(mapper, "tool", tool_phase_label(update->item_type), std::move(update->summary)));
  commands.push_back(std::move(update->command));
  return commands;
}

Commands block_delta(ProviderMapper& mapper, ClaudeSideEvents& side, const Json& event,
                     const std::optional<std::uint64_t>& index, const std::optional<std::string>& parent) {
  const Json& delta = object_member(event, "delta");
  const std::string* type = string_member(delta, "type");
  if (!type) return {};
  if (*type == "text_delta" || *type == "thinking_delta") {
    if (parent) {
      if (!index) return {};
      return side.map_agent_block_delta(mapper, *parent, *index, *type, delta);
    }
    return *type == "text_delta" ? text_delta(mapper, delta) : thinking_delta(mapper, delta, index);
  }
  // Not routed to the side events even with a parent, because block_start registered the
  // subagent's tool use here.
  if (*type == "input_json_delta") return input_json_delta(mapper, delta, index);
  return {};
}

Commands block_stop(ProviderMapper& mapper, ClaudeSideEvents& side, const std::optional<std::uint64_t>& index,
                    const std::optional<std::string>& parent) {
  Commands commands;
  if (!index) return commands;
  if (parent) return side.map_agent_block_stop(mapper, *parent, *index);
  // Removing the block frees its index for the next message. Text and tool blocks are not in this
  // map, so their stop events map to nothing.
  auto node = mapper.thinking_blocks.extract(*index);
  if (node.empty()) return commands;
  ThinkingBlock& block = node.mapped();
  const std::string detail(tail_chars(block.text, kThinkingFinalDetailChars));
  const std::size_t words = count_words(block.text);
  // Added when the block stops, so an estimate that changed along the way is counted once.
  if (mapper.turn_stats && block.estimate) mapper.turn_stats->thinking_tokens += *block.estimate;
  std::string summary;
  // A word count from the actual text is preferred; the token estimate serves when no text came,
  // and a zero or missing estimate leaves the plain "Thought". For 42 words the summary is
  // "Thought for 42 words".
  if (words > 0) summary = "Thought for " + std::to_string(words) + " words";
  else if (block.estimate && *block.estimate != 0) summary = "Thought for ~" + format_token_count(*block.estimate) + " tokens";
  else summary = "Thought";
  commands.push_back(reasoning_row(mapper, block.activity_id, std::move(summary), "completed", detail, block.estimate));
  return commands;
}

}  // namespace

// Scans all tasks and returns a copy of the first matching id. Tasks that have no tool use yet are
// skipped.
std::optional<std::string> task_of_tool_use(const ProviderMapper& mapper, std::string_view tool_use_id) {
  for (const auto& [task_id, task] : mapper.tasks)
    if (task.tool_use_id && *task.tool_use_id == tool_use_id) return task_id;
  return std::nullopt;
}

Commands map_stream_event(ProviderMapper& mapper, ClaudeSideEvents& side, const Json& event,
                          const std::optional<std::string>& parent_tool_use_id) {
  // A missing or negative index becomes empty rather than ending the call, since the message
  // events and top-level text do not need one.
  const std::optional<std::uint64_t> index = non_negative_integer(event, "index");
  const std::string* type = string_member(event, "type");
  if (!type) return {};
  if (*type == "message_start") return message_start(mapper, event, parent_tool_use_id);
  if (*type == "message_delta") return message_delta(mapper, event, parent_tool_use_id);
  if (*type == "content_block_start") return block_start(mapper, side, event, index, parent_tool_use_id);
  if (*type == "content_block_delta") return block_delta(mapper, side, event, index, parent_tool_use_id);
  if (*type == "content_block_stop") return block_stop(mapper, side, index, parent_tool_use_id);
  return {};
}

Json tool_activity_payload(const ProviderMapper& mapper, std::string_view tool_use_id, const ToolUseRecord& record,
                           std::string_view status, std::string_view detail, const Json* extra) {
  Json payload = Json::object();
  payload["itemType"] = tool_item_type_name(record.item_type);
  payload["toolCallId"] = tool_use_id;
  payload["status"] = status;
  Json data = Json::object();
  data["toolName"] = record.tool_name;
  data["input"] = record.input;
  payload["data"] = std::move(data);
  payload["detail"] = truncate_chars(detail, 400);
  if (record.parent_tool_use_id) {
    payload["parentToolUseId"] = *record.parent_tool_use_id;
    // A parent that is not a known task still gives parentToolUseId, but no agentId.
    if (auto task = task_of_tool_use(mapper, *record.parent_tool_use_id)) payload["agentId"] = std::move(*task);
  }
  // Merged last and at the top level, so a key in `extra` replaces a standard one of the same
  // name. This is how "output" and "elapsedSeconds" get into the payload.
  if (extra && extra->is_object())
    for (const auto& [key, value] : extra->items()) payload[key] = value;
  return payload;
}

std::optional<ToolInputUpdate> update_tool_input(ProviderMapper& mapper, const std::string& tool_use_id, Json input) {
  const auto found = mapper.tool_uses.find(tool_use_id);
  if (found == mapper.tool_uses.end()) return std::nullopt;
  ToolUseRecord& record = found->second;
  // Stored before the summary check, so the newest input is kept for the completed row even when
  // no update is sent.
  record.input = std::move(input);
  std::string summary = summarize_tool_input(record.tool_name, record.input);
  // Suppresses repeated rows: a change the summary does not show gives no command. A record that
  // has no summary yet differs from any text, so its first update goes through.
  if (record.last_summary == summary) return std::nullopt;
  record.last_summary = summary;
  Json payload = tool_activity_payload(mapper, tool_use_id, record, "inProgress", summary, nullptr);
  const ToolItemType item_type = record.item_type;
  auto command = append_tool_activity(mapper, OrchestrationThreadActivityTone::Tool, "tool.updated",
                                      std::string(tool_title(item_type)), std::move(payload));
  // The type and summary are returned alongside the command so that a caller can set the turn
  // phase without looking the record up again.
  return ToolInputUpdate{std::move(command), item_type, std::move(summary)};
}

}  // namespace kavri::provider::mapping
