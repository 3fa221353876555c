// The Codex app-server's own requests to the client (approve a command, a file change, a file read or a
// dynamic tool call; answer questions) as pending approvals and questions of the thread, and their answers:
// each request gets an approval request id and an activity the interface shows; answering it removes it,
// appends the resolution and hands back the JSON-RPC id and result the app-server is answered with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// Records the request under a fresh approval request id and gives its one activity: "user-input.requested"
// for "item/tool/requestUserInput", else "approval.requested" (any method, known or not).
Commands map_codex_server_request(ProviderMapper& mapper, std::string_view method, const Json& id,
                                  const Json& params);

// What the reactor needs to answer the app-server: the removed request, the result object to send with its
// id, and the resolution activity.
struct CodexRequestResolution {
  PendingCodexRequest request;
  Json result;
  contracts::InternalCommand command;
};

// Nothing when `request_id` is not pending. The result is {"decision": the decision's text}.
std::optional<CodexRequestResolution> map_codex_approval_resolved(ProviderMapper& mapper,
                                                                  std::string_view request_id,
                                                                  contracts::ProviderApprovalDecision decision);

// Nothing when `request_id` is not pending. The result maps each question id to {"answers": [texts]}; the
// activity carries `answers` as given.
std::optional<CodexRequestResolution> map_codex_user_input_resolved(ProviderMapper& mapper,
                                                                    std::string_view request_id,
                                                                    const Json& answers);

// Forgets every pending request (their turn has ended) and closes each in the log as a cancellation does:
// "approval.resolved" with decision "cancel", or "user-input.resolved" with answers {}.
Commands drop_pending_codex_requests(ProviderMapper& mapper);

}  // namespace kavri::provider::mapping
