// Answers one JSON-RPC message of an agent at `/mcp`: the MCP lifecycle and listing methods, and each
// `tools/call` of a preview tool as one request to the automation broker, shaped into a tool result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "kavri/server/mcp/registry.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::support::process {
class TimerSource;
}

namespace kavri::server::automation {
class AutomationBroker;
}

namespace kavri::server::mcp {

inline constexpr std::string_view kMcpProtocolVersion = "2025-06-18";
inline constexpr std::int64_t kJsonRpcMethodNotFound = -32601;
inline constexpr std::int64_t kJsonRpcInvalidParams = -32602;

// A tool call made ready for the broker: its operation, input (without `tabId`), tab and time limit.
struct PreparedToolCall {
  std::string_view tool;
  std::string_view operation;
  support::Json input;
  std::optional<std::string> tab_id{};
  std::optional<std::uint64_t> timeout_ms{};
};

// Nothing for an unknown tool name. `arguments` is the call's `arguments` member (anything).
std::optional<PreparedToolCall> prepare_tool_call(std::string_view name, const support::Json* arguments);

// The MCP tool result for the broker's outcome of `tool`: the host's value, or a tagged error object.
support::Json shape_tool_result(std::string_view tool, bool ok, support::Json value);

// The response to `message`, or nothing for notifications and messages that cannot be answered. Waits only
// for the broker. `timers` replaces the broker's clock in tests.
support::async::Awaitable<std::optional<support::Json>> handle_mcp_request(
    std::shared_ptr<automation::AutomationBroker> broker, McpCredential caller, support::Json message,
    const support::process::TimerSource* timers = nullptr);

}  // namespace kavri::server::mcp
