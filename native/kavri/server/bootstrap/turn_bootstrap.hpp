// The first turn of a new thread in one request: a `thread.turn.start` whose `bootstrap` asks the server
// to create the thread, to give it a git worktree of its own, and to run the project's setup script in that
// worktree, before the turn itself is dispatched. Every change goes through the central command dispatch as
// an ordinary command, so the log tells what happened; the setup script runs in the thread's terminal, where
// the user sees it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/commands/records.hpp"
#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/terminal/terminal_manager.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::bootstrap {

// "{turn command id}:{suffix}": the ids of the commands a bootstrap dispatches follow from the turn's id
// alone, so a repeated request derives the same ones.
contracts::CommandId bootstrap_command_id(const contracts::CommandId& turn_command_id, std::string_view suffix);

struct BootstrapWorktree {
  std::string ref_name;
  std::string path;
};

// Creates the worktree a bootstrap asks for under the worktrees folder beside `state_dir`, on the new
// `branch` when given. The base is `baseBranch`; with `startFromOrigin` and a remote named origin, origin is
// fetched first and the base is origin/{baseBranch} when the fetch succeeded and that remote branch
// exists. Blocking. A failed creation is `internal` "could not prepare the worktree ({git command} in
// {cwd}): {detail}"; a branch name that reads as an option or that git refuses is `invalid_params`.
std::expected<BootstrapWorktree, RpcError> prepare_bootstrap_worktree(const std::filesystem::path& state_dir,
                                                                      const contracts::BootstrapPrepareWorktree& request);

// The setup script of a new worktree: the project's script marked to run on worktree creation.
struct SetupRun {
  std::string thread_id;
  std::string script_name;
  std::string command;
  std::string project_root;
  std::string worktree_path;
};
// The project's setup script (the first one marked, with a command), without the thread and worktree.
std::optional<SetupRun> setup_run_of(const contracts::OrchestrationProject& project);
// The thread's terminal the setup script runs in: the one the thread's terminal drawer opens first.
inline constexpr std::string_view kSetupTerminalId = "term-1";
// Opens the thread's terminal in the worktree (KAVRICODE_PROJECT_ROOT and KAVRICODE_WORKTREE_PATH set) and
// types the script's command into it, as running a script from the header does. Blocking. Why it could not
// start, or nothing.
std::optional<std::string> start_setup_script(const terminal::TerminalManager& terminals, const SetupRun& run);

// Runs the bootstrap of the turn `turn_command_id` on `thread_id` for `caller`: creates the thread when asked
// and it does not exist (deleted threads count as existing), prepares the worktree (its git work on the
// child-process pool; on failure a thread created here is deleted again) and binds the thread to it, and
// starts the project's setup script in the new worktree when asked (a script that cannot start is logged,
// never a failure). A caller that may not run project scripts (methods::may_run_project_scripts) is refused
// with methods::kSetupScriptRunRefusal before anything is made when the bootstrap would run one; a setup
// script added meanwhile is not run for it. Nothing on success; the error that answers the call otherwise.
support::async::Awaitable<std::expected<void, RpcError>> run_turn_bootstrap(std::shared_ptr<AppState> state,
                                                                         methods::CallerPrincipal caller,
                                                                         contracts::CommandId turn_command_id,
                                                                         contracts::ThreadId thread_id,
                                                                         contracts::TurnStartBootstrap bootstrap);

}  // namespace kavri::server::bootstrap
