// The orchestration, provider-session and provider-refresh methods that the method table answers itself.
#pragma once

#include <memory>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/methods/method_hooks.hpp"

namespace kavri::server::methods {

// orchestration.dispatchCommand from `caller`: stores the turn's images (within the owner's limits of stored
// images, or a paired client's: stored_image_limits), decodes the command, prepares a new project's workspace
// root, refuses a root or worktree the caller may not serve (workspace_root.hpp) and a change of a project's
// scripts by a caller that may not run them (may_run_project_scripts), runs a turn's bootstrap, then
// dispatches; answers {"sequence": n}. Files this call wrote are removed again when it fails.
support::async::Awaitable<MethodResult> dispatch_client_command(std::shared_ptr<AppState> state, CallerPrincipal caller,
                                                                support::Json params);

// orchestration.getArchivedShellSnapshot: live projects and the archived live threads.
support::async::Awaitable<MethodResult> archived_shell_snapshot(std::shared_ptr<AppState> state);

// orchestration.listMcpServers: {"available", "servers"}.
support::async::Awaitable<MethodResult> list_mcp_servers(std::shared_ptr<AppState> state, support::Json params);

// orchestration.getAgentTranscript: {"available", "entries", "taskId"}.
support::async::Awaitable<MethodResult> agent_transcript(std::shared_ptr<AppState> state, support::Json params);

// providerSessions.listStored: the listing with each bound session's importedThreadId.
support::async::Awaitable<MethodResult> list_stored_sessions(std::shared_ptr<AppState> state, std::string method,
                                                          support::Json params);

// server.refreshProviders: {"providers": ...}, also published as a "providerStatuses" config event.
support::async::Awaitable<MethodResult> refresh_providers(std::shared_ptr<AppState> state);

}  // namespace kavri::server::methods
