#include "kavri/server/workspace/vcs_methods.hpp"

#include <array>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <initializer_list>
#include <type_traits>
#include <optional>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/server/workspace/refs_list.hpp"
#include "kavri/server/workspace/stoppable_job.hpp"
#include "kavri/server/workspace/vcs_status.hpp"
#include "kavri/server/workspace/worktree.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {

namespace asio = boost::asio;
using methods::optional_bool_param;
using methods::optional_count_param;
using methods::optional_str_param;
using methods::require_str_param;
using methods::to_owned_opt;
using support::Json;

namespace {

constexpr std::array<std::string_view, 6> kWorktreeMethods = {"vcs.createWorktree", "vcs.removeWorktree",
                                                              "vcs.createRef",      "vcs.switchRef",
                                                              "vcs.init",           "vcs.pull"};
constexpr std::array<std::string_view, 2> kStatusMethods = {"vcs.refreshStatus", "vcs.listRefs"};

struct NamedRef {
  std::string_view param;
  const std::optional<std::string>* value;
};

// Every name that would read as an option is refused before git runs at all; then git checks the rest.
std::expected<void, RpcError> check_ref_names(const std::string& cwd, std::initializer_list<NamedRef> refs) {
  for (const NamedRef& ref : refs) {
    if (*ref.value && ref.value->value().starts_with('-'))
      return std::unexpected(
          RpcError{RpcErrorCode::invalid_params, std::string(ref.param) + " is not a valid ref name", std::nullopt});
  }
  for (const NamedRef& ref : refs) {
    if (!*ref.value) continue;
    if (auto checked = check_client_ref_name(cwd, ref.param, ref.value->value()); !checked) return checked;
  }
  return {};
}

template <class T>
VcsMethodResult vcs_answer(std::expected<T, GitCommandError> result) {
  if (!result) return std::unexpected(git_command_error_to_rpc_error(result.error()));
  if constexpr (std::is_void_v<T>) return Json(nullptr);
  else return std::move(*result);
}

bool is_vcs_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

using Task = VcsMethodResult (*)(std::string_view, const Json&, const std::filesystem::path&, bool other_client);

// `cwd` first, then the name, then the confinement and the body on the child-process pool; a lookup's git
// runs stop with its caller.
asio::awaitable<VcsMethodResult> run_confined(std::shared_ptr<AppState> state, bool other_client, std::string method,
                                              Json params, bool known, Task task, bool lookup) {
  auto cwd = require_str_param(params, "cwd");
  if (!cwd) co_return std::unexpected(std::move(cwd.error()));
  if (!known) co_return std::unexpected(RpcError::unknown_method(method));
  const std::string cwd_text(*cwd);
  const std::filesystem::path root = worktrees_root(state->config.state_dir);
  auto job = [state, method, params = std::move(params), cwd_text, root, task, other_client]() mutable
      -> VcsMethodResult {
    const SecretFoldersHidden hidden(other_client);
    auto dir = resolve_project_directory(state->runtime, cwd_text);
    if (!dir) return std::unexpected(std::move(dir.error()));
    params["cwd"] = dir->string();
    return task(method, params, root, other_client);
  };
  try {
    if (lookup) {
      auto running = run_stoppable_child_job(std::move(job));
      co_return co_await std::move(running);
    }
    auto running = support::async::run_child_process(std::move(job));
    co_return co_await std::move(running);
  } catch (const std::exception& e) {
    if (is_vcs_cancellation(e)) throw;
    co_return std::unexpected(methods::internal_rpc_error(std::current_exception()));
  }
}

}  // namespace

bool is_worktree_method(std::string_view method) {
  for (auto name : kWorktreeMethods)
    if (name == method) return true;
  return false;
}

bool is_vcs_status_method(std::string_view method) {
  for (auto name : kStatusMethods)
    if (name == method) return true;
  return false;
}

VcsMethodResult worktree_method_task(std::string_view method, const Json& params,
                                     const std::filesystem::path& worktrees_root, bool other_client) {
  auto cwd_param = require_str_param(params, "cwd");
  if (!cwd_param) return std::unexpected(std::move(cwd_param.error()));
  const std::string cwd(*cwd_param);
  if (!is_worktree_method(method)) return std::unexpected(RpcError::unknown_method(method));

  if (method == "vcs.createWorktree") {
    auto ref_name = require_str_param(params, "refName");
    if (!ref_name) return std::unexpected(std::move(ref_name.error()));
    CreateWorktreeRequest request{.ref_name = std::string(*ref_name),
                                  .new_ref_name = to_owned_opt(optional_str_param(params, "newRefName")),
                                  .base_ref_name = to_owned_opt(optional_str_param(params, "baseRefName")),
                                  .path = to_owned_opt(optional_str_param(params, "path"))};
    const std::optional<std::string> ref(request.ref_name);
    if (auto checked = check_ref_names(cwd, {{"refName", &ref},
                                             {"newRefName", &request.new_ref_name},
                                             {"baseRefName", &request.base_ref_name}});
        !checked)
      return std::unexpected(std::move(checked.error()));
    // A checkout goes where the server keeps worktrees or inside the project, nowhere else.
    if (request.path && !worktree_path_allowed(cwd, *request.path, worktrees_root))
      return std::unexpected(not_a_project_directory(*request.path));
    if (request.path && other_client)
      if (const auto refused = worktree_program_folder_refusal(cwd, *request.path))
        return std::unexpected(RpcError{RpcErrorCode::forbidden, std::string(*refused), std::nullopt});
    return vcs_answer(create_worktree(cwd, request, worktrees_root));
  }
  if (method == "vcs.removeWorktree") {
    auto path = require_str_param(params, "path");
    if (!path) return std::unexpected(std::move(path.error()));
    // `git worktree remove --force` deletes the folder with whatever work is in it: another client removes only
    // what it could have made, never a checkout of the owner's elsewhere.
    if (other_client && !worktree_path_allowed(cwd, std::string(*path), worktrees_root))
      return std::unexpected(not_a_project_directory(*path));
    return vcs_answer(remove_worktree(cwd, std::string(*path), optional_bool_param(params, "force")));
  }
  if (method == "vcs.createRef" || method == "vcs.switchRef") {
    auto ref_name = require_str_param(params, "refName");
    if (!ref_name) return std::unexpected(std::move(ref_name.error()));
    const std::optional<std::string> ref{std::string(*ref_name)};
    const bool switch_flag = method == "vcs.createRef" && optional_bool_param(params, "switchRef");
    if (auto checked = check_ref_names(cwd, {{"refName", &ref}}); !checked)
      return std::unexpected(std::move(checked.error()));
    if (method == "vcs.createRef") return vcs_answer(create_ref(cwd, *ref, switch_flag));
    return vcs_answer(switch_ref(cwd, *ref));
  }
  if (method == "vcs.init") return vcs_answer(init_repository(cwd));
  return vcs_answer(pull_upstream(cwd));
}

VcsMethodResult vcs_status_method_task(std::string_view method, const Json& params) {
  auto cwd_param = require_str_param(params, "cwd");
  if (!cwd_param) return std::unexpected(std::move(cwd_param.error()));
  const std::string cwd(*cwd_param);
  if (method == "vcs.refreshStatus") return vcs_status(cwd);
  if (method == "vcs.listRefs") {
    ListRefsRequest request;
    request.query = to_owned_opt(optional_str_param(params, "query"));
    if (auto kind = optional_str_param(params, "refKind")) request.ref_kind = std::string(*kind);
    request.cursor = optional_count_param(params, "cursor", 0);
    request.limit = optional_count_param(params, "limit", 100);
    return list_refs(cwd, request);
  }
  return std::unexpected(RpcError::unknown_method(method));
}

asio::awaitable<VcsMethodResult> run_worktree_method(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                                     std::string method, Json params) {
  const bool known = is_worktree_method(method);
  auto running = run_confined(std::move(state), !methods::called_by_owner(caller), std::move(method), std::move(params),
                              known, &worktree_method_task, false);
  co_return co_await std::move(running);
}

asio::awaitable<VcsMethodResult> run_vcs_status_method(std::shared_ptr<AppState> state,
                                                       methods::CallerPrincipal caller, std::string method,
                                                       Json params) {
  const bool known = is_vcs_status_method(method);
  Task task = [](std::string_view name, const Json& p, const std::filesystem::path&, bool) {
    return vcs_status_method_task(name, p);
  };
  auto running = run_confined(std::move(state), !methods::called_by_owner(caller), std::move(method), std::move(params),
                              known, task, true);
  co_return co_await std::move(running);
}

}  // namespace kavri::server::workspace
