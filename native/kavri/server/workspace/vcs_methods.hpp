// The repository methods of the git driver: the ref and worktree methods (`vcs.createWorktree`,
// `vcs.removeWorktree`, `vcs.createRef`, `vcs.switchRef`, `vcs.init`, `vcs.pull`) and the read methods
// (`vcs.refreshStatus`, `vcs.listRefs`). Each call reads `cwd` first, then the name, confines `cwd` to the
// project roots and worktrees the server knows, and runs its git work on the child-process pool.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::workspace {

using VcsMethodResult = std::expected<support::Json, RpcError>;

bool is_worktree_method(std::string_view method);
bool is_vcs_status_method(std::string_view method);

// The blocking bodies. `params` must hold `cwd` (required text, read before the name); they do not confine
// it (the handlers below do). Ref names from the client are checked before git sees them. For any client but
// the owner (`other_client`), no worktree goes where an agent reads what it runs
// (worktree_program_folder_refusal), refused `forbidden` with that refusal's text, and none is removed but
// where it could have been made (worktree_path_allowed).
VcsMethodResult worktree_method_task(std::string_view method, const support::Json& params,
                                     const std::filesystem::path& worktrees_root, bool other_client = false);
VcsMethodResult vcs_status_method_task(std::string_view method, const support::Json& params);

// The method handlers: `cwd` required, then the name (`unknown_method`), then `cwd` confined (refused as
// "{cwd} is not a project directory of this server"), then the body on the child-process pool with the
// resolved folder as `cwd`. A body that throws answers `internal`. For a caller other than the owner the work
// runs under a SecretFoldersHidden (private_paths.hpp): a `cwd` or a worktree path in a private folder is no
// project directory of that caller's, whatever root holds it.
support::async::Awaitable<VcsMethodResult> run_worktree_method(std::shared_ptr<AppState> state,
                                                            methods::CallerPrincipal caller, std::string method,
                                                            support::Json params);
support::async::Awaitable<VcsMethodResult> run_vcs_status_method(std::shared_ptr<AppState> state,
                                                              methods::CallerPrincipal caller, std::string method,
                                                              support::Json params);

}  // namespace kavri::server::workspace
