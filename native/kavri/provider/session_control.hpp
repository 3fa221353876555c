// Changing a live session without a turn: the thread's new runtime mode, and the Claude CLI's control
// requests for its MCP servers and its sub-agent tasks. Each holds the session table for its whole run
// and gives nothing or the failure text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/claude/process.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {

inline constexpr std::string_view kNoLiveClaudeSession = "no live Claude session";
inline constexpr std::string_view kNoLaunchingToolCall = "no launching tool call is known for this agent";

// The CLI's permission mode for a runtime mode: "plan" whenever the thread plans.
claude::ClaudePermissionMode claude_permission_mode(contracts::ProviderInteractionMode interaction,
                                                    contracts::RuntimeMode runtime);

// The control request bodies of the MCP and sub-agent controls.
support::Json mcp_control_body(contracts::ProviderMcpControlAction action, const std::string& server_name);
support::Json stop_task_body(const std::string& task_id);
support::Json background_task_body(const std::string& tool_use_id);

// `thread.runtime-mode-set`: a Claude session is told its new permission mode; a Codex session keeps the
// mode for its next `turn/start`. Nothing without a live session.
support::async::Awaitable<std::optional<std::string>> apply_runtime_mode(std::shared_ptr<ProviderReactor> reactor,
                                                                      std::string thread_id,
                                                                      contracts::RuntimeMode mode);

// `thread.mcp-control-requested`.
support::async::Awaitable<std::optional<std::string>> control_mcp_server(std::shared_ptr<ProviderReactor> reactor,
                                                                      std::string thread_id, std::string server_name,
                                                                      contracts::ProviderMcpControlAction action);

// `thread.agent-control-requested`; a background request without a tool-use id looks the task's launching
// tool call up in the session's mapping state.
support::async::Awaitable<std::optional<std::string>> control_agent_task(std::shared_ptr<ProviderReactor> reactor,
                                                                      std::string thread_id, std::string task_id,
                                                                      contracts::ProviderAgentControlAction action,
                                                                      std::optional<std::string> tool_use_id);

}  // namespace kavri::provider
