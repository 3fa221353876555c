#include "kavri/contracts/commands/command_value.hpp"

#include <type_traits>

#include "kavri/contracts/commands/internal/record_values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

using support::Json;
using internal::value_of;

namespace {

// Members of an object are kept in key order by the value itself, so the order of these calls only
// mirrors the command's field order for the reader.
template <class Id>
void put_id(Json& out, const char* key, const Id& id) {
  out[key] = id.str();
}
template <class Id>
void put_id_if(Json& out, const char* key, const std::optional<Id>& id) {
  if (id) out[key] = id->str();
}
template <class T>
void put_record_tristate(Json& out, const char* key, const support::Tristate<T>& value) {
  if (value.is_absent()) return;
  out[key] = value.is_set() ? value_of(value.value()) : Json(nullptr);
}
void put_string_tristate(Json& out, const char* key, const support::Tristate<std::string>& value) {
  support::set_tristate(out, key, value);
}
template <class T>
Json list_value(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(value_of(item));
  return out;
}

void put_members(Json& out, const ProjectCreateCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "projectId", c.project_id);
  out["title"] = c.title;
  out["workspaceRoot"] = c.workspace_root;
  support::set_if(out, "createWorkspaceRootIfMissing", c.create_workspace_root_if_missing);
  put_record_tristate(out, "defaultModelSelection", c.default_model_selection);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ProjectMetaUpdateCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "projectId", c.project_id);
  support::set_if(out, "title", c.title);
  support::set_if(out, "workspaceRoot", c.workspace_root);
  put_record_tristate(out, "defaultModelSelection", c.default_model_selection);
  if (c.scripts) out["scripts"] = value_of(*c.scripts);
}

void put_members(Json& out, const ProjectDeleteCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "projectId", c.project_id);
  support::set_if(out, "force", c.force);
}

void put_members(Json& out, const ThreadCreateCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "projectId", c.project_id);
  out["title"] = c.title;
  out["modelSelection"] = value_of(c.model_selection);
  out["runtimeMode"] = to_string(c.runtime_mode);
  out["interactionMode"] = to_string(c.interaction_mode);
  support::set_or_null(out, "branch", c.branch);
  support::set_or_null(out, "worktreePath", c.worktree_path);
  out["createdAt"] = c.created_at;
  if (c.origin) out["origin"] = value_of(*c.origin);
}

template <class Tag>
void put_members(Json& out, const ThreadOnlyCommand<Tag>& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
}

template <class Tag>
void put_members(Json& out, const ThreadUserReasonCommand<Tag>& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["reason"] = to_string(c.reason);
}

void put_members(Json& out, const ThreadSnoozeCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["snoozedUntil"] = c.snoozed_until;
}

void put_members(Json& out, const ThreadPinCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  support::set_if(out, "orderKey", c.order_key);
}

void put_members(Json& out, const ThreadPinReorderCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["orderKey"] = c.order_key;
}

void put_members(Json& out, const ThreadMetaUpdateCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  support::set_if(out, "title", c.title);
  support::set_if(out, "regenerateTitle", c.regenerate_title);
  if (c.model_selection) out["modelSelection"] = value_of(*c.model_selection);
  put_string_tristate(out, "branch", c.branch);
  put_string_tristate(out, "expectedBranch", c.expected_branch);
  put_string_tristate(out, "worktreePath", c.worktree_path);
}

void put_members(Json& out, const ThreadRuntimeModeSetCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["runtimeMode"] = to_string(c.runtime_mode);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadInteractionModeSetCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["interactionMode"] = to_string(c.interaction_mode);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadQlixAccountSetCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["account"] = c.account ? value_of(*c.account) : Json(nullptr);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ClientThreadTurnStartCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["message"] = value_of(c.message);
  if (c.model_selection) out["modelSelection"] = value_of(*c.model_selection);
  support::set_if(out, "titleSeed", c.title_seed);
  out["runtimeMode"] = to_string(c.runtime_mode);
  out["interactionMode"] = to_string(c.interaction_mode);
  if (c.bootstrap) out["bootstrap"] = value_of(*c.bootstrap);
  if (c.source_proposed_plan) out["sourceProposedPlan"] = value_of(*c.source_proposed_plan);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadTurnInterruptCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id_if(out, "turnId", c.turn_id);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadAgentControlCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "taskId", c.task_id);
  out["action"] = to_string(c.action);
  support::set_if(out, "toolUseId", c.tool_use_id);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadMcpControlCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["serverName"] = c.server_name;
  out["action"] = to_string(c.action);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadApprovalRespondCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "requestId", c.request_id);
  out["decision"] = to_string(c.decision);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadUserInputRespondCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "requestId", c.request_id);
  out["answers"] = json_of(c.answers);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadCheckpointRevertCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["turnCount"] = c.turn_count;
  out["createdAt"] = c.created_at;
}

template <class Tag>
void put_members(Json& out, const ThreadSessionCommand<Tag>& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadHistoryImportCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "projectId", c.project_id);
  out["title"] = c.title;
  out["modelSelection"] = value_of(c.model_selection);
  out["runtimeMode"] = to_string(c.runtime_mode);
  out["interactionMode"] = to_string(c.interaction_mode);
  support::set_or_null(out, "branch", c.branch);
  support::set_or_null(out, "worktreePath", c.worktree_path);
  out["messages"] = list_value(c.messages);
  out["session"] = value_of(c.session);
  out["createdAt"] = c.created_at;
  out["updatedAt"] = c.updated_at;
}

void put_members(Json& out, const ThreadSessionSetCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["session"] = value_of(c.session);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadMessageAssistantDeltaCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "messageId", c.message_id);
  out["delta"] = c.delta;
  put_id_if(out, "turnId", c.turn_id);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadMessageAssistantCompleteCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "messageId", c.message_id);
  put_id_if(out, "turnId", c.turn_id);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadProposedPlanUpsertCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["proposedPlan"] = value_of(c.proposed_plan);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadTurnDiffCompleteCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "turnId", c.turn_id);
  out["completedAt"] = c.completed_at;
  put_id(out, "checkpointRef", c.checkpoint_ref);
  out["status"] = to_string(c.status);
  out["files"] = value_of(c.files);
  put_id_if(out, "assistantMessageId", c.assistant_message_id);
  out["checkpointTurnCount"] = c.checkpoint_turn_count;
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadActivityAppendCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["activity"] = value_of(c.activity);
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadRevertCompleteCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  out["turnCount"] = c.turn_count;
  out["createdAt"] = c.created_at;
}

void put_members(Json& out, const ThreadTitleRegenerationCompleteCommand& c) {
  put_id(out, "commandId", c.command_id);
  put_id(out, "threadId", c.thread_id);
  put_id(out, "requestId", c.request_id);
  support::set_if(out, "title", c.title);
}

template <class Variant>
support::Result<Json> encode(const Variant& command) {
  return std::visit(
      [](const auto& c) -> support::Result<Json> {
        Json out = Json::object();
        out["type"] = std::decay_t<decltype(c)>::kType;
        put_members(out, c);
        return out;
      },
      command);
}

}  // namespace

support::Result<Json> command_to_json_value(const OrchestrationCommand& command) { return encode(command); }
support::Result<Json> command_to_json_value(const ClientCommand& command) { return encode(command); }
support::Result<Json> command_to_json_value(const InternalCommand& command) { return encode(command); }

std::string command_type_name_of_value(const support::Result<Json>& value) {
  if (!value || !value->is_object()) return "unknown";
  auto it = value->find("type");
  if (it == value->end() || !it->is_string()) return "unknown";
  return it->get<std::string>();
}

}  // namespace kavri::contracts
