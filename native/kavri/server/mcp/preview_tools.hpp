// The twelve preview tools agents see at `/mcp`: the catalogue compiled into the program
// (preview-tools.json beside this file) and the browser operation each tool name stands for.
#pragma once

#include <optional>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::mcp {

// The catalogue's text as compiled in.
std::string_view preview_tools_document();

// The tool definitions in catalogue order, parsed once on first use; member names come out in byte order.
// The compiled-in document always parses (the tests hold it to that); a document that did not would end
// the process with "preview-tools.json is valid".
const support::Json& load_preview_tools();

struct PreviewToolMapping {
  std::string_view operation;  // the broker's operation name
  bool uses_timeout = false;   // whether the call's `timeoutMs` becomes the request's time limit
  bool operator==(const PreviewToolMapping&) const = default;
};

// Exact, case-sensitive match on the whole name; anything else (the empty text included) maps to nothing.
std::optional<PreviewToolMapping> map_preview_tool(std::string_view name);

}  // namespace kavri::server::mcp
