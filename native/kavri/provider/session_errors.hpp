// The errors a live agent session reports to the reactor, with the texts the reactor shows for them.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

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

// The text of an agent program that ended before it answered: the driver's text first, then, after a colon,
// the last lines of its error output (newest last, at most kErrorOutputChars characters of them), with secrets
// masked as the integration API masks them. Without such lines the driver's text alone.
inline constexpr std::size_t kErrorOutputChars = 2000;
std::string with_error_output(std::string text, const std::vector<std::string>& error_lines);

}  // namespace kavri::provider
