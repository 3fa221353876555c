// Keys of tool-call activities.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::core {

// The "toolCallId" of a "tool.*" activity's object payload when it is a non-empty string (white space
// counts as non-empty); nothing otherwise.
std::optional<std::string> tool_call_id_of_activity(std::string_view kind, const support::Json& payload);

// "tool:{thread id}:{tool call id}", without escaping.
std::string format_tool_key(std::string_view thread_id, std::string_view tool_call_id);

}  // namespace kavri::core
