// The Claude configuration tooling's operations as `claudeCode.getSettings` and `claudeCode.updateSettings`
// call them. The tooling fills them in; until it does, each answers that this server does not run it.
#pragma once

#include <filesystem>
#include <optional>

#include "kavri/server/methods/operation_result.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The two facts of the server every Claude configuration operation gets.
struct ClaudeConfigContext {
  // The server's state directory (the settings-schema cache lives there).
  std::filesystem::path state_dir;
  // The Claude program the provider reactor found at start; none when the server runs without one.
  std::optional<std::filesystem::path> claude_program;
};

class ClaudeConfigOperations {
 public:
  virtual ~ClaudeConfigOperations() = default;

  // The ClaudeCodeSettingsSnapshot, asking for the settings schema again when `refresh`; or an error text.
  // Blocking.
  virtual OperationResult read_claude_code_settings(const ClaudeConfigContext& context, bool refresh) const {
    (void)context;
    (void)refresh;
    return std::unexpected(OperationError::unsupported());
  }

  // Writes the Claude settings file from `replace` (the whole document, taking precedence) or `patch`
  // (merged into it), at least one of them an object, and answers the ClaudeCodeSettingsSnapshot after the
  // write; or an error text. Blocking.
  virtual OperationResult update_claude_code_settings(const ClaudeConfigContext& context,
                                                      std::optional<support::Json> patch,
                                                      std::optional<support::Json> replace) const {
    (void)context;
    (void)patch;
    (void)replace;
    return std::unexpected(OperationError::unsupported());
  }
};

}  // namespace kavri::server::methods
