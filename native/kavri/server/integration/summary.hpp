// One-line descriptions of agent tool calls for the integration stream: a present-tense phrase while a tool
// runs ("Running npm test") and a past-tense summary record when it has finished. Claude tool calls are read
// by tool name and input, Codex items by item type. Pure functions; nothing fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kavri/server/integration/text.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

using support::Json;

struct ToolCounts {
  std::optional<std::uint64_t> lines;
  std::optional<std::uint64_t> added;
  std::optional<std::uint64_t> removed;
  bool operator==(const ToolCounts&) const = default;
};

struct ToolSummary {
  std::optional<ToolCounts> counts;
  std::string text;
  std::optional<std::string> path;
  std::string kind;  // command, edit, read, write, search, web, agent, todo, mcp or other
  bool operator==(const ToolSummary&) const = default;
};

// {"counts": null or the present counts, "kind", "path": string or null, "text"}.
Json tool_summary_json(const ToolSummary& summary);

// The display name of an agent the thread knows, by agent id.
using AgentNameLookup = std::function<std::optional<std::string>(std::string_view agent_id)>;
using Roots = std::span<const std::string>;

std::string describe_running_tool(const Json& payload, Roots roots, const AgentNameLookup& agents);
ToolSummary summarize_completed_item(const Json& payload, Roots roots, const AgentNameLookup& agents);
ToolSummary summarize_tool_call(std::string_view tool_name, const Json& input, std::string_view output, Roots roots,
                                const AgentNameLookup& agents);
std::optional<std::string> describe_recipient(const Json& input, const AgentNameLookup& agents);
ToolSummary summarize_edit(std::optional<std::string> path, std::uint64_t added, std::uint64_t removed);

// ---- readers of tool input members ----

// The member of an object, or null when it is missing or `object` is no object.
const Json& json_member(const Json& object, std::string_view key);
// A JSON integer of at least 0 that fits in 64 bits.
std::optional<std::uint64_t> json_non_negative_integer(const Json& value);
// The member's text when it is a string that is not blank, trimmed.
std::optional<std::string_view> json_str_field(const Json& object, std::string_view key);
std::optional<std::string> relative_path_arg(const Json& input, std::string_view key, Roots roots);
std::optional<std::string_view> get_command_field(std::optional<std::string_view> found, const Json& input);
std::optional<std::string_view> get_subagent_type(std::optional<std::string_view> found, const Json& input);
// The text already found, else the payload's first non-blank "summary", "detail" or "title".
std::optional<std::string> pick_summary_text(std::optional<std::string> found, const Json& payload);
// A string trimmed; any other value as its compact JSON text.
std::string stringify_json_value(const Json& value);

// ---- phrase builders ----

std::string format_running_phrase(std::string_view command);
std::string format_watching_phrase(std::string_view label);
std::string format_reading_phrase(std::string path);
std::string format_listing_phrase(std::string path);
std::string format_editing_phrase(std::string path);
std::string format_writing_phrase(std::string path);
std::string format_searching_phrase(std::string_view pattern);
std::string format_file_search_phrase(std::string_view pattern);
std::string format_fetching_phrase(std::string_view url);
std::string format_web_search_phrase(std::string_view query);
std::string format_running_agent_phrase(std::string_view label);
std::string format_messaging_phrase(std::string recipient);
std::string format_skill_phrase(std::string_view skill);

std::string take_or_copy_text(std::optional<std::string> phrase, std::string_view fallback);
std::string make_image_noun();
std::string make_file_noun();
LineChanges sum_edit_line_changes(const Json& edits);
ToolSummary make_simple_summary(std::string_view kind, std::string_view label);

}  // namespace kavri::server::integration
