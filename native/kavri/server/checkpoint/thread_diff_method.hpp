// orchestration.getTurnDiff and orchestration.getFullThreadDiff: the unified diff between two turn
// checkpoints of a thread (the full diff always starts at the baseline, turn count 0).
#pragma once

#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::checkpoint {

// {threadId, fromTurnCount, toTurnCount, diff}; `invalid_params` "threadId is required", `not_found`
// "thread not found", `rejected` "checkpoint.diff: {git's message}" (no details), `internal` when the git
// task itself fails. For a caller other than the owner the git work runs under a SecretFoldersHidden
// (private_paths.hpp): a thread whose folder is private answers `rejected` "{folder} is not a project
// directory of this server", as every method with that folder as its `cwd` would.
support::async::Awaitable<methods::MethodResult> get_full_thread_diff(std::shared_ptr<AppState> state,
                                                                   methods::CallerPrincipal caller,
                                                                   std::string method, support::Json params);

}  // namespace kavri::server::checkpoint
