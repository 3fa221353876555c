// The user's answers to what a running agent asked: an approval of a tool call, or answers to questions.
// The request is resolved in the session's mapping state, the resolution goes into the thread's log, and
// only then is the agent told. An answer that could not be sent, or that finds no live session or no pending
// request while the thread still shows that request open, also leaves a "provider.approval.respond.failed" /
// "provider.user-input.respond.failed" row, so that the thread stops showing a request that can never be
// answered. A late answer to a request the thread already shows closed (another device answered it first,
// or the server closed it when it restarted) is only logged: nothing went wrong that the user must see.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/claude/permission_request.hpp"
#include "kavri/claude/process.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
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

// Whether the thread's log shows the request open, as the interface reads it: asked, and neither resolved
// nor closed by a failed answer that found it gone.
bool request_open_in_log(const contracts::OrchestrationThread& thread, std::string_view request_id);

// The commands that close every request the thread's log shows open, in the order they were asked: the
// same resolution as for a request the agent withdrew ("approval.resolved" with decision "cancel", or
// "user-input.resolved" with no answers), in the turn that asked it.
std::vector<contracts::InternalCommand> close_open_requests(const contracts::OrchestrationThread& thread);

// Closes the open requests of every thread, not deleted, that `agentless` picks by its id: the threads no
// agent is left to answer, which would otherwise offer them until someone clicked. At start-up that is every
// thread without a live session; later, the threads whose session was found gone.
support::async::Awaitable<void> close_unanswerable_requests(std::shared_ptr<ProviderReactor> reactor,
                                                           std::function<bool(std::string_view)> agentless);

}  // namespace kavri::provider
