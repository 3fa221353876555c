/*
 * Connects the method table to the snapshot and update functions. Each call turns the caller's
 * context into a request, runs the matching function with the stored dependencies, and rewraps its
 * outcome as the method table's result type.
 */
#include "kavri/server/claude_config/operations.hpp"

#include "kavri/server/claude_config/snapshot.hpp"
#include "kavri/server/claude_config/sync_triggers.hpp"
#include "kavri/server/qlix/link_file.hpp"
#include "kavri/server/claude_config/update.hpp"

namespace kavri::server::claude_config {

namespace {

ClaudeSettingsRequest request_of(const methods::ClaudeConfigContext& context) {
  return ClaudeSettingsRequest{context.state_dir, context.claude_program};
}

// The error text becomes an OperationError; a value is moved out rather than copied, so the
// outcome is used up here.
methods::OperationResult operation_result(std::expected<support::Json, std::string> outcome) {
  if (!outcome) return std::unexpected(methods::OperationError(std::move(outcome.error())));
  return std::move(*outcome);
}

}  // namespace

methods::OperationResult ClaudeSettingsOperations::read_claude_code_settings(
    const methods::ClaudeConfigContext& context, bool refresh) const {
  return operation_result(build_claude_settings_snapshot(request_of(context), refresh, deps_));
}

methods::OperationResult ClaudeSettingsOperations::update_claude_code_settings(
    const methods::ClaudeConfigContext& context, std::optional<support::Json> patch,
    std::optional<support::Json> replace) const {
  return operation_result(update_claude_settings(request_of(context), patch, replace, deps_));
}

std::shared_ptr<const methods::ClaudeConfigOperations> make_claude_settings_operations() {
  ClaudeSettingsDeps deps;
  deps.sync_after_settings_saved = [] { return sync_after_settings_saved(); };
  // The link is asked for through load_qlix_config each time this hook runs, not once when the
  // operations are made.
  deps.qlix_linked = [] { return qlix::load_qlix_config().has_value(); };
  return std::make_shared<const ClaudeSettingsOperations>(std::move(deps));
}

}  // namespace kavri::server::claude_config
