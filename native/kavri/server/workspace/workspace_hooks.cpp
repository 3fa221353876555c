/*
 * Fills the method and stream tables with lambdas that forward each call, by move, to the
 * workspace coroutines. The editor launcher is captured once, when the hook is installed, while
 * the pull-request and stream hooks build their table of git bodies anew on each call. The stream
 * hook drops the method name it is given, because it serves a single action.
 */
#include "kavri/server/workspace/workspace_hooks.hpp"

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "kavri/server/gitactions/pull_requests.hpp"
#include "kavri/server/gitactions/stacked_action.hpp"

namespace kavri::server::workspace {

GitActionBodies built_in_git_action_bodies() {
  GitActionBodies bodies;
  bodies.resolve_pull_request_task = &gitactions::resolve_pull_request_task;
  bodies.run_stacked_git_action = &gitactions::run_stacked_action;
  return bodies;
}

void add_workspace_hooks(methods::MethodHooks& hooks, EditorLauncher open_in_editor) {
  // The closure keeps its own launcher and hands out a copy per call; its call operator is const,
  // so the captured one stays intact for the next call.
  hooks.workspace_method = [open_in_editor = std::move(open_in_editor)](
                               std::shared_ptr<AppState> state, methods::CallerPrincipal caller, std::string method,
                               support::Json params) {
    return run_workspace_method(std::move(state), std::move(caller), std::move(method), std::move(params),
                                open_in_editor);
  };
  hooks.pull_request_method = [](std::shared_ptr<AppState> state, methods::CallerPrincipal caller, std::string method,
                                  support::Json params) {
    return resolve_pull_request(std::move(state), std::move(caller), std::move(method), std::move(params),
                                built_in_git_action_bodies());
  };
}

void add_git_action_stream_hook(streams::StreamHooks& hooks) {
  hooks.git_action_stream = [](std::shared_ptr<AppState> state, methods::CallerPrincipal caller, std::string,
                               support::Json params, streams::StreamSink sink) {
    return relay_git_action_stream(std::move(state), std::move(caller), std::move(params), std::move(sink),
                                   built_in_git_action_bodies());
  };
}

}  // namespace kavri::server::workspace
