#include "kavri/contracts/commands/internal/record_values.hpp"

#include <variant>

#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts::internal {

using support::Json;

namespace {

template <class T>
Json list_value(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(value_of(item));
  return out;
}

}  // namespace

Json value_of(const ModelSelection& selection) {
  Json out = Json::object();
  out["instanceId"] = selection.instance_id.str();
  out["model"] = selection.model;
  if (selection.options) {
    Json options = Json::array();
    for (const auto& option : *selection.options) {
      Json entry = Json::object();
      entry["id"] = option.id;
      std::visit([&](const auto& v) { entry["value"] = v; }, option.value);
      options.push_back(std::move(entry));
    }
    out["options"] = std::move(options);
  }
  return out;
}

Json value_of(const ProjectScript& script) {
  Json out = Json::object();
  out["id"] = script.id;
  out["name"] = script.name;
  out["command"] = script.command;
  out["icon"] = to_string(script.icon);
  out["runOnWorktreeCreate"] = script.run_on_worktree_create;
  support::set_if(out, "previewUrl", script.preview_url);
  support::set_if(out, "autoOpenPreview", script.auto_open_preview);
  return out;
}

Json value_of(const ThreadOrigin& origin) {
  Json out = Json::object();
  out["kind"] = origin.kind;
  support::set_if(out, "label", origin.label);
  support::set_if(out, "clientMessageId", origin.client_message_id);
  return out;
}

Json value_of(const QlixThreadAccount& account) {
  Json out = Json::object();
  out["accountId"] = account.account_id;
  support::set_if(out, "label", account.label);
  return out;
}

Json value_of(const SourceProposedPlanReference& reference) {
  Json out = Json::object();
  out["threadId"] = reference.thread_id.str();
  out["planId"] = reference.plan_id.str();
  return out;
}

namespace {

template <class Id>
Json id_or_null(const std::optional<Id>& id) {
  return id ? Json(id->str()) : Json(nullptr);
}

}  // namespace

Json value_of(const OrchestrationSession& session) {
  Json out = Json::object();
  out["threadId"] = session.thread_id.str();
  out["status"] = to_string(session.status);
  support::set_or_null(out, "providerName", session.provider_name);
  if (session.provider_instance_id) out["providerInstanceId"] = session.provider_instance_id->str();
  out["runtimeMode"] = to_string(session.runtime_mode);
  out["activeTurnId"] = id_or_null(session.active_turn_id);
  support::set_or_null(out, "lastError", session.last_error);
  out["updatedAt"] = session.updated_at;
  return out;
}

Json value_of(const OrchestrationProposedPlan& plan) {
  Json out = Json::object();
  out["id"] = plan.id.str();
  out["turnId"] = id_or_null(plan.turn_id);
  out["planMarkdown"] = plan.plan_markdown;
  support::set_or_null(out, "implementedAt", plan.implemented_at);
  out["implementationThreadId"] = id_or_null(plan.implementation_thread_id);
  out["createdAt"] = plan.created_at;
  out["updatedAt"] = plan.updated_at;
  return out;
}

Json value_of(const OrchestrationCheckpointFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["kind"] = file.kind;
  out["additions"] = file.additions;
  out["deletions"] = file.deletions;
  return out;
}

Json value_of(const OrchestrationThreadActivity& activity) {
  Json out = Json::object();
  out["id"] = activity.id.str();
  out["tone"] = to_string(activity.tone);
  out["kind"] = activity.kind;
  out["summary"] = activity.summary;
  out["payload"] = json_of(activity.payload);
  out["turnId"] = id_or_null(activity.turn_id);
  support::set_if(out, "sequence", activity.sequence);
  out["createdAt"] = activity.created_at;
  return out;
}

Json value_of(const UploadChatAttachment& attachment) {
  Json out = Json::object();
  out["type"] = "image";
  out["name"] = attachment.name;
  out["mimeType"] = attachment.mime_type;
  out["sizeBytes"] = attachment.size_bytes;
  out["dataUrl"] = attachment.data_url;
  support::set_if(out, "id", attachment.id);
  return out;
}

Json value_of(const TurnStartMessage& message) {
  Json out = Json::object();
  out["messageId"] = message.message_id.str();
  out["role"] = "user";
  out["text"] = message.text;
  out["attachments"] = list_value(message.attachments);
  return out;
}

Json value_of(const BootstrapCreateThread& create) {
  Json out = Json::object();
  out["projectId"] = create.project_id.str();
  out["title"] = create.title;
  out["modelSelection"] = value_of(create.model_selection);
  out["runtimeMode"] = to_string(create.runtime_mode);
  out["interactionMode"] = to_string(create.interaction_mode);
  support::set_or_null(out, "branch", create.branch);
  support::set_or_null(out, "worktreePath", create.worktree_path);
  out["createdAt"] = create.created_at;
  if (create.origin) out["origin"] = value_of(*create.origin);
  return out;
}

Json value_of(const BootstrapPrepareWorktree& prepare) {
  Json out = Json::object();
  out["projectCwd"] = prepare.project_cwd;
  out["baseBranch"] = prepare.base_branch;
  support::set_if(out, "branch", prepare.branch);
  support::set_if(out, "startFromOrigin", prepare.start_from_origin);
  return out;
}

Json value_of(const TurnStartBootstrap& bootstrap) {
  Json out = Json::object();
  if (bootstrap.create_thread) out["createThread"] = value_of(*bootstrap.create_thread);
  if (bootstrap.prepare_worktree) out["prepareWorktree"] = value_of(*bootstrap.prepare_worktree);
  support::set_if(out, "runSetupScript", bootstrap.run_setup_script);
  return out;
}

Json value_of(const ThreadHistoryImportMessage& message) {
  Json out = Json::object();
  out["messageId"] = message.message_id.str();
  out["role"] = to_string(message.role);
  out["text"] = message.text;
  out["createdAt"] = message.created_at;
  return out;
}

}  // namespace kavri::contracts::internal
