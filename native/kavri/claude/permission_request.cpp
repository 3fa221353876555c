/*
 * Reads a JSON object into a typed record in one pass over its members, then checks that the three
 * required ones were seen. Members with unknown names are skipped without an error. The first
 * member of the wrong kind ends the read with a message that names it.
 */
#include "kavri/claude/permission_request.hpp"

#include <string_view>

namespace kavri::claude {

namespace {

// Null leaves an optional text absent; any other kind but text fails.
support::Result<void> read_optional_text(const support::Json& value, std::string_view key,
                                         std::optional<std::string>& out) {
  if (value.is_null()) return {};
  if (!value.is_string()) return support::fail(std::string(key) + " must be a string");
  out = value.get<std::string>();
  return {};
}

}  // namespace

support::Result<PermissionRequest> read_permission_request(const support::Json& request) {
  if (!request.is_object()) return support::fail("permission request must be an object");
  PermissionRequest out;
  // Presence is tracked apart from the values, because an empty `tool_name` or a null `input` is
  // accepted and would look just like a field that was never set.
  bool has_tool_name = false, has_input = false, has_tool_use_id = false;
  for (const auto& [key, value] : request.items()) {
    if (key == "tool_name" || key == "tool_use_id") {
      if (!value.is_string()) return support::fail(key + " must be a string");
      (key == "tool_name" ? out.tool_name : out.tool_use_id) = value.get<std::string>();
      (key == "tool_name" ? has_tool_name : has_tool_use_id) = true;
    } else if (key == "input") {
      out.input = value;
      has_input = true;
    } else if (key == "permission_suggestions") {
      // Null leaves the list absent, while an empty array gives a list that is present and empty.
      if (value.is_null()) continue;
      if (!value.is_array()) return support::fail("permission_suggestions must be an array");
      out.permission_suggestions.emplace(value.begin(), value.end());
    } else {
      // Six optional texts share one check through a pointer into `out`; a null pointer marks an
      // unknown name.
      std::optional<std::string>* field = key == "blocked_path"      ? &out.blocked_path
                                          : key == "decision_reason" ? &out.decision_reason
                                          : key == "title"           ? &out.title
                                          : key == "display_name"    ? &out.display_name
                                          : key == "description"     ? &out.description
                                          : key == "agent_id"        ? &out.agent_id
                                                                     : nullptr;
      if (!field) continue;
      if (auto ok = read_optional_text(value, key, *field); !ok) return std::unexpected(ok.error());
    }
  }
  // The order of these checks decides the message: an empty object lacks all three members but
  // reports only `tool_name`.
  if (!has_tool_name) return support::fail("missing field tool_name");
  if (!has_input) return support::fail("missing field input");
  if (!has_tool_use_id) return support::fail("missing field tool_use_id");
  return out;
}

}  // namespace kavri::claude
