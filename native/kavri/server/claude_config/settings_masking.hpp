// What a client other than the owner sees of Claude Code's settings: the document with every value that
// carries a secret masked the way the integration API masks the texts it hands out (server/integration/
// redact.hpp), so a paired device never learns the owner's tokens, keys or the commands that print them.
#pragma once

#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// In place: the credential helpers' commands whole; in every environment map (`env`, and each MCP
// server's `env` and `headers`) a variable whose name reads as a secret, unless it holds a placeholder;
// in every other string, what the integration masking finds there.
void mask_claude_settings_secrets(support::Json& settings);

// The `settings` member of a ClaudeCodeSettingsSnapshot through mask_claude_settings_secrets; the rest is
// left as it is.
void mask_claude_settings_snapshot(support::Json& snapshot);

}  // namespace kavri::server::claude_config
