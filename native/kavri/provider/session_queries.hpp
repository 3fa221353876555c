// Small questions the reactor and the RPC handlers ask about a thread's session: the thread's turn
// context from the read model, the MCP servers of its live Claude session (asked of the CLI itself), and the
// republishing of its session record.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/provider/session_errors.hpp"
#include "kavri/provider/turn_context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {

// None when the read model has no such thread or no project for it.
support::async::Awaitable<std::optional<TurnContext>> fetch_turn_context(std::shared_ptr<ProviderReactor> reactor,
                                                                      std::string thread_id,
                                                                      std::optional<std::string> message_id);

// The OrchestrationMcpServerStatus objects of the thread's live Claude session, in the CLI's order; none
// without a Claude session, when the CLI does not answer, or when its answer has no `mcpServers` array. The
// session table stays locked for the whole request.
support::async::Awaitable<std::optional<std::vector<support::Json>>> fetch_mcp_servers(
    std::shared_ptr<ProviderReactor> reactor, std::string thread_id);

// Publishes the thread's session record again, unchanged but for its update time ("resync-session:" ids).
// None when the read model has no session for the thread; else the dispatch's outcome.
support::async::Awaitable<std::optional<std::expected<void, std::string>>> resync_session(
    std::shared_ptr<ProviderReactor> reactor, std::string thread_id);

// A Claude session failure as its text; success passes through.
template <class T>
std::expected<T, std::string> describe_session_error(std::expected<T, ClaudeSessionError> result) {
  if (result) return std::move(*result);
  return std::unexpected(claude_session_error_display(result.error()));
}
inline std::optional<std::string> describe_session_error_opt(const std::expected<void, ClaudeSessionError>& result) {
  if (result) return std::nullopt;
  return claude_session_error_display(result.error());
}

}  // namespace kavri::provider
