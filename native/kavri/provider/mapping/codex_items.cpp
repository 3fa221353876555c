/*
 * Turns one tool item, received as JSON, into the title and payload of its row. The item's "type"
 * is looked up in a single table, and the kind found there decides the title, the payload's
 * itemType and which fields are tried first for the detail. An unknown or missing type is shown as
 * a dynamic tool call instead of failing, so a caller that wants tool items alone has to ask
 * parse_codex_item_type first. Nothing is kept between calls.
 */
#include "kavri/provider/mapping/codex_items.hpp"

#include <array>
#include <utility>

#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/tool_classify.hpp"

namespace kavri::provider::mapping {
namespace {

constexpr std::array<std::pair<std::string_view, ToolItemType>, 7> kItemTypes{{
    {"commandExecution", ToolItemType::CommandExecution},
    {"fileChange", ToolItemType::FileChange},
    {"mcpToolCall", ToolItemType::McpToolCall},
    {"collabAgentToolCall", ToolItemType::CollabAgentToolCall},
    {"webSearch", ToolItemType::WebSearch},
    {"imageView", ToolItemType::ImageView},
    {"dynamicToolCall", ToolItemType::DynamicToolCall},
}};

// None for a non-object and for a missing, non-string or unknown type; the fallback kind is left
// to the callers.
std::optional<ToolItemType> item_kind(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const Json* type = support::find_member(item, "type");
  if (!type || !type->is_string()) return std::nullopt;
  return parse_codex_item_type(type->get_ref<const std::string&>());
}

// A kind's own rule returns early when it finds text and otherwise breaks out to the common keys.
// An mcpToolCall with a blank server and tool "read" therefore ends up as "read".
std::optional<std::string> detail_of(const Json& item, ToolItemType kind) {
  switch (kind) {
    case ToolItemType::McpToolCall: {
      auto server = get_trimmed_str(item, "server");
      auto tool = get_trimmed_str(item, "tool");
      if (server && tool) return *server + " \u00b7 " + *tool;
      break;
    }
    case ToolItemType::WebSearch: {
      if (auto query = get_trimmed_str(item, "query")) return query;
      if (const Json* action = support::find_member(item, "action"))
        if (auto query = get_trimmed_str(*action, "query")) return query;
      break;
    }
    case ToolItemType::FileChange: {
      const Json* changes = support::find_member(item, "changes");
      if (changes && changes->is_array()) {
        const std::vector<std::string> paths = collect_json_paths(changes->get_ref<const Json::array_t&>());
        if (!paths.empty()) return join_texts(paths, ", ");
      }
      break;
    }
    default:
      break;
  }
  // The order is the priority: with both "title" and "summary" present, the title wins.
  for (std::string_view key : {"command", "title", "summary", "text", "path", "prompt", "tool"})
    if (auto text = get_trimmed_str(item, key)) return text;
  return std::nullopt;
}

}  // namespace

std::optional<ToolItemType> parse_codex_item_type(std::string_view type) {
  for (const auto& [name, kind] : kItemTypes)
    if (name == type) return kind;
  return std::nullopt;
}

std::string_view codex_item_title(const Json& item) {
  return tool_title(item_kind(item).value_or(ToolItemType::DynamicToolCall));
}

Json codex_item_payload(const Json& item, std::string_view status, const Json* extra) {
  const ToolItemType kind = item_kind(item).value_or(ToolItemType::DynamicToolCall);
  Json payload = Json::object();
  payload["itemType"] = tool_item_type_name(kind);
  // A non-object item still gets a payload, with null for its id and tool name.
  const Json* id = item.is_object() ? support::find_member(item, "id") : nullptr;
  payload["toolCallId"] = id ? *id : Json(nullptr);
  payload["status"] = status;
  const Json* type = item.is_object() ? support::find_member(item, "type") : nullptr;
  payload["data"] = Json::object({{"toolName", type ? *type : Json(nullptr)}, {"input", item}});
  if (auto detail = detail_of(item, kind)) {
    // Just the length of the truncated text is used, to shorten the string in place. The limit
    // counts characters, so a multi-byte one is not split.
    detail->resize(truncate_chars(*detail, kCodexDetailChars).size());
    payload["detail"] = std::move(*detail);
  }
  // Merged last, so an extra "status" replaces the one passed in.
  if (extra && extra->is_object())
    for (const auto& [key, value] : extra->items()) payload[key] = value;
  return payload;
}

}  // namespace kavri::provider::mapping
