/*
 * Reads call ids out of activity payloads and builds text keys; the two functions are independent
 * of each other.
 */
#include "kavri/core/ids/tool_key.hpp"

namespace kavri::core {

std::optional<std::string> tool_call_id_of_activity(std::string_view kind, const support::Json& payload) {
  if (!kind.starts_with("tool.") || !payload.is_object()) return std::nullopt;
  const auto it = payload.find("toolCallId");
  // get_ref below needs the value to be a string, so the type is tested first.
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  const auto& id = it->get_ref<const std::string&>();
  if (id.empty()) return std::nullopt;
  return id;
}

std::string format_tool_key(std::string_view thread_id, std::string_view tool_call_id) {
  std::string key;
  // Six is the length of "tool:" plus the second colon.
  key.reserve(6 + thread_id.size() + tool_call_id.size());
  key += "tool:";
  key += thread_id;
  key += ':';
  key += tool_call_id;
  return key;
}

}  // namespace kavri::core
