// The method side of pull requests and the stacked git action: `git.resolvePullRequest` and
// `git.preparePullRequestThread` read and check their parameters here and hand the GitHub and git work to
// a body; `git.runStackedAction` runs its action as a task of its own and relays its progress events to
// the call's stream. The bodies come in through GitActionBodies; an empty body answers `unavailable`.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/async/queue.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::workspace {

using GitActionResult = std::expected<support::Json, RpcError>;

// What a pull-request call hands its body. The body only resolves for `git.resolvePullRequest`, and also
// prepares a local branch or worktree for any other name.
struct PullRequestJob {
  std::string method;
  std::string cwd;        // a folder the server serves, already confined
  std::string reference;  // untrimmed
  std::string mode;       // as sent when a string ("" stays ""), else "local"
  std::filesystem::path worktrees_root;
};

// Between a running git action and its relay: at most this many events wait for a slow client, then the
// action waits.
inline constexpr std::size_t kGitActionQueueCapacity = 32;
using GitActionQueue = support::async::AsyncQueue<streams::StreamItem>;
using GitActionEvents = GitActionQueue::Sender;

struct GitActionBodies {
  // Blocking; run on the child-process pool.
  std::function<GitActionResult(const PullRequestJob& job)> resolve_pull_request_task;
  // The stacked commit, push and pull-request action for `caller`: sends its progress events (and failures)
  // to `events` and lets go of it when done. A stop reaches it at its next suspension.
  std::function<support::async::Awaitable<void>(std::shared_ptr<AppState> state, methods::CallerPrincipal caller,
                                             support::Json params, GitActionEvents events)>
      run_stacked_git_action;
};

// `cwd` and `reference` required (non-blank, passed on untrimmed), `mode` defaulting to "local", `cwd`
// confined to the server's projects; then the body. A body that throws answers `internal`. For a caller
// other than the owner the confinement and the body run under a SecretFoldersHidden (private_paths.hpp): a
// `cwd` in a private folder is no project directory of that caller's, whatever root holds it.
support::async::Awaitable<GitActionResult> resolve_pull_request(std::shared_ptr<AppState> state,
                                                             methods::CallerPrincipal caller, std::string method,
                                                             support::Json params, GitActionBodies bodies);

// Starts the action for `caller` with a queue of 32 events and sends every event to `sink` in order; the stream ends
// when the action lets go of its queue. When the client goes away (a send fails, or this relay is
// stopped) the action task is stopped too; what it already did stays done.
support::async::Awaitable<void> relay_git_action_stream(std::shared_ptr<AppState> state,
                                                     methods::CallerPrincipal caller, support::Json params,
                                                     streams::StreamSink sink, GitActionBodies bodies);

}  // namespace kavri::server::workspace
