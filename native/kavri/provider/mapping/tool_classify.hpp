// What a tool name means to the work log: its category (with the category's row title and working-phase
// label), whether it only reads, and the one-line summary of a call's input.
#pragma once

#include <string>
#include <string_view>

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// "command_execution", "file_change", "mcp_tool_call", "collab_agent_tool_call", "web_search", "image_view",
// "dynamic_tool_call".
std::string_view tool_item_type_name(ToolItemType type);
// "Command run", "File change", "MCP tool call", "Subagent task", "Web search", "Image view", "Tool call".
std::string_view tool_title(ToolItemType type);
// "Running command", "Editing files", "Calling MCP tool", "Running subagent", "Searching the web",
// "Viewing image", "Using a tool".
std::string_view tool_phase_label(ToolItemType type);

// By words in the lower-cased name, first hit wins: agent/task, command, file change, MCP, web search, image.
ToolItemType classify_tool(std::string_view name);
bool is_read_only_tool(std::string_view name);

// "{name}: {command}" for a command, the subagent's description or prompt, else "{name}: {compact JSON}"
// (cut to 397 characters and "..." past 400).
std::string summarize_tool_input(std::string_view name, const Json& input);

// Full Unicode lower-casing.
std::string lower_case(std::string_view text);

}  // namespace kavri::provider::mapping
