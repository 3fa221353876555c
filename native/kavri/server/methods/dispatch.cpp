/*
 * Turns a method name into a route and answers it from one of three places, tried in order: a hook
 * that receives the caller's principal, a hook that does not, and a switch of built-in answers.
 * The hooks come from the application state as a shared snapshot which the dispatching coroutine
 * keeps while it awaits a handler. An empty hook on a known route answers that the method is not
 * available, while a name without a route ends as an unknown method. The parameters are passed on
 * undecoded, except for thread search and asset URLs, whose small adapters here unpack them first.
 */
#include "kavri/server/methods/dispatch.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/config/environment.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/method_table.hpp"
#include "kavri/server/methods/orchestration_methods.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/workspace/search_slots.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;

namespace {

// The subsystem handler of a route served by a hook; null for the routes the table answers itself.
const MethodHandler* route_hook(const MethodHooks& hooks, MethodRoute route) {
  // The pointer aims into `hooks`, so it is valid only as long as that object. It is non-null even
  // when the handler behind it is empty; the dispatcher tests the two separately.
  switch (route) {
    case MethodRoute::import_stored_session: return &hooks.import_stored_session;
    case MethodRoute::update: return &hooks.update_method;
    case MethodRoute::server_status: return &hooks.server_status_method;
    case MethodRoute::diagnostics: return &hooks.diagnostics_method;
    case MethodRoute::telemetry: return &hooks.telemetry_method;
    case MethodRoute::qlix: return &hooks.qlix_method;
    default: return nullptr;
  }
}

// The handler of a route whose answer or effect depends on who calls.
const CallerMethodHandler* caller_route_hook(const MethodHooks& hooks, MethodRoute route) {
  // No route appears both here and in route_hook, so the order in which the dispatcher asks the
  // two lookups does not decide which handler runs.
  switch (route) {
    case MethodRoute::preview: return &hooks.preview_method;
    case MethodRoute::workspace: return &hooks.workspace_method;
    case MethodRoute::vcs_status: return &hooks.vcs_status_method;
    case MethodRoute::worktree: return &hooks.worktree_method;
    case MethodRoute::pull_request: return &hooks.pull_request_method;
    case MethodRoute::thread_diff: return &hooks.thread_diff_method;
    case MethodRoute::claude_code: return &hooks.claude_code_method;
    case MethodRoute::terminal: return &hooks.terminal_method;
    case MethodRoute::settings: return &hooks.settings_method;
    case MethodRoute::integration: return &hooks.integration_call;
    default: return nullptr;
  }
}

// The descriptor is built from the configuration on each call, then gets the protocol version on
// top. The answer has the single key "environment", with everything else nested below it.
support::Json native_server_config(const AppState& state) {
  support::Json environment = config::build_environment_descriptor(state.config);
  environment["protocolVersion"] = 1;
  support::Json out = support::Json::object();
  out["environment"] = std::move(environment);
  return out;
}

// Takes neither state nor parameters, so a probe succeeds whatever the client sent with it.
support::Json probe_answer() {
  support::Json out = support::Json::object();
  out["ok"] = true;
  return out;
}

// The input is decoded before the hook is looked at, so bad parameters are reported as such even
// where no search is installed. `search` refers into `hooks`, which therefore stays in this frame
// until the search has answered.
asio::awaitable<MethodResult> search_threads(std::shared_ptr<AppState> state, std::string method,
                                             support::Json params) {
  const auto hooks = method_hooks_of(*state);
  const auto& search = hooks->search_threads;
  auto input = decode_params_result(contracts::decode_search_input_content(params));
  if (!input) co_return std::unexpected(std::move(input).error());
  if (!search) co_return std::unexpected(method_not_available(method));
  auto call = search(std::move(state), std::move(*input));
  co_return co_await std::move(call);
}

// `method` and `params` are borrowed: they live in the frame of dispatch_rpc_method, which awaits
// this call to its end. Starting it without awaiting it there would leave both dangling. A missing
// "resource" is not refused here; the hook gets a default-constructed value and decides.
asio::awaitable<MethodResult> create_asset_url(std::shared_ptr<AppState> state, std::string_view method,
                                               const support::Json& params, CallerPrincipal caller) {
  const auto hooks = method_hooks_of(*state);
  const auto& create = hooks->create_asset_url;
  if (!create) co_return std::unexpected(method_not_available(method));
  const support::Json* resource = find_param(params, "resource");
  auto call = create(std::move(state), std::move(caller), resource ? *resource : support::Json());
  co_return co_await std::move(call);
}

}  // namespace

asio::awaitable<MethodResult> dispatch_rpc_method(std::shared_ptr<AppState> state, std::string method,
                                                  support::Json params, CallerPrincipal caller) {
  // Must come before any branch moves `method` away.
  const MethodRoute route = route_method(method);
  // Held for the whole call: a handler object must outlive the operation it started.
  const std::shared_ptr<const MethodHooks> hooks = method_hooks_of(*state);
  if (const CallerMethodHandler* hook = caller_route_hook(*hooks, route)) {
    // The route is known but its subsystem is absent, so the error is "not available" rather than
    // "unknown method".
    if (!*hook) co_return std::unexpected(method_not_available(method));
    // Declared outside the inner block so that a held slot lasts until the handler has answered.
    // Other methods, and calls with a null caller, leave it at its default and enter nothing.
    std::expected<workspace::SearchSlots::Held, RpcError> slot;
    if (caller && method == "projects.searchContents") {
      // A client's find in files runs only in a search slot of its own (workspace/search_slots.hpp).
      const auto slots = state->searches;
      // The client key is read while `caller` is still here; the handler call below moves it away.
      // If no slot is granted, that error is the answer and the hook does not run.
      auto entering = slots->enter(caller_client_key(caller));
      slot = co_await std::move(entering);
      if (!slot) co_return std::unexpected(std::move(slot.error()));
    }
    auto call = (*hook)(std::move(state), std::move(caller), std::move(method), std::move(params));
    co_return co_await std::move(call);
  }
  if (const MethodHandler* hook = route_hook(*hooks, route)) {
    if (!*hook) co_return std::unexpected(method_not_available(method));
    auto call = (*hook)(std::move(state), std::move(method), std::move(params));
    co_return co_await std::move(call);
  }
  // Each case that moves an argument also returns, so nothing is used after a move and `method` is
  // still intact for the error after the switch.
  switch (route) {
    case MethodRoute::server_get_config:
      co_return native_server_config(*state);
    case MethodRoute::server_probe:
      co_return probe_answer();
    case MethodRoute::dispatch_command: {
      auto call = dispatch_client_command(std::move(state), std::move(caller), std::move(params));
      co_return co_await std::move(call);
    }
    case MethodRoute::archived_shell_snapshot: {
      auto call = archived_shell_snapshot(std::move(state));
      co_return co_await std::move(call);
    }
    case MethodRoute::workflow_script:
      co_return std::unexpected(
          rpc_error(RpcErrorCode::not_found, "Workflow scripts are not available on this server."));
    case MethodRoute::list_mcp_servers: {
      auto call = list_mcp_servers(std::move(state), std::move(params));
      co_return co_await std::move(call);
    }
    case MethodRoute::agent_transcript: {
      auto call = agent_transcript(std::move(state), std::move(params));
      co_return co_await std::move(call);
    }
    case MethodRoute::list_stored_sessions: {
      auto call = list_stored_sessions(std::move(state), std::move(method), std::move(params));
      co_return co_await std::move(call);
    }
    case MethodRoute::refresh_providers: {
      auto call = refresh_providers(std::move(state));
      co_return co_await std::move(call);
    }
    case MethodRoute::source_control:
      co_return std::unexpected(
          rpc_error(RpcErrorCode::rejected, "No source-control provider is configured on this server."));
    case MethodRoute::search_threads: {
      auto call = search_threads(std::move(state), std::move(method), std::move(params));
      co_return co_await std::move(call);
    }
    case MethodRoute::create_asset_url: {
      auto call = create_asset_url(std::move(state), method, params, std::move(caller));
      co_return co_await std::move(call);
    }
    default:
      break;
  }
  co_return std::unexpected(RpcError::unknown_method(method));
}

}  // namespace kavri::server::methods
