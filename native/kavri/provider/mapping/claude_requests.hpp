// What a Claude `can_use_tool` request becomes: a proposed plan captured from ExitPlanMode (the CLI is told
// at once to stop and wait), a question for the user from AskUserQuestion, an immediate allow in full-access
// mode, or an approval request the user decides. Questions and approvals wait in the mapper's pending
// request table until the user answers or the CLI withdraws the request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/claude/process.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

// The 125-character answer that stops the CLI after it proposed a plan.
inline constexpr std::string_view kPlanCapturedMessage =
    "The client captured your proposed plan. Stop here and wait for the user's feedback or implementation "
    "request in a later turn.";

// The allow that also lets the tool run for the rest of the session: the request's permission suggestions
// with the destination "session", or one rule for the tool when it brought none.
claude::PermissionAllow session_allow_answer(const claude::PermissionRequest& request);

MappingOutput map_permission_request(ProviderMapper& mapper, const std::string& cli_request_id,
                                     const claude::PermissionRequest& request);

// The withdrawn request's resolution row ("cancel", or a question answered with {}); nothing when no pending
// request has that CLI request id.
Commands map_request_cancelled(ProviderMapper& mapper, std::string_view cli_request_id);

// Forgets every pending request (the CLI that asked can no longer take an answer) and closes each in the log
// as a withdrawal does, in the order of their ids.
Commands drop_pending_requests(ProviderMapper& mapper);

struct PermissionResolution {
  PendingRequest pending;  // the CLI request id to answer and the request it asked about
  contracts::InternalCommand command;
};
// Removes the pending approval or question; nothing when `request_id` is not pending.
std::optional<PermissionResolution> map_permission_resolved(ProviderMapper& mapper, std::string_view request_id,
                                                            contracts::ProviderApprovalDecision decision);

struct UserInputResolution {
  PendingRequest pending;
  Json updated_input;  // {"answers": …, "questions": the asked questions as the CLI sent them}
  contracts::InternalCommand command;
};
// Removes the pending question; nothing when `request_id` is not pending or is an approval.
std::optional<UserInputResolution> map_user_input_resolved(ProviderMapper& mapper, std::string_view request_id,
                                                           const Json& answers);

}  // namespace kavri::provider::mapping
