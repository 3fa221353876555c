// `server.updateProvider`: runs the agent program's own updater (`claude update`, `codex update`) with a
// time limit and shows its progress to every client of the server-config stream as the `updateState` of the
// provider's entries ("running", then "succeeded" or "failed" with the message and the updater's output).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog {
struct CatalogServices;
}

namespace kavri::server::methods {

struct ProviderUpdateOptions {
  std::chrono::seconds limit{600};                // named "10 minutes" in the message
  catalog::CatalogServices* services = nullptr;  // null: the process's catalogs
};

// The answer {"providers": ...} as last published with the final update state, or `invalid_params`.
boost::asio::awaitable<MethodResult> update_provider_cli(support::Json params, std::shared_ptr<AppState> state,
                                                         ProviderUpdateOptions options = {});

// Publishes the providers with `update_state` set on every entry whose driver is `driver`; gives that value.
boost::asio::awaitable<support::Json> publish_provider_update_state(std::shared_ptr<AppState> state,
                                                                    std::string driver, support::Json update_state,
                                                                    catalog::CatalogServices& services);

// The `update_method` hook: server.updateProvider; the headless program adds server.updateServer in front
// of it (host/self_update_methods.hpp).
MethodHandler provider_update_method(ProviderUpdateOptions options = {});

// Fills `update_method` and `refresh_provider_models` with the process's catalogs.
void add_provider_catalog_hooks(MethodHooks& hooks);

}  // namespace kavri::server::methods
