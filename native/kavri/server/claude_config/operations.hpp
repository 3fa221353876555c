// The Claude configuration tooling as the method table reaches it: claudeCode.getSettings and
// claudeCode.updateSettings run these on the blocking pool.
#pragma once

#include <memory>

#include "kavri/server/claude_config/settings_context.hpp"
#include "kavri/server/methods/claude_config_operations.hpp"

namespace kavri::server::claude_config {

class ClaudeSettingsOperations final : public methods::ClaudeConfigOperations {
 public:
  explicit ClaudeSettingsOperations(ClaudeSettingsDeps deps = {}) : deps_(std::move(deps)) {}

  methods::OperationResult read_claude_code_settings(const methods::ClaudeConfigContext& context,
                                                     bool refresh) const override;
  methods::OperationResult update_claude_code_settings(const methods::ClaudeConfigContext& context,
                                                       std::optional<support::Json> patch,
                                                       std::optional<support::Json> replace) const override;

 private:
  ClaudeSettingsDeps deps_;
};

// The operations a server starts with: the process's environment, the schema store from
// KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL or the public one, the shared CLI key cache.
std::shared_ptr<const methods::ClaudeConfigOperations> make_claude_settings_operations();

}  // namespace kavri::server::claude_config
