#include "kavri/server/methods/claude_code_methods.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/catalog/catalog_refresh.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/claude_catalog_report.hpp"
#include "kavri/server/claude_config/settings_masking.hpp"
#include "kavri/server/methods/claude_config_operations.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/operation_calls.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;
using support::Json;

namespace {

std::shared_ptr<const ClaudeConfigOperations> claude_config_of(const MethodHooks& hooks) {
  static const auto defaults = std::make_shared<const ClaudeConfigOperations>();
  return hooks.claude_config ? hooks.claude_config : defaults;
}

asio::awaitable<MethodResult> get_model_catalog(std::shared_ptr<AppState> state, ClaudeConfigContext context,
                                                bool refresh, catalog::CatalogServices& services) {
  Json report;
  try {
    auto reading = support::async::run_blocking([&services, context = std::move(context), refresh] {
      return catalog::get_claude_model_catalog(services.claude, services.claude_source, context.state_dir,
                                               context.claude_program, refresh);
    });
    report = co_await std::move(reading);
  } catch (const std::exception& e) {
    if (is_task_stop(e)) throw;
    co_return std::unexpected(internal_rpc_error(std::current_exception()));
  } catch (...) {
    co_return std::unexpected(internal_rpc_error(std::current_exception()));
  }
  auto republishing = catalog::republish_providers(std::move(state), services);
  co_await std::move(republishing);
  co_return report;
}

}  // namespace

asio::awaitable<MethodResult> handle_claude_code_method(std::shared_ptr<AppState> state, std::string method,
                                                        Json params, ClaudeCodeMethodOptions options,
                                                        CallerPrincipal caller) {
  const auto hooks = method_hooks_of(*state);
  ClaudeConfigContext context{state->config.state_dir, hooks->claude_program};
  if (method == "claudeCode.getModelCatalog") {
    catalog::CatalogServices& services = options.services ? *options.services : catalog::process_catalogs();
    auto reading = get_model_catalog(state, std::move(context), optional_bool_param(params, "refresh"), services);
    co_return co_await std::move(reading);
  }
  const auto operations = claude_config_of(*hooks);
  OperationJob job;
  if (method == "claudeCode.getSettings") {
    job = [operations, context = std::move(context), refresh = optional_bool_param(params, "refresh")] {
      return operations->read_claude_code_settings(context, refresh);
    };
  } else if (method == "claudeCode.updateSettings") {
    auto object_param = [&params](std::string_view name) -> std::optional<Json> {
      const Json* value = optional_object_param(params, name);
      return value ? std::optional<Json>(*value) : std::nullopt;
    };
    std::optional<Json> patch = object_param("patch");
    std::optional<Json> replace = object_param("replace");
    if (!patch && !replace)
      co_return std::unexpected(rpc_error(RpcErrorCode::invalid_params, "pass patch or replace"));
    job = [operations, context = std::move(context), patch = std::move(patch), replace = std::move(replace)] {
      return operations->update_claude_code_settings(context, patch, replace);
    };
  } else {
    co_return std::unexpected(rpc_error(RpcErrorCode::unknown_method, "unknown method " + method));
  }
  auto running = run_operation_task(std::move(method), std::move(job));
  MethodResult result = co_await std::move(running);
  if (result && !called_by_owner(caller)) claude_config::mask_claude_settings_snapshot(*result);
  co_return result;
}

void add_claude_code_hook(MethodHooks& hooks) {
  hooks.claude_code_method = [](std::shared_ptr<AppState> state, CallerPrincipal caller, std::string method,
                                Json params) -> asio::awaitable<MethodResult> {
    auto handling = handle_claude_code_method(std::move(state), std::move(method), std::move(params), {},
                                              std::move(caller));
    co_return co_await std::move(handling);
  };
}

}  // namespace kavri::server::methods
