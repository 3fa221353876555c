/*
 * Answers who is calling and assembles the table of handlers that subsystems plug in. The caller
 * checks share one convention: a null principal is a call from inside the server and counts as the
 * owner. The hooks are built once as a shared const object, and later changes swap in an edited
 * copy, so a holder of the old pointer keeps a consistent set.
 */
#include "kavri/server/methods/method_hooks.hpp"

#include <boost/asio/awaitable.hpp>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/claude_config/operations.hpp"
#include "kavri/server/claude_config/session_import.hpp"
#include "kavri/server/bootstrap/turn_bootstrap.hpp"
#include "kavri/server/checkpoint/thread_diff_method.hpp"
#include "kavri/server/integration/api_call.hpp"
#include "kavri/server/methods/background_policy.hpp"
#include "kavri/server/methods/editor_launcher.hpp"
#include "kavri/server/methods/claude_code_methods.hpp"
#include "kavri/server/methods/diagnostics.hpp"
#include "kavri/server/methods/provider_update_method.hpp"
#include "kavri/server/methods/providers.hpp"
#include "kavri/server/methods/qlix_methods.hpp"
#include "kavri/server/methods/search_threads.hpp"
#include "kavri/server/methods/settings.hpp"
#include "kavri/server/preview/preview_streams.hpp"
#include "kavri/server/qlix/operations.hpp"
#include "kavri/server/telemetry/telemetry_hooks.hpp"
#include "kavri/server/terminal/terminal_hooks.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"
#include "kavri/server/workspace/workspace_hooks.hpp"

namespace kavri::server::methods {

bool called_by_owner(const CallerPrincipal& caller) {
  // The null test must come first, as it guards the dereference.
  return !caller || auth::acts_as_owner(*caller);
}

std::optional<std::string> caller_client_key(const CallerPrincipal& caller) {
  // This also filters out null callers. Without it, get_if on a null pointer would return null and
  // an internal call would be counted as "account-api".
  if (called_by_owner(caller)) return std::nullopt;
  if (const auto* session = std::get_if<auth::SessionPrincipal>(caller.get())) return "session:" + session->record.session_id;
  return "account-api";
}

bool may_run_project_scripts(const CallerPrincipal& caller) {
  // The scope is looked up from "terminal.open" rather than spelled out, so this check follows
  // whatever opening a terminal requires. The owner test short-circuits, so `*caller` is never
  // reached with null.
  return called_by_owner(caller) || auth::has_scope(*caller, auth::required_scope_for_method("terminal.open"));
}

RpcError project_scripts_refusal(std::string_view message) {
  support::Json details = support::Json::object();
  // Same lookup as in may_run_project_scripts, so the scope reported is the one that was tested.
  details["requiredScope"] = auth::required_scope_for_method("terminal.open");
  return RpcError{RpcErrorCode::forbidden, std::string(message), std::move(details)};
}

std::shared_ptr<const MethodHooks> method_hooks_of(const AppState& state) {
  // One shared empty object serves states without hooks, so callers can dereference the result
  // without a null check.
  static const auto none = std::make_shared<const MethodHooks>();
  return state.method_hooks ? state.method_hooks : none;
}

void extend_method_hooks(AppState& state, const std::function<void(MethodHooks&)>& edit) {
  // Copies the current hooks, so members `edit` doesn't touch survive and successive extensions
  // add up. The pointer is replaced only after `edit` returns; if it throws, the state keeps its
  // old hooks.
  auto hooks = std::make_shared<MethodHooks>(*method_hooks_of(state));
  edit(*hooks);
  state.method_hooks = std::move(hooks);
}

std::shared_ptr<const MethodHooks> built_in_method_hooks() {
  auto hooks = std::make_shared<MethodHooks>();
  // Subsystems add their members here as they arrive.
  hooks->worktree_method = &workspace::run_worktree_method;
  hooks->vcs_status_method = &workspace::run_vcs_status_method;
  hooks->turn_bootstrap = &bootstrap::run_turn_bootstrap;
  hooks->thread_diff_method = &checkpoint::get_full_thread_diff;
  hooks->integration_call = &integration::handle_integration_call;
  // The lambda exists to reorder arguments: the hook takes the caller before the resource,
  // create_asset_url takes it last.
  hooks->create_asset_url = [](std::shared_ptr<AppState> state, CallerPrincipal caller, support::Json resource) {
    return create_asset_url(std::move(state), std::move(resource), std::move(caller));
  };
  hooks->claude_config = claude_config::make_claude_settings_operations();
  hooks->account_pool = qlix::make_qlix_pool_operations();
  add_search_threads_hook(*hooks);
  add_server_status_hook(*hooks);
  add_settings_hook(*hooks);
  add_diagnostics_hook(*hooks);
  add_stored_sessions_hook(*hooks);
  claude_config::add_session_import_hook(*hooks);
  add_provider_catalog_hooks(*hooks);
  add_qlix_hook(*hooks);
  add_claude_code_hook(*hooks);
  // The editor handler is passed in as an argument, because shell.openInEditor belongs to the same
  // hook member as the workspace methods.
  workspace::add_workspace_hooks(*hooks, &serve_open_in_editor);
  terminal::add_terminal_hooks(*hooks);
  telemetry::add_telemetry_hooks(*hooks);
  preview::add_preview_hooks(*hooks);
  return hooks;
}

}  // namespace kavri::server::methods
