// The first turn of a new thread in one request: a `thread.turn.start` whose `bootstrap` asks the server
// to create the thread, to give it a git worktree of its own, and (not supported) to run the project's
// setup script, before the turn itself is dispatched. Every change goes through the central command
// dispatch as an ordinary command, so the log tells what happened.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/commands/records.hpp"
#include "kavri/contracts/identifiers.hpp"
#include "kavri/server/app/rpc_error.hpp"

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

// Runs the bootstrap of the turn `turn_command_id` on `thread_id`: creates the thread when asked and it does
// not exist (deleted threads count as existing), prepares the worktree (its git work on the child-process
// pool; on failure a thread created here is deleted again) and binds the thread to it, and logs a warning
// for the setup script. Nothing on success; the error that answers the call otherwise.
support::async::Awaitable<std::expected<void, RpcError>> run_turn_bootstrap(std::shared_ptr<AppState> state,
                                                                         contracts::CommandId turn_command_id,
                                                                         contracts::ThreadId thread_id,
                                                                         contracts::TurnStartBootstrap bootstrap);

}  // namespace kavri::server::bootstrap
