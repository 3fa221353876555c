// The Claude Code methods: `claudeCode.getSettings` and `claudeCode.updateSettings` run the Claude
// configuration tooling's operations (claude_config_operations.hpp) on the blocking pool, answering their
// error texts as `rejected`; `claudeCode.getModelCatalog` reads the Claude model catalog there and then
// republishes the providers, so that every open server-configuration stream sees the catalog just read.
// A client other than the owner gets the settings snapshots with their secrets masked
// (claude_config/settings_masking.hpp).
#pragma once

#include <memory>
#include <string>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog {
struct CatalogServices;
}

namespace kavri::server::methods {

struct ClaudeCodeMethodOptions {
  catalog::CatalogServices* services = nullptr;  // null: the process's catalogs
};

// Serves one claudeCode.* method; any other name: `unknown_method`.
support::async::Awaitable<MethodResult> handle_claude_code_method(std::shared_ptr<AppState> state, std::string method,
                                                                  support::Json params,
                                                                  ClaudeCodeMethodOptions options = {},
                                                                  CallerPrincipal caller = nullptr);

// Sets `claude_code_method` with the process's catalogs.
void add_claude_code_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
