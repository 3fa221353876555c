#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <utility>
#include <variant>

#include "kavri/contracts/commands/command_decode.hpp"
#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/orchestration_methods.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/turn_start.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/workspace_root.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;

namespace {

bool is_dispatch_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

// The one place where a client command reaches the engine; waits for the engine lock without holding a
// thread, in the same first-come line as every other caller.
asio::awaitable<std::expected<DispatchOutcome, RpcError>> dispatch_on_engine(std::shared_ptr<AppState> state,
                                                                              contracts::OrchestrationCommand command) {
  DispatchResult outcome = std::unexpected(store::EngineError(store::EngineNoEvents{}));
  try {
    auto dispatch = async_dispatch_command(state->runtime, std::move(command),
                                           contracts::OrchestrationActorKind::Client);
    outcome = co_await std::move(dispatch);
  } catch (const std::exception& e) {
    if (is_dispatch_cancellation(e)) throw;
    co_return std::unexpected(rpc_error(RpcErrorCode::internal, e.what()));
  }
  co_return log_command_rejected(std::move(outcome));
}

// Whether the params carry an image to store (a turn start with a data URL), so the blocking hop is taken
// only then.
bool carries_images(const support::Json& params) {
  const support::Json* type = find_param(params, "type");
  if (!type || !type->is_string() || type->get_ref<const std::string&>() != "thread.turn.start") return false;
  const support::Json* message = find_param(params, "message");
  const support::Json* attachments = message ? find_param(*message, "attachments") : nullptr;
  if (!attachments || !attachments->is_array()) return false;
  for (const auto& element : *attachments)
    if (element.is_object() && element.contains("dataUrl")) return true;
  return false;
}

// The files one call stored; removed again (off the runtime threads) unless the call succeeds.
class StoredFiles {
 public:
  explicit StoredFiles(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
  asio::awaitable<void> remove() {
    if (files_.empty()) co_return;
    auto job = [files = std::move(files_)] { remove_stored_attachments(files); };
    files_.clear();
    auto removing = support::async::run_blocking(std::move(job));
    co_await std::move(removing);
  }

 private:
  std::vector<std::filesystem::path> files_;
};

asio::awaitable<MethodResult> dispatch_stored(std::shared_ptr<AppState> state, CallerPrincipal caller,
                                              support::Json params) {
  auto decoded = decode_large_params_result(contracts::decode_client_command_value(std::move(params)));
  if (!decoded) co_return std::unexpected(std::move(decoded).error());
  contracts::ClientCommand command = std::move(*decoded);
  // A non-owner's folders are judged by the rules for other clients (workspace_root.hpp).
  const bool other_client = !called_by_owner(caller);

  if (auto* meta = std::get_if<contracts::ProjectMetaUpdateCommand>(&command);
      meta && meta->scripts && !may_run_project_scripts(caller))
    co_return std::unexpected(project_scripts_refusal(kProjectScriptsChangeRefusal));

  if (auto* project = std::get_if<contracts::ProjectCreateCommand>(&command)) {
    auto prepare = [root = project->workspace_root, create = project->create_workspace_root_if_missing.value_or(false),
                    other_client] {
      const workspace::SecretFoldersHidden hidden(other_client);
      return workspace::prepare_workspace_root(root, create);
    };
    auto preparing = support::async::run_blocking(std::move(prepare));
    std::expected<std::string, std::string> root = co_await std::move(preparing);
    if (!root) co_return std::unexpected(rpc_error(RpcErrorCode::rejected, std::move(root).error()));
    project->workspace_root = std::move(*root);
  }

  // Whatever names a folder to serve (a project's root, a thread's worktree) stays out of the server's own.
  std::optional<std::pair<std::string, std::string>> location;
  if (auto* meta = std::get_if<contracts::ProjectMetaUpdateCommand>(&command); meta && meta->workspace_root)
    location.emplace("Workspace root", *meta->workspace_root);
  if (auto* thread = std::get_if<contracts::ThreadCreateCommand>(&command); thread && thread->worktree_path)
    location.emplace("Worktree path", *thread->worktree_path);
  if (auto* meta = std::get_if<contracts::ThreadMetaUpdateCommand>(&command); meta && meta->worktree_path.is_set())
    location.emplace("Worktree path", meta->worktree_path.value());
  if (auto* turn = std::get_if<contracts::ClientThreadTurnStartCommand>(&command);
      turn && turn->bootstrap && turn->bootstrap->create_thread && turn->bootstrap->create_thread->worktree_path)
    location.emplace("Worktree path", *turn->bootstrap->create_thread->worktree_path);
  if (location) {
    auto check = [location = std::move(*location), other_client] {
      const workspace::SecretFoldersHidden hidden(other_client);
      return workspace::refuse_private_location(location.first, location.second);
    };
    auto checking = support::async::run_blocking(std::move(check));
    std::optional<std::string> refused = co_await std::move(checking);
    if (refused) co_return std::unexpected(rpc_error(RpcErrorCode::rejected, std::move(*refused)));
  }

  if (auto* turn = std::get_if<contracts::ClientThreadTurnStartCommand>(&command); turn && turn->bootstrap) {
    const auto hooks = method_hooks_of(*state);
    if (hooks->turn_bootstrap) {
      auto run = hooks->turn_bootstrap(state, caller, turn->command_id, turn->thread_id, *turn->bootstrap);
      std::expected<void, RpcError> bootstrapped = co_await std::move(run);
      if (!bootstrapped) co_return std::unexpected(std::move(bootstrapped).error());
    }
  }

  auto dispatch = dispatch_on_engine(state, contracts::to_orchestration_command(std::move(command)));
  auto outcome = co_await std::move(dispatch);
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  co_return contracts::encode_dispatch_result_value(static_cast<std::uint64_t>(outcome->sequence));
}

}  // namespace

asio::awaitable<MethodResult> dispatch_client_command(std::shared_ptr<AppState> state, CallerPrincipal caller,
                                                      support::Json params) {
  std::vector<std::filesystem::path> written;
  if (carries_images(params)) {
    const StoredImageLimits limits = stored_image_limits(called_by_owner(caller));
    auto prepare = [dir = state->config.state_dir, params = std::move(params), limits]() mutable {
      return prepare_turn_start(dir, std::move(params), limits);
    };
    auto preparing = support::async::run_blocking(std::move(prepare));
    std::expected<PreparedTurnStart, RpcError> prepared = co_await std::move(preparing);
    if (!prepared) co_return std::unexpected(std::move(prepared).error());
    params = std::move(prepared->params);
    written = std::move(prepared->written);
  }
  StoredFiles stored(std::move(written));
  auto dispatching = dispatch_stored(std::move(state), std::move(caller), std::move(params));
  MethodResult result = co_await std::move(dispatching);
  if (!result) {
    auto removing = stored.remove();
    co_await std::move(removing);
  }
  co_return result;
}

}  // namespace kavri::server::methods
