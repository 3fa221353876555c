// A `can_use_tool` control request of the CLI (a tool waiting for the user's permission) read into a record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::claude {

struct PermissionRequest {
  std::string tool_name;
  support::Json input;  // null counts as present
  std::string tool_use_id;
  std::optional<std::vector<support::Json>> permission_suggestions;
  std::optional<std::string> blocked_path;
  std::optional<std::string> decision_reason;
  std::optional<std::string> title;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<std::string> agent_id;
  bool operator==(const PermissionRequest&) const = default;
};

// Fails when `tool_name`, `input` or `tool_use_id` is missing, or a member has the wrong kind.
support::Result<PermissionRequest> read_permission_request(const support::Json& request);

}  // namespace kavri::claude
