// Bringing up one thread's Codex session: the app-server child, the JSON-RPC handshake, the app-server
// thread (resumed when the thread had one, else fresh) with the approval and sandbox policy of the thread's
// runtime mode, the saved provider cursor and the running session pump.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/codex/app_server.hpp"
#include "kavri/codex/client.hpp"
#include "kavri/codex/error.hpp"
#include "kavri/codex/locked.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/provider/codex_mapper.hpp"
#include "kavri/provider/launch_config.hpp"
#include "kavri/provider/session_errors.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::provider {

struct CodexStartOptions {
  CodexLaunchRequest launch;  // its working directory is the session's
  std::optional<std::string> model;
  std::optional<std::string> resume_thread_id;  // the app-server thread of the thread's earlier session
  std::optional<contracts::ProviderInstanceId> provider_instance_id;
  contracts::ProviderInteractionMode interaction_mode = contracts::kDefaultProviderInteractionMode;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
};

struct CodexSession {
  std::string thread_id;
  std::filesystem::path cwd;
  std::optional<std::string> model;
  codex::SharedLocked<codex::CodexClient> client;
  codex::SharedLocked<ProviderMapper> mapper;
  support::async::TaskHandle pump;
  // The collaboration mode the app-server thread is in (it keeps the last one asked for), and its model.
  contracts::ProviderInteractionMode interaction_mode = contracts::kDefaultProviderInteractionMode;
  std::optional<std::string> app_thread_model;
};

// The "approvalPolicy", "sandbox" and "approvalsReviewer" of a runtime mode.
struct CodexPolicy {
  std::string_view approval_policy;
  std::string_view sandbox;
  std::string_view approvals_reviewer;
};
CodexPolicy codex_policy(contracts::RuntimeMode mode);

// The parameters of "initialize" (the program's own version in `clientInfo`).
support::Json codex_initialize_params();

// The thread parameters of "thread/start" and "thread/resume" (without `threadId`).
support::Json codex_thread_params(const std::filesystem::path& cwd, contracts::RuntimeMode mode,
                                  const std::optional<std::string>& model);

using CodexSpawner = std::function<codex::CodexResult<codex::CodexClient>(boost::asio::any_io_executor,
                                                                          const codex::CodexLaunchConfig&)>;

// codex::spawn_codex_app_server, wrapped where the executor type is complete.
CodexSpawner default_codex_spawner();

// What a session start is built from besides its arguments: the mapping of the app-server's messages into
// thread commands, and how the app-server is started (a scripted stand-in in tests).
struct CodexSessionParts {
  std::shared_ptr<CodexMessageMapper> mapping = default_codex_message_mapper();
  CodexSpawner spawn = default_codex_spawner();
};

// Starts the session on the caller's executor; the pump is the only task it leaves behind.
support::async::Awaitable<std::expected<CodexSession, CodexSessionError>> start_codex_session(
    std::string thread_id, CodexStartOptions options, server::ServerRuntime port, CodexSessionParts parts = {});

}  // namespace kavri::provider
