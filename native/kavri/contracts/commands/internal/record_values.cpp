/*
 * Builds the JSON values of command records through one overload set, so that a record holding
 * other records calls value_of again for its parts: a bootstrap reaches its thread to create, and
 * that reaches a model selection and an origin. Records with an encoder elsewhere are passed on to
 * it, and the rest are built here key by key. No state is kept between calls, and the source
 * records are left unchanged.
 */
#include "kavri/contracts/commands/internal/record_values.hpp"

#include <variant>

#include "kavri/contracts/encode/values.hpp"

namespace kavri::contracts::internal {

using support::Json;

namespace {

// Starts from an explicit array, so an empty vector gives [] and not the null of a default-made
// value.
template <class T>
Json list_value(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(value_of(item));
  return out;
}

}  // namespace

// Records the read model shares are written by the read-model encoders.
Json value_of(const ModelSelection& selection) { return server_encode_model_selection_value(selection); }

Json value_of(const std::vector<ProjectScript>& scripts) { return encode_project_scripts_value(scripts); }

// The origin encoder writes a member into an object instead of returning a value, so a short-lived
// holder receives it. The key read back must be the one the encoder writes.
Json value_of(const ThreadOrigin& origin) {
  Json holder = Json::object();
  encode_origin_field(holder, origin);
  return std::move(holder["origin"]);
}

Json value_of(const QlixThreadAccount& account) {
  Json holder = Json::object();
  encode_qlix_account_field(holder, "account", account, EmptyAccount::Omit);
  return std::move(holder["account"]);
}

// Identifiers go out as their plain text through str().
Json value_of(const SourceProposedPlanReference& reference) {
  Json out = Json::object();
  out["threadId"] = reference.thread_id.str();
  out["planId"] = reference.plan_id.str();
  return out;
}

Json value_of(const OrchestrationSession& session) { return encode_session_value(session); }
Json value_of(const OrchestrationProposedPlan& plan) { return encode_proposed_plan_value(plan); }
Json value_of(const OrchestrationThreadActivity& activity) { return encode_thread_activity_value(activity); }

Json value_of(const std::vector<OrchestrationCheckpointFile>& files) {
  Json holder = Json::object();
  encode_checkpoint_files_field(holder, files);
  return std::move(holder["files"]);
}

// The tag is written by name, although check_upload_tag also takes index 0 on the way in.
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

// The record has no role of its own, so the constant "user" is written. Attachments appear even
// when empty, since kMessageFields requires that key.
Json value_of(const TurnStartMessage& message) {
  Json out = Json::object();
  out["messageId"] = message.message_id.str();
  out["role"] = "user";
  out["text"] = message.text;
  out["attachments"] = list_value(message.attachments);
  return out;
}

// A missing branch or worktree path is written as null, while a missing origin leaves no key. This
// mirrors kOptional and kTrailing in kCreateThreadFields.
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

// Here a missing branch leaves no key, unlike the null written for a thread to create.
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
