/*
 * Turns a JSON-RPC request into one activity command and an entry in the mapper's
 * pending_server_requests, then turns the user's answer into a reply and a closing activity. The
 * map entry links the two halves: it is keyed by a fresh UUID and holds the method and the
 * app-server's own id. Both resolvers take the entry out before building the reply, so a request
 * is answered at most once. Dropping empties the whole map and yields closing activities but no
 * replies.
 */
#include "kavri/provider/mapping/codex_requests.hpp"

#include <array>

#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/codex_items.hpp"
#include "kavri/provider/mapping/question_records.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider::mapping {
namespace {

using Tone = contracts::OrchestrationThreadActivityTone;

// Compared both when a request arrives and when it is dropped, so a question is opened and closed
// under the same activity family.
constexpr std::string_view kUserInputMethod = "item/tool/requestUserInput";

// Views only: table rows point at literals, while the fallback row points into the caller's method
// string and must not outlive it.
struct RequestKind {
  std::string_view method;
  std::string_view request_type;
  std::string_view request_kind;
  std::string_view summary;
  std::string_view tool_name;
};

// Matched by exact method name. Two methods may share one kind, so both command forms give equal
// activities. A seventh row needs the array size raised too, or it does not compile.
constexpr std::array<RequestKind, 6> kApprovalMethods{{
    {"item/commandExecution/requestApproval", "command_execution_approval", "command", "Command approval requested",
     "Bash"},
    {"execCommandApproval", "command_execution_approval", "command", "Command approval requested", "Bash"},
    {"item/fileChange/requestApproval", "file_change_approval", "file-change", "File-change approval requested",
     "Edit"},
    {"applyPatchApproval", "file_change_approval", "file-change", "File-change approval requested", "Edit"},
    {"item/fileRead/requestApproval", "file_read_approval", "file-read", "File-read approval requested", "Read"},
    {"item/tool/call", "dynamic_tool_call", "tool", "Tool call approval requested", "Tool"},
}};

// Unlisted methods still get a row, so they can be shown and answered. "item/unheardOf" becomes
// type "unknown", kind "tool", with the method itself as tool name.
RequestKind request_kind_of(std::string_view method) {
  for (const RequestKind& kind : kApprovalMethods)
    if (kind.method == method) return kind;
  return {method, "unknown", "tool", "Approval requested", method};
}

// Picks the first usable text in the order command, reason, tool, method. A blank command string
// counts as absent: {"command":"  ","reason":" why "} gives "why".
std::string request_detail(std::string_view method, const Json& params) {
  std::string detail;
  if (!params.is_object()) {
    detail = method;
  } else if (auto command = get_trimmed_str(params, "command")) {
    // An array command wins even when it is empty, so {"command":[],"reason":"r"} gives "" and not
    // "r". Elements that aren't strings are skipped and the joined text is not trimmed.
    detail = std::move(*command);
  } else if (const Json* words = support::find_member(params, "command"); words && words->is_array()) {
    detail = join_texts(collect_json_strings(words), " ");
  } else if (auto reason = get_trimmed_str(params, "reason")) {
    detail = std::move(*reason);
  } else if (auto tool = get_trimmed_str(params, "tool")) {
    detail = std::move(*tool);
  } else {
    detail = method;
  }
  // Cuts in place to the length of the shortened text; a 450-letter reason keeps its first 400
  // letters.
  detail.resize(truncate_chars(detail, kCodexDetailChars).size());
  return detail;
}

// One question's answer as the list of texts the app-server reads.
Json answer_texts(const Json& answer) {
  // Starts as an explicit empty array, so a null answer gives [] and the question keeps its entry.
  Json texts = Json::array();
  if (answer.is_null()) return texts;
  if (answer.is_string()) {
    // Strings go in as they are, since serializing them would add quotes. Other values become
    // their JSON text: ["a",3] gives ["a","3"] and true gives ["true"].
    texts.push_back(answer);
  } else if (answer.is_array()) {
    for (const Json& element : answer) texts.push_back(element.is_string() ? element : Json(support::to_json_text(element)));
  } else {
    texts.push_back(support::to_json_text(answer));
  }
  return texts;
}

// The question flag selects the payload key, tone and activity kind together, so they can't
// disagree. The outcome goes into the payload unconverted.
contracts::InternalCommand resolution_activity(ProviderMapper& mapper, std::string_view request_id,
                                               bool question, Json outcome, std::string summary) {
  Json payload = Json::object();
  payload["requestId"] = std::string(request_id);
  payload[question ? "answers" : "decision"] = std::move(outcome);
  return append_activity(mapper, new_event_id(), question ? Tone::Info : Tone::Approval,
                         question ? "user-input.resolved" : "approval.resolved", std::move(summary),
                         std::move(payload));
}

}  // namespace

Commands map_codex_server_request(ProviderMapper& mapper, std::string_view method, const Json& id,
                                  const Json& params) {
  // The key is generated here because the app-server's id may be a number or a string; that id is
  // stored untouched for the reply.
  const std::string request_id = support::new_uuid_v4();
  mapper.pending_server_requests[request_id] = PendingCodexRequest{std::string(method), id};
  Commands commands;
  if (method == kUserInputMethod) {
    const Json* questions = params.is_object() ? support::find_member(params, "questions") : nullptr;
    Json payload = Json::object();
    payload["requestId"] = request_id;
    payload["questions"] = questions ? map_codex_question(*questions) : Json::array();
    commands.push_back(append_activity(mapper, new_event_id(), Tone::Info, "user-input.requested",
                                       "User input requested", std::move(payload)));
    return commands;
  }
  const RequestKind kind = request_kind_of(method);
  Json payload = Json::object();
  payload["requestId"] = request_id;
  payload["requestType"] = std::string(kind.request_type);
  payload["requestKind"] = std::string(kind.request_kind);
  std::string detail = request_detail(method, params);
  // A detail equal to the method means params offered nothing better. Only then are the files
  // noted for this itemId looked up, so a stated reason still wins.
  if (kind.request_kind == "file-change" && detail == method)
    if (auto item = get_trimmed_str(params, "itemId"))
      if (auto change = mapper.codex_file_changes.find(*item); change != mapper.codex_file_changes.end())
        detail = change->second;
  payload["detail"] = std::move(detail);
  payload["toolName"] = std::string(kind.tool_name);
  // The id is passed on with its JSON type, so 17 stays a number; a missing one becomes null.
  const Json* item = params.is_object() ? support::find_member(params, "itemId") : nullptr;
  payload["toolUseId"] = item ? *item : Json(nullptr);
  payload["args"] = params;
  // The key is left out when there is no reason, while args keeps the untrimmed original.
  if (auto reason = get_trimmed_str(params, "reason")) payload["decisionReason"] = std::move(*reason);
  commands.push_back(append_activity(mapper, new_event_id(), Tone::Approval, "approval.requested",
                                     std::string(kind.summary), std::move(payload)));
  return commands;
}

std::optional<CodexRequestResolution> map_codex_approval_resolved(ProviderMapper& mapper,
                                                                  std::string_view request_id,
                                                                  contracts::ProviderApprovalDecision decision) {
  auto found = mapper.pending_server_requests.find(std::string(request_id));
  if (found == mapper.pending_server_requests.end()) return std::nullopt;
  // The entry is moved out before erase destroys it.
  PendingCodexRequest request = std::move(found->second);
  mapper.pending_server_requests.erase(found);
  // The enum's value is the index into the names, so both must keep the same order.
  const std::string text(contracts::kProviderApprovalDecisionNames[static_cast<std::size_t>(decision)]);
  auto command = resolution_activity(mapper, request_id, false, text, "Approval resolved");
  return CodexRequestResolution{std::move(request), Json::object({{"decision", text}}), std::move(command)};
}

std::optional<CodexRequestResolution> map_codex_user_input_resolved(ProviderMapper& mapper,
                                                                    std::string_view request_id,
                                                                    const Json& answers) {
  auto found = mapper.pending_server_requests.find(std::string(request_id));
  if (found == mapper.pending_server_requests.end()) return std::nullopt;
  PendingCodexRequest request = std::move(found->second);
  mapper.pending_server_requests.erase(found);
  Json converted = Json::object();  // byte-ordered: ascending question ids
  // Answers that are not an object give an empty result object, and the request still counts as
  // answered.
  if (answers.is_object())
    for (const auto& [question, answer] : answers.items())
      converted[question] = Json::object({{"answers", answer_texts(answer)}});
  // The activity gets the raw answers and the reply gets the converted lists.
  auto command = resolution_activity(mapper, request_id, true, answers, "User input resolved");
  return CodexRequestResolution{std::move(request), Json::object({{"answers", std::move(converted)}}),
                                std::move(command)};
}

Commands drop_pending_codex_requests(ProviderMapper& mapper) {
  Commands commands;
  // The entries move to a local map first, so the mapper no longer holds any of them while the
  // closing activities are built. The clear that follows is needed because a moved-from map has no
  // guaranteed content.
  auto pending = std::move(mapper.pending_server_requests);
  mapper.pending_server_requests.clear();
  for (const auto& [request_id, request] : pending) {
    // The stored method decides how to close the entry, as no other field tells a question from an
    // approval.
    if (request.method == kUserInputMethod)
      commands.push_back(resolution_activity(mapper, request_id, true, Json::object(), "User input cancelled"));
    else
      commands.push_back(resolution_activity(mapper, request_id, false, "cancel", "Approval resolved"));
  }
  return commands;
}

}  // namespace kavri::provider::mapping
