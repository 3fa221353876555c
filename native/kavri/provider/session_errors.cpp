#include "kavri/provider/session_errors.hpp"

namespace kavri::provider {

std::string claude_session_error_display(const ClaudeSessionError& error) {
  if (const auto* driver = std::get_if<claude::ClaudeDriverError>(&error)) return claude::claude_error_display(*driver);
  if (const auto* dispatch = std::get_if<SessionDispatchError>(&error)) return "dispatch: " + dispatch->message;
  return "no such pending approval " + std::get<NoSuchPendingApproval>(error).approval_id;
}

std::string codex_session_error_display(const CodexSessionError& error) {
  if (const auto* driver = std::get_if<codex::CodexError>(&error)) return codex::codex_error_display(*driver);
  if (const auto* dispatch = std::get_if<SessionDispatchError>(&error)) return "dispatch failed: " + dispatch->message;
  return "unknown request " + std::get<UnknownRequest>(error).request_id;
}

}  // namespace kavri::provider
