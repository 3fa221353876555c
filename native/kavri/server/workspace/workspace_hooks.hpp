// Plugs the workspace methods, the pull-request methods and the git action stream into the method and
// stream tables.
#pragma once

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/server/workspace/git_actions.hpp"
#include "kavri/server/workspace/workspace_methods.hpp"

namespace kavri::server::workspace {

// The bodies this build has for pull requests and the stacked git action (server/gitactions).
GitActionBodies built_in_git_action_bodies();

// The eleven workspace names, with `open_in_editor` serving `shell.openInEditor` (empty: `unavailable`),
// and `git.resolvePullRequest` / `git.preparePullRequestThread`.
void add_workspace_hooks(methods::MethodHooks& hooks, EditorLauncher open_in_editor);

// `git.runStackedAction`.
void add_git_action_stream_hook(streams::StreamHooks& hooks);

}  // namespace kavri::server::workspace
