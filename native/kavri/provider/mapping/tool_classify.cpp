/*
 * Sorts tools into categories by words in their names and sums up a call's input in one line. The
 * name is lower-cased first and then searched for words in a fixed order, so the order of the
 * tests is part of the result. The category picks the texts of a row, and the summary uses it to
 * find the calls whose description or prompt says more than their JSON.
 */
#include "kavri/provider/mapping/tool_classify.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

#include "kavri/provider/mapping/text.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider::mapping {
namespace {

// The enum value is the row index, so the rows must stand in the order of ToolItemType. The
// columns are the type name, the title and the phase label.
constexpr std::array<std::array<std::string_view, 3>, 7> kToolTexts = {{
    {"command_execution", "Command run", "Running command"},
    {"file_change", "File change", "Editing files"},
    {"mcp_tool_call", "MCP tool call", "Calling MCP tool"},
    {"collab_agent_tool_call", "Subagent task", "Running subagent"},
    {"web_search", "Web search", "Searching the web"},
    {"image_view", "Image view", "Viewing image"},
    {"dynamic_tool_call", "Tool call", "Using a tool"},
}};

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words)
    if (contains(text, word)) return true;
  return false;
}

// The usable (non-blank) text of a member, trimmed.
std::optional<std::string_view> usable_text(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  // The result is a view into the JSON string, so it must be used while the object is alive and
  // unchanged.
  std::string_view text = support::trim_unicode_white_space(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string_view tool_item_type_name(ToolItemType type) { return kToolTexts[static_cast<std::size_t>(type)][0]; }
std::string_view tool_title(ToolItemType type) { return kToolTexts[static_cast<std::size_t>(type)][1]; }
std::string_view tool_phase_label(ToolItemType type) { return kToolTexts[static_cast<std::size_t>(type)][2]; }

std::string lower_case(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Plain ASCII names skip the conversion to UTF-16 and back.
  if (ascii) return support::ascii_lower(text);
  std::string out;
  // The root locale keeps the result the same whatever language the machine is set to.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

ToolItemType classify_tool(std::string_view name) {
  const std::string lower = lower_case(name);
  // "task" must be the whole name, while "agent" may stand anywhere in it; TaskOutput is therefore
  // not a subagent call.
  if (contains(lower, "agent") || lower == "task" || contains(lower, "subagent") || contains(lower, "sub-agent"))
    return ToolItemType::CollabAgentToolCall;
  if (contains_any(lower, std::array<std::string_view, 4>{"bash", "command", "shell", "terminal"}))
    return ToolItemType::CommandExecution;
  // These words are tried before "mcp", so mcp__fs__write_file is a file change and
  // mcp__browser__navigate an MCP call.
  if (contains_any(lower,
                   std::array<std::string_view, 7>{"edit", "write", "file", "patch", "replace", "create", "delete"}))
    return ToolItemType::FileChange;
  if (contains(lower, "mcp")) return ToolItemType::McpToolCall;
  if (contains(lower, "websearch") || contains(lower, "web search")) return ToolItemType::WebSearch;
  if (contains(lower, "image")) return ToolItemType::ImageView;
  return ToolItemType::DynamicToolCall;
}

bool is_read_only_tool(std::string_view name) {
  const std::string lower = lower_case(name);
  // "read" counts only as the whole name, so read_file does not match; "read file" needs the
  // space.
  return lower == "read" ||
         contains_any(lower, std::array<std::string_view, 5>{"read file", "view", "grep", "glob", "search"});
}

std::string summarize_tool_input(std::string_view name, const Json& input) {
  if (input.is_object()) {
    // "command" decides when present, usable or not; "cmd" is read only without it.
    const char* key = input.contains("command") ? "command" : (input.contains("cmd") ? "cmd" : nullptr);
    if (key) {
      // A blank or non-string command falls through: a subagent call may still use its description
      // or prompt, and others show the JSON.
      if (auto command = usable_text(input, key)) {
        std::string out(name);
        out += ": ";
        // A long command is cut at 400 characters without dots.
        out += truncate_chars(*command, 400);
        return out;
      }
    }
    if (classify_tool(name) == ToolItemType::CollabAgentToolCall) {
      // A blank description gives way to the prompt, and the text stands without the tool's name.
      auto text = usable_text(input, "description");
      if (!text) text = usable_text(input, "prompt");
      if (text) return std::string(truncate_chars(*text, 200));
    }
  }
  const std::string json = support::to_json_text(input);
  std::string out(name);
  out += ": ";
  // The limit is for the JSON alone, not the name before it; past it, 397 characters and the dots
  // make 400 again.
  if (char_count(json) <= 400) {
    out += json;
  } else {
    out += truncate_chars(json, 397);
    out += "...";
  }
  return out;
}

}  // namespace kavri::provider::mapping
