// The work-log rows of the Codex app-server's tool items (a command run, a file change, an MCP tool call, a
// subagent task, a web search, an image view, a dynamic tool call): which item types are tools, the row's
// title, and its payload with a one-line description of the item.
#pragma once

#include <optional>
#include <string_view>

#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

inline constexpr std::size_t kCodexDetailChars = 400;

// The tool kind of an item "type" (exact, case-sensitive); none for any other text.
std::optional<ToolItemType> parse_codex_item_type(std::string_view type);

// The row title of the item's kind; "Tool call" when the item names no tool kind.
std::string_view codex_item_title(const Json& item);

// {itemType, toolCallId (the item's "id" as received, or null), status, data {toolName, input}, detail when
// one is found}, then each entry of `extra` on top.
Json codex_item_payload(const Json& item, std::string_view status, const Json* extra = nullptr);

}  // namespace kavri::provider::mapping
