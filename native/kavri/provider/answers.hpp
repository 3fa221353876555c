// The user's answers to what a running agent asked: an approval of a tool call, or answers to questions.
// The request is resolved in the session's mapping state, the resolution goes into the thread's log, and
// only then is the agent told. An answer that finds no live session or no pending request, or that could
// not be sent, also leaves a "provider.approval.respond.failed" / "provider.user-input.respond.failed" row,
// so that the thread stops showing the request as open when it can never be answered.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/claude/permission_request.hpp"
#include "kavri/claude/process.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {

inline constexpr std::string_view kDeclinedMessage = "The user declined this action.";
inline constexpr std::string_view kCancelledMessage = "The user cancelled this action.";

// The Claude tool-permission answer of a decision. A session-wide allow carries the request's permission
// suggestions as they came, or, without any, one rule that allows the tool for the session.
claude::PermissionDecision claude_approval_answer(contracts::ProviderApprovalDecision decision,
                                                  const claude::PermissionRequest& request);

// `thread.approval-response-requested`: nothing, or the failure text.
support::async::Awaitable<std::optional<std::string>> answer_approval(std::shared_ptr<ProviderReactor> reactor,
                                                                   std::string thread_id, std::string request_id,
                                                                   contracts::ProviderApprovalDecision decision);

// `thread.user-input-response-requested`: nothing, or the failure text.
support::async::Awaitable<std::optional<std::string>> answer_user_input(std::shared_ptr<ProviderReactor> reactor,
                                                                     std::string thread_id, std::string request_id,
                                                                     support::Json answers);

}  // namespace kavri::provider
