// The errors a live agent session reports to the reactor, with the texts the reactor shows for them.
#pragma once

#include <string>
#include <variant>

#include "kavri/claude/process.hpp"
#include "kavri/codex/error.hpp"

namespace kavri::provider {

struct SessionDispatchError {
  std::string message;
};
struct NoSuchPendingApproval {
  std::string approval_id;
};
struct UnknownRequest {
  std::string request_id;
};

// Driver: the driver's own text; Dispatch: "dispatch: {message}";
// NoSuchPendingApproval: "no such pending approval {id}".
using ClaudeSessionError = std::variant<claude::ClaudeDriverError, SessionDispatchError, NoSuchPendingApproval>;
std::string claude_session_error_display(const ClaudeSessionError& error);

// Driver: the driver's own text; DispatchFailed: "dispatch failed: {message}"; UnknownRequest:
// "unknown request {id}".
using CodexSessionError = std::variant<codex::CodexError, SessionDispatchError, UnknownRequest>;
std::string codex_session_error_display(const CodexSessionError& error);

}  // namespace kavri::provider
