/*
 * Serves the tool catalogue and the table that turns a tool name into a broker operation. The two
 * are not compared at run time, so a new tool needs an entry in the JSON document and a row in
 * kTools, and the tests' own list must follow.
 */
#include "kavri/server/mcp/preview_tools.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kavri::server::mcp {

namespace embedded {
std::string_view preview_tools_json();  // generated from preview-tools.json by the build
}

namespace {

struct ToolRow {
  std::string_view name;
  PreviewToolMapping mapping;
};

// The recording operations of the broker have no tool on purpose: agents do not start recordings.
constexpr std::array<ToolRow, 12> kTools = {{
    {"preview_status", {"status", false}},
    {"preview_open", {"open", false}},
    {"preview_navigate", {"navigate", true}},
    {"preview_resize", {"resize", true}},
    {"preview_set_appearance", {"setColorScheme", false}},
    {"preview_snapshot", {"snapshot", false}},
    {"preview_click", {"click", true}},
    {"preview_type", {"type", true}},
    {"preview_press", {"press", false}},
    {"preview_scroll", {"scroll", false}},
    {"preview_evaluate", {"evaluate", false}},
    {"preview_wait_for", {"waitFor", true}},
}};

support::Json parse_catalogue() {
  auto parsed = support::parse_json(embedded::preview_tools_json());
  // Valid JSON that is not an array ends the process as well, since callers rely on a list.
  if (!parsed || !parsed->is_array()) {
    std::fputs("preview-tools.json is valid\n", stderr);
    std::abort();
  }
  return std::move(*parsed);
}

}  // namespace

std::string_view preview_tools_document() { return embedded::preview_tools_json(); }

const support::Json& load_preview_tools() {
  // A function-local static is initialised once even when several threads arrive together; later
  // calls return the same object.
  static const support::Json tools = parse_catalogue();
  return tools;
}

std::optional<PreviewToolMapping> map_preview_tool(std::string_view name) {
  for (const ToolRow& row : kTools)
    if (row.name == name) return row.mapping;
  return std::nullopt;
}

}  // namespace kavri::server::mcp
