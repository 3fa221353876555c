// Where the subsystems that serve methods plug into the method table. Each member serves the methods its
// comment names; an empty member answers those methods `unavailable` "{method} is not available on this
// server yet" (the reactor queries and the model refresh answer "nothing" instead). A subsystem fills its
// members in `built_in_method_hooks` (method_hooks.cpp), which the server state starts from; tests replace
// `AppState::method_hooks` with their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/commands/records.hpp"
#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/identifiers.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/auth/access.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {
struct ProviderReactor;
}

namespace kavri::server {
struct AppState;
}

namespace kavri::server::methods {

class AccountPoolOperations;
class ClaudeConfigOperations;

using MethodResult = std::expected<support::Json, RpcError>;

// Serves one or more methods by name: gets the state, the method name and the whole parameters value.
using MethodHandler = std::function<support::async::Awaitable<MethodResult>(std::shared_ptr<AppState> state,
                                                                         std::string method,
                                                                         support::Json params)>;

// The authenticated principal a socket framing carried the call for; null for calls made inside the server.
using CallerPrincipal = std::shared_ptr<const auth::AuthPrincipal>;

// A handler that also needs to know who calls (methods whose effect or answer depends on the caller).
using CallerMethodHandler = std::function<support::async::Awaitable<MethodResult>(
    std::shared_ptr<AppState> state, CallerPrincipal caller, std::string method, support::Json params)>;

// Whether the call is the owner's own: the owner's token or the owner's own device (auth::acts_as_owner), or
// a call made inside the server (no principal).
bool called_by_owner(const CallerPrincipal& caller);

// Whether the caller may have the server run a project's scripts or change them: what opening a terminal
// needs (a script is typed into one, and the setup script runs by itself in every later new worktree,
// the owner's too).
bool may_run_project_scripts(const CallerPrincipal& caller);
// The refusal of a caller that may not: `forbidden` with `message`, details {"requiredScope"}.
RpcError project_scripts_refusal(std::string_view message);
inline constexpr std::string_view kProjectScriptsChangeRefusal =
    "Only a client that may open terminals can change a project's scripts.";
inline constexpr std::string_view kSetupScriptRunRefusal =
    "Only a client that may open terminals can run the project's setup script.";

// Who a call is counted against where each client gets a share (searches, terminals): a paired session by its
// id ("session:{id}"), or the account API ("account-api"); nothing for the owner's own calls.
std::optional<std::string> caller_client_key(const CallerPrincipal& caller);

// Runs the `bootstrap` of a decoded `thread.turn.start` for `caller` before the turn is dispatched: nothing on
// success, else the error that answers the call.
using TurnBootstrap = std::function<support::async::Awaitable<std::expected<void, RpcError>>(
    std::shared_ptr<AppState> state, CallerPrincipal caller, contracts::CommandId turn_command_id,
    contracts::ThreadId thread_id, contracts::TurnStartBootstrap bootstrap)>;

// One entry of a subagent's transcript.
using TranscriptEntry = contracts::AgentTranscriptEntry;

struct MethodHooks {
  // ---- repository and workspace ----
  // projects.listEntries, projects.readFile, projects.searchEntries, projects.searchContents,
  // projects.writeFile, filesystem.browse, review.getDiffPreview, review.getDiffFileContents,
  // shell.openInEditor
  CallerMethodHandler workspace_method;
  // vcs.refreshStatus, vcs.listRefs
  CallerMethodHandler vcs_status_method;
  // vcs.pull, vcs.createWorktree, vcs.removeWorktree, vcs.createRef, vcs.switchRef, vcs.init
  CallerMethodHandler worktree_method;
  // git.resolvePullRequest, git.preparePullRequestThread
  CallerMethodHandler pull_request_method;
  // orchestration.getTurnDiff, orchestration.getFullThreadDiff
  CallerMethodHandler thread_diff_method;
  // the `bootstrap` of orchestration.dispatchCommand's thread.turn.start
  TurnBootstrap turn_bootstrap;
  // git.runStackedAction's commit-message writer: the message for what is staged in `cwd` (of `paths`
  // alone when some are named), or why none was written. Filled only when the server runs a Claude CLI.
  std::function<support::async::Awaitable<std::expected<std::string, std::string>>(
      std::shared_ptr<AppState> state, std::string cwd, std::vector<std::string> paths)>
      write_commit_message;

  // ---- orchestration and provider sessions ----
  // orchestration.searchThreads, with its parameters already decoded
  std::function<support::async::Awaitable<MethodResult>(std::shared_ptr<AppState>, contracts::SearchInput)>
      search_threads;
  // providerSessions.listStored: the listing object ({"sessions":[...], ...}) for at most `limit` sessions;
  // the table fills in each session's importedThreadId afterwards.
  std::function<support::async::Awaitable<MethodResult>(std::shared_ptr<AppState>, std::uint64_t limit)>
      list_stored_provider_sessions;
  // providerSessions.importStored
  MethodHandler import_stored_session;
  // Live-session queries of the provider reactor; empty or nothing: no live session answers.
  std::function<support::async::Awaitable<std::optional<std::vector<support::Json>>>(
      std::shared_ptr<provider::ProviderReactor>, contracts::ThreadId)>
      fetch_mcp_servers;
  std::function<support::async::Awaitable<std::optional<std::vector<TranscriptEntry>>>(
      std::shared_ptr<provider::ProviderReactor>, contracts::ThreadId, std::string task_id)>
      read_agent_transcript;

  // ---- server ----
  // Reads the agent programs' model lists again before server.refreshProviders answers; empty: nothing.
  std::function<support::async::Awaitable<void>(std::shared_ptr<AppState>)> refresh_provider_models;
  // server.updateSettings, server.upsertKeybinding, server.removeKeybinding
  CallerMethodHandler settings_method;
  // server.getTraceDiagnostics, server.signalProcess
  MethodHandler diagnostics_method;
  // server.getBackgroundPolicy, server.discoverSourceControl
  MethodHandler server_status_method;
  // server.getProcessDiagnostics, server.retryResourceTelemetry, server.getResourceTelemetryHistory,
  // server.getProcessResourceHistory
  MethodHandler telemetry_method;
  // server.updateProvider, server.updateServer
  MethodHandler update_method;
  // terminal.open, terminal.write, terminal.resize, terminal.clear, terminal.restart, terminal.close
  CallerMethodHandler terminal_method;
  // assets.createUrl: the signed URL for `resource` (JSON null when absent), or the refusal; a paired
  // client's URLs die with its session.
  std::function<support::async::Awaitable<MethodResult>(std::shared_ptr<AppState> state, CallerPrincipal caller,
                                                        support::Json resource)>
      create_asset_url;

  // ---- account pool and Claude Code ----
  // the account-pool client's operations (the sign-in callback page calls them too); empty: the defaults
  std::shared_ptr<const AccountPoolOperations> account_pool;
  // the Claude configuration tooling's operations (claudeCode.getSettings, claudeCode.updateSettings);
  // empty: the defaults
  std::shared_ptr<const ClaudeConfigOperations> claude_config;
  // every qlix.* method of the table
  MethodHandler qlix_method;
  // claudeCode.getSettings, claudeCode.updateSettings, claudeCode.getModelCatalog
  CallerMethodHandler claude_code_method;
  // The Claude program the provider reactor found at start (it fills this in); none without a reactor.
  std::optional<std::filesystem::path> claude_program;

  // ---- prefixed names ----
  // every name beginning with "integration."
  CallerMethodHandler integration_call;
  // every name beginning with "preview." or "previewAutomation." that is not matched exactly
  CallerMethodHandler preview_method;
};

// The state's hooks, or empty ones when it has none. Callers keep the pointer for as long as an operation
// started from a hook runs.
std::shared_ptr<const MethodHooks> method_hooks_of(const AppState& state);

// Replaces the state's hooks with a copy changed by `edit`, for a subsystem that starts after the state is
// built (the provider reactor's session queries). Call it before the server serves calls: calls already
// running keep the hooks they started with.
void extend_method_hooks(AppState& state, const std::function<void(MethodHooks&)>& edit);

// The hooks of the subsystems this build contains.
std::shared_ptr<const MethodHooks> built_in_method_hooks();

}  // namespace kavri::server::methods
