#include "kavri/provider/session_control.hpp"

#include <utility>

#include "kavri/provider/live_session.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
using support::Json;

namespace {

asio::awaitable<std::optional<std::string>> apply_mode(std::shared_ptr<ProviderReactor> reactor,
                                                       std::shared_ptr<LiveProviderSession> entry, std::string thread_id,
                                                       contracts::RuntimeMode mode) {
  if (!entry) co_return std::nullopt;
  auto fetching = fetch_turn_context(reactor, thread_id, std::nullopt);
  std::optional<TurnContext> context = co_await std::move(fetching);
  const contracts::ProviderInteractionMode interaction =
      context ? context->interaction_mode : contracts::ProviderInteractionMode::Default;

  if (auto* claude = std::get_if<ClaudeSession>(&entry->session)) {
    // Recorded before the CLI is told, so a turn start that follows sees the new mode even when the CLI
    // refuses it.
    claude->runtime_mode = mode;
    auto recording = claude->mapper->set_runtime_mode(mode);
    co_await std::move(recording);
    auto locking = claude->process->mutex.lock();
    auto held = co_await std::move(locking);
    if (!claude->process->value) co_return std::string("stdin closed");
    const claude::ClaudePermissionMode permission = claude_permission_mode(interaction, mode);
    auto setting = claude->process->value->set_permission_mode(permission);
    std::expected<void, std::string> set = co_await std::move(setting);
    if (!set) co_return std::move(set.error());
    claude->permission_mode = permission;
    co_return std::nullopt;
  }
  auto& codex_session = std::get<CodexSession>(entry->session);
  auto locking = codex_session.mapper->mutex.lock();
  auto held = co_await std::move(locking);
  codex_session.mapper->value.runtime_mode = mode;
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> send_control(ClaudeSession& session, Json body) {
  auto sending = send_session_control_request(session.process, std::move(body));
  std::expected<Json, std::string> answered = co_await std::move(sending);
  if (!answered) co_return std::move(answered.error());
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> control_mcp(std::shared_ptr<LiveProviderSession> entry,
                                                        std::string server_name,
                                                        contracts::ProviderMcpControlAction action) {
  auto* claude = entry ? std::get_if<ClaudeSession>(&entry->session) : nullptr;
  if (!claude) co_return std::string(kNoLiveClaudeSession);
  auto sending = send_control(*claude, mcp_control_body(action, server_name));
  co_return co_await std::move(sending);
}

asio::awaitable<std::optional<std::string>> control_agent(std::shared_ptr<LiveProviderSession> entry,
                                                          std::string task_id,
                                                          contracts::ProviderAgentControlAction action,
                                                          std::optional<std::string> tool_use_id) {
  auto* claude = entry ? std::get_if<ClaudeSession>(&entry->session) : nullptr;
  if (!claude) co_return std::string(kNoLiveClaudeSession);
  Json body;
  if (action == contracts::ProviderAgentControlAction::Stop) {
    body = stop_task_body(task_id);
  } else {
    if (!tool_use_id) {
      auto looking = lookup_session_task_tool_use_id(claude->mapper, task_id);
      tool_use_id = co_await std::move(looking);
    }
    if (!tool_use_id) co_return std::string(kNoLaunchingToolCall);
    body = background_task_body(*tool_use_id);
  }
  auto sending = send_control(*claude, std::move(body));
  co_return co_await std::move(sending);
}

}  // namespace

claude::ClaudePermissionMode claude_permission_mode(contracts::ProviderInteractionMode interaction,
                                                    contracts::RuntimeMode runtime) {
  if (interaction == contracts::ProviderInteractionMode::Plan) return claude::ClaudePermissionMode::Plan;
  switch (runtime) {
    case contracts::RuntimeMode::ApprovalRequired:
      return claude::ClaudePermissionMode::Default;
    case contracts::RuntimeMode::AutoAcceptEdits:
      return claude::ClaudePermissionMode::AcceptEdits;
    case contracts::RuntimeMode::Auto:
      return claude::ClaudePermissionMode::Auto;
    case contracts::RuntimeMode::FullAccess:
      return claude::ClaudePermissionMode::BypassPermissions;
  }
  return claude::ClaudePermissionMode::Default;
}

Json mcp_control_body(contracts::ProviderMcpControlAction action, const std::string& server_name) {
  Json body = Json::object();
  body["serverName"] = server_name;
  switch (action) {
    case contracts::ProviderMcpControlAction::Reconnect:
      body["subtype"] = "mcp_reconnect";
      break;
    case contracts::ProviderMcpControlAction::Enable:
    case contracts::ProviderMcpControlAction::Disable:
      body["enabled"] = action == contracts::ProviderMcpControlAction::Enable;
      body["subtype"] = "mcp_toggle";
      break;
  }
  return body;
}

Json stop_task_body(const std::string& task_id) {
  Json body = Json::object();
  body["subtype"] = "stop_task";
  body["task_id"] = task_id;
  return body;
}

Json background_task_body(const std::string& tool_use_id) {
  Json body = Json::object();
  body["subtype"] = "background_tasks";
  body["tool_use_id"] = tool_use_id;
  return body;
}

asio::awaitable<std::optional<std::string>> apply_runtime_mode(std::shared_ptr<ProviderReactor> reactor,
                                                               std::string thread_id, contracts::RuntimeMode mode) {
  auto finding = find_live_session(reactor->sessions, thread_id);
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  auto applying = apply_mode(reactor, std::move(entry), std::move(thread_id), mode);
  co_return co_await std::move(applying);
}

asio::awaitable<std::optional<std::string>> control_mcp_server(std::shared_ptr<ProviderReactor> reactor,
                                                               std::string thread_id, std::string server_name,
                                                               contracts::ProviderMcpControlAction action) {
  auto finding = find_live_session(reactor->sessions, std::move(thread_id));
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  auto controlling = control_mcp(std::move(entry), std::move(server_name), action);
  co_return co_await std::move(controlling);
}

asio::awaitable<std::optional<std::string>> control_agent_task(std::shared_ptr<ProviderReactor> reactor,
                                                               std::string thread_id, std::string task_id,
                                                               contracts::ProviderAgentControlAction action,
                                                               std::optional<std::string> tool_use_id) {
  auto finding = find_live_session(reactor->sessions, std::move(thread_id));
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  auto controlling = control_agent(std::move(entry), std::move(task_id), action, std::move(tool_use_id));
  co_return co_await std::move(controlling);
}

}  // namespace kavri::provider
