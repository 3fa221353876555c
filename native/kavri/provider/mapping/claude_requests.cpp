/*
 * Turns tool permission requests into thread commands, CLI answers, or both, and later closes the
 * ones that had to wait. A request that waits is stored in the mapper's pending table under a
 * fresh UUID, and that UUID, not the CLI's own id, is the "requestId" in the activity. A
 * resolution finds the entry by the UUID, while a CLI withdrawal searches by the CLI id. Every
 * closing path takes the entry out of the table as it builds the resolution, so a request is
 * closed once and a repeated call finds nothing.
 */
#include "kavri/provider/mapping/claude_requests.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/question_records.hpp"
#include "kavri/provider/mapping/tool_classify.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationThreadActivityTone;

// The views point at string literals, so copies of this struct can outlive the call that made
// them. An empty `request_kind` means the payload gets no "requestKind" key at all, rather than a
// null.
struct RequestClass {
  std::string_view request_type;
  std::optional<std::string_view> request_kind;
  std::string_view summary;
};

RequestClass classify_request(std::string_view tool_name) {
  // The read-only check comes before the general classification, so a tool it accepts is a file
  // read whatever classify_tool would say; WebSearch lands here alongside Read.
  if (is_read_only_tool(tool_name)) return {"file_read_approval", "file-read", "File-read approval requested"};
  switch (classify_tool(tool_name)) {
    case ToolItemType::FileChange:
      return {"file_change_approval", "file-change", "File-change approval requested"};
    case ToolItemType::CommandExecution:
      return {"command_execution_approval", "command", "Command approval requested"};
    default:
      // Tools that are neither file changes nor commands, such as "mcp__browser__navigate", get
      // the generic type and no kind.
      return {"dynamic_tool_call", std::nullopt, "Approval requested"};
  }
}

// Classifies the tool again from its name, so the type and kind match those sent when the approval
// was requested without being stored in the pending entry.
Json resolved_approval_payload(std::string_view request_id, std::string_view tool_name, std::string_view decision) {
  const RequestClass kind = classify_request(tool_name);
  Json payload = Json::object();
  payload["requestId"] = request_id;
  payload["requestType"] = kind.request_type;
  payload["decision"] = decision;
  if (kind.request_kind) payload["requestKind"] = *kind.request_kind;
  return payload;
}

// Shared by submitted and cancelled questions, which differ only in the answers and the summary.
contracts::InternalCommand user_input_resolved(ProviderMapper& mapper, std::string_view request_id, Json answers,
                                               std::string summary) {
  Json payload = Json::object();
  payload["requestId"] = request_id;
  payload["answers"] = std::move(answers);
  return append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info, "user-input.resolved",
                         std::move(summary), std::move(payload));
}

contracts::InternalCommand approval_resolved(ProviderMapper& mapper, std::string_view request_id,
                                             std::string_view tool_name, std::string_view decision) {
  return append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Approval, "approval.resolved",
                         "Approval resolved", resolved_approval_payload(request_id, tool_name, decision));
}

std::string add_pending(ProviderMapper& mapper, const std::string& cli_request_id,
                        const claude::PermissionRequest& request, bool is_question) {
  // A key of our own keeps entries apart even when two requests carry the same CLI id; the CLI id
  // stays inside the entry because the answer must be addressed to it.
  std::string key = support::new_uuid_v4();
  std::optional<contracts::TurnId> turn;
  // The turn is copied now, since it may have closed by the time the request is resolved; with no
  // open turn the entry simply has none.
  if (mapper.open_turn) turn = mapper.open_turn->turn_id;
  mapper.pending_requests.insert_or_assign(key, PendingRequest{cli_request_id, request, std::move(turn), is_question});
  return key;
}

std::optional<contracts::InternalCommand> capture_plan(ProviderMapper& mapper, const Json& input) {
  std::optional<std::string> plan = get_trimmed_str(input, "plan");
  // Yields nothing when the plan is missing, not a string or blank after trimming, or when no turn
  // is open, because the plan's id and turn both come from the open turn.
  if (!plan || !mapper.open_turn) return std::nullopt;
  const contracts::TurnId& turn = mapper.open_turn->turn_id;
  // Read once so that the three timestamps below are identical.
  const std::string now = core::now_iso();
  contracts::ThreadProposedPlanUpsertCommand command;
  command.command_id = new_provider_command_id(mapper, "proposed-plan-upsert");
  command.thread_id = mapper.thread_id;
  // The id depends only on thread and turn, for example "plan:t1:turn:" followed by the turn id,
  // so a second plan in the same turn is upserted under the same id.
  command.proposed_plan.id = contracts::ProposedPlanId::trusted("plan:" + mapper.thread_id.str() + ":turn:" + turn.str());
  command.proposed_plan.turn_id = turn;
  command.proposed_plan.plan_markdown = std::move(*plan);
  command.proposed_plan.created_at = now;
  command.proposed_plan.updated_at = now;
  command.created_at = now;
  return command;
}

}  // namespace

claude::PermissionAllow session_allow_answer(const claude::PermissionRequest& request) {
  std::vector<Json> updates;
  if (request.permission_suggestions) {
    // Iterates by value because the request is const and the copy's destination is overwritten. A
    // suggestion aimed at "localSettings" thus becomes a session one with its other fields kept;
    // an entry that is not an object passes through unchanged.
    for (Json suggestion : *request.permission_suggestions) {
      if (suggestion.is_object()) suggestion["destination"] = "session";
      updates.push_back(std::move(suggestion));
    }
  } else {
    Json rule = Json::object();
    rule["toolName"] = request.tool_name;
    Json update = Json::object();
    update["type"] = "addRules";
    update["rules"] = Json::array({std::move(rule)});
    update["behavior"] = "allow";
    update["destination"] = "session";
    updates.push_back(std::move(update));
  }
  // The empty first field means the tool input is not replaced.
  return claude::PermissionAllow{std::nullopt, std::move(updates), request.tool_use_id};
}

MappingOutput map_permission_request(ProviderMapper& mapper, const std::string& cli_request_id,
                                     const claude::PermissionRequest& request) {
  MappingOutput out;
  // Plans and questions are handled ahead of the full-access check; otherwise that mode would
  // allow them at once and neither the plan nor the question would reach the user.
  if (request.tool_name == "ExitPlanMode") {
    if (auto plan = capture_plan(mapper, request.input)) out.commands.push_back(std::move(*plan));
    // Set, and the denial sent, even when no plan could be captured, so the CLI gets an answer in
    // every case.
    mapper.agent_plan_mode = true;
    out.answer.emplace(cli_request_id, claude::PermissionDeny{std::string(kPlanCapturedMessage), std::nullopt});
    return out;
  }
  if (request.tool_name == "AskUserQuestion") {
    // No answer is set on this path: the CLI waits until the question is resolved or withdrawn.
    std::string key = add_pending(mapper, cli_request_id, request, true);
    const Json* questions = support::find_member(request.input, "questions");
    Json payload = Json::object();
    payload["requestId"] = std::move(key);
    // Without a "questions" member the activity still goes out, with an empty array.
    payload["questions"] = questions ? map_claude_question(*questions) : Json::array();
    out.commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Info,
                                           "user-input.requested", "User input requested", std::move(payload)));
    return out;
  }
  // Full access is the one mode that skips the user; every other mode falls through to an approval
  // request. Nothing is added to the pending table here, so there is nothing to resolve later.
  if (mapper.runtime_mode == contracts::RuntimeMode::FullAccess) {
    out.answer.emplace(cli_request_id, session_allow_answer(request));
    return out;
  }
  std::string key = add_pending(mapper, cli_request_id, request, false);
  const RequestClass kind = classify_request(request.tool_name);
  Json payload = Json::object();
  payload["requestId"] = std::move(key);
  payload["requestType"] = kind.request_type;
  payload["detail"] = summarize_tool_input(request.tool_name, request.input);
  payload["toolName"] = request.tool_name;
  payload["toolUseId"] = request.tool_use_id;
  if (kind.request_kind) payload["requestKind"] = *kind.request_kind;
  if (request.decision_reason) payload["decisionReason"] = *request.decision_reason;
  out.commands.push_back(append_activity(mapper, new_event_id(), OrchestrationThreadActivityTone::Approval,
                                         "approval.requested", std::string(kind.summary), std::move(payload)));
  return out;
}

namespace {

// A withdrawn question is logged as answered with an empty object, an approval as decided with
// "cancel", so each kind closes with its own activity type.
contracts::InternalCommand withdrawn(ProviderMapper& mapper, const std::string& key, const PendingRequest& pending) {
  if (pending.is_question) return user_input_resolved(mapper, key, Json::object(), "User input cancelled");
  return approval_resolved(mapper, key, pending.request.tool_name, "cancel");
}

}  // namespace

Commands map_request_cancelled(ProviderMapper& mapper, std::string_view cli_request_id) {
  // A linear search, because the table is keyed by our UUID and the CLI knows only its own id.
  auto found = std::find_if(mapper.pending_requests.begin(), mapper.pending_requests.end(),
                            [&](const auto& entry) { return entry.second.cli_request_id == cli_request_id; });
  if (found == mapper.pending_requests.end()) return {};
  // Key and entry are taken out before the erase, which destroys both, and are still needed for
  // the resolution.
  const std::string key = found->first;
  PendingRequest pending = std::move(found->second);
  mapper.pending_requests.erase(found);
  Commands out;
  out.push_back(withdrawn(mapper, key, pending));
  return out;
}

Commands drop_pending_requests(ProviderMapper& mapper) {
  // Moving the entries into an ordered map gives the output a stable order by key. The table is
  // cleared next, which also discards the moved-from values.
  const std::map<std::string, PendingRequest> pending(std::make_move_iterator(mapper.pending_requests.begin()),
                                                      std::make_move_iterator(mapper.pending_requests.end()));
  mapper.pending_requests.clear();
  Commands out;
  for (const auto& [key, request] : pending) out.push_back(withdrawn(mapper, key, request));
  return out;
}

std::optional<PermissionResolution> map_permission_resolved(ProviderMapper& mapper, std::string_view request_id,
                                                            contracts::ProviderApprovalDecision decision) {
  // Matches approvals and questions alike, so a question can be closed by a decision too.
  auto found = mapper.pending_requests.find(std::string(request_id));
  if (found == mapper.pending_requests.end()) return std::nullopt;
  PendingRequest pending = std::move(found->second);
  mapper.pending_requests.erase(found);
  auto command = approval_resolved(mapper, request_id, pending.request.tool_name, contracts::to_string(decision));
  return PermissionResolution{std::move(pending), std::move(command)};
}

std::optional<UserInputResolution> map_user_input_resolved(ProviderMapper& mapper, std::string_view request_id,
                                                           const Json& answers) {
  auto found = mapper.pending_requests.find(std::string(request_id));
  // An approval is turned away before anything is removed, so it stays pending and can still be
  // decided.
  if (found == mapper.pending_requests.end() || !found->second.is_question) return std::nullopt;
  PendingRequest pending = std::move(found->second);
  mapper.pending_requests.erase(found);
  Json updated = Json::object();
  const Json& input = pending.request.input;
  auto questions = input.is_object() ? input.find("questions") : input.end();
  // The questions are returned exactly as the CLI sent them, not in the mapped form shown to the
  // user; an input that is not an object or has no such member gives an empty array.
  updated["questions"] = input.is_object() && questions != input.end() ? *questions : Json::array();
  updated["answers"] = answers;
  // Uses `request_id` and `answers`, not the stored entry, so moving the entry into the result
  // afterwards is fine.
  auto command = user_input_resolved(mapper, request_id, answers, "User input submitted");
  return UserInputResolution{std::move(pending), std::move(updated), std::move(command)};
}

}  // namespace kavri::provider::mapping
