#include <utility>
#include <variant>

#include "kavri/contracts/encode/put.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

using namespace encode_detail;

namespace {

Json encode_option_value(const ProviderOptionSelection& option) {
  Json object = Json::object();
  put_str(object, "id", option.id);
  std::visit([&](const auto& v) { put(object, "value", Json(v)); }, option.value);
  return object;
}

Json encode_script_value(const ProjectScript& script) {
  Json object = Json::object();
  put_str(object, "id", script.id);
  put_str(object, "name", script.name);
  put_str(object, "command", script.command);
  put_enum(object, "icon", script.icon);
  put_bool(object, "runOnWorktreeCreate", script.run_on_worktree_create);
  put_str_if(object, "previewUrl", script.preview_url);
  if (script.auto_open_preview) put_bool(object, "autoOpenPreview", *script.auto_open_preview);
  return object;
}

Json encode_checkpoint_value(const OrchestrationCheckpointSummary& checkpoint) {
  Json object = Json::object();
  put_str(object, "turnId", checkpoint.turn_id);
  put_u64(object, "checkpointTurnCount", checkpoint.checkpoint_turn_count);
  put_str(object, "checkpointRef", checkpoint.checkpoint_ref);
  put_enum(object, "status", checkpoint.status);
  encode_checkpoint_files_field(object, checkpoint.files);
  put_str_or_null(object, "assistantMessageId", checkpoint.assistant_message_id);
  put_str(object, "completedAt", checkpoint.completed_at);
  return object;
}

Json encode_agent_value(const OrchestrationThreadShellAgent& agent) {
  Json object = Json::object();
  put_str(object, "taskId", agent.task_id);
  put_str(object, "title", agent.title);
  put_str_or_null(object, "role", agent.role);
  put_str_or_null(object, "model", agent.model);
  put_enum(object, "kind", agent.kind);
  put_str(object, "status", agent.status);
  put_str_or_null(object, "parentAgentId", agent.parent_agent_id);
  put_str(object, "startedAt", agent.started_at);
  put_str_or_null(object, "endedAt", agent.ended_at);
  put_str_if(object, "effort", agent.effort);
  if (agent.usage) {
    Json usage = Json::object();
    if (agent.usage->total_tokens) put_u64(usage, "totalTokens", *agent.usage->total_tokens);
    if (agent.usage->tool_uses) put_u64(usage, "toolUses", *agent.usage->tool_uses);
    if (agent.usage->duration_ms) put_u64(usage, "durationMs", *agent.usage->duration_ms);
    put(object, "usage", std::move(usage));
  }
  return object;
}

Json encode_plan_progress_value(const OrchestrationPlanProgress& progress) {
  Json object = Json::object();
  put_str(object, "step", progress.step);
  put_u64(object, "completedSteps", progress.completed_steps);
  put_u64(object, "totalSteps", progress.total_steps);
  return object;
}

Json encode_working_phase_value(const OrchestrationWorkingPhase& phase) {
  Json object = Json::object();
  put_str(object, "phase", phase.phase);
  put_str(object, "label", phase.label);
  put_str_or_null(object, "detail", phase.detail);
  put_str(object, "since", phase.since);
  return object;
}

template <class T, class Encode>
Json array_of(const std::vector<T>& items, Encode encode) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(items.size());
  for (const auto& item : items) array.push_back(encode(item));
  return array;
}

}  // namespace

Json encode_repository_identity_value(const RepositoryIdentity& identity) {
  Json object = Json::object();
  put_str(object, "canonicalKey", identity.canonical_key);
  Json locator = Json::object();
  put_str(locator, "source", std::string_view("git-remote"));
  put_str(locator, "remoteName", identity.locator.remote_name);
  put_str(locator, "remoteUrl", identity.locator.remote_url);
  put(object, "locator", std::move(locator));
  put_str_if(object, "rootPath", identity.root_path);
  put_str_if(object, "displayName", identity.display_name);
  put_str_if(object, "provider", identity.provider);
  put_str_if(object, "owner", identity.owner);
  put_str_if(object, "name", identity.name);
  return object;
}

Json server_encode_model_selection_value(const ModelSelection& selection) {
  Json object = Json::object();
  put_str(object, "instanceId", selection.instance_id);
  put_str(object, "model", selection.model);
  if (selection.options) put(object, "options", array_of(*selection.options, encode_option_value));
  return object;
}

Json encode_project_scripts_value(const std::vector<ProjectScript>& scripts) {
  return array_of(scripts, encode_script_value);
}

Json encode_session_value(const OrchestrationSession& session) {
  return value_tree(session);
}

Json encode_proposed_plan_value(const OrchestrationProposedPlan& plan) {
  return value_tree(plan);
}

Json encode_thread_activity_value(const OrchestrationThreadActivity& activity) {
  return value_tree(activity);
}

Json encode_attachments_value(const std::vector<ChatAttachment>& attachments) {
  return array_of(attachments, [](const ChatAttachment& a) {
    Json object = Json::object();
    put_str(object, "type", std::string_view("image"));
    put_str(object, "id", a.id);
    put_str(object, "name", a.name);
    put_str(object, "mimeType", a.mime_type);
    put_u64(object, "sizeBytes", a.size_bytes);
    return object;
  });
}

Json encode_message_value(const OrchestrationMessage& message) {
  Json object = Json::object();
  put_str(object, "id", message.id);
  put_enum(object, "role", message.role);
  put_str(object, "text", message.text);
  if (message.attachments) put(object, "attachments", encode_attachments_value(*message.attachments));
  put_str_or_null(object, "turnId", message.turn_id);
  put_bool(object, "streaming", message.streaming);
  put_str(object, "createdAt", message.created_at);
  put_str(object, "updatedAt", message.updated_at);
  return object;
}

Json encode_latest_turn_value(const OrchestrationLatestTurn& turn) {
  Json object = Json::object();
  put_str(object, "turnId", turn.turn_id);
  put_enum(object, "state", turn.state);
  put_str(object, "requestedAt", turn.requested_at);
  put_str_or_null(object, "startedAt", turn.started_at);
  put_str_or_null(object, "completedAt", turn.completed_at);
  put_str_or_null(object, "assistantMessageId", turn.assistant_message_id);
  if (turn.source_proposed_plan) {
    Json source = Json::object();
    put_str(source, "threadId", turn.source_proposed_plan->thread_id);
    put_str(source, "planId", turn.source_proposed_plan->plan_id);
    put(object, "sourceProposedPlan", std::move(source));
  }
  return object;
}

void encode_repository_identity_field(Json& object, const support::Tristate<RepositoryIdentity>& identity) {
  if (identity.is_null()) put(object, "repositoryIdentity", Json(nullptr));
  else if (identity.is_set()) put(object, "repositoryIdentity", encode_repository_identity_value(identity.value()));
}

void encode_checkpoints_field(Json& object, const std::vector<OrchestrationCheckpointSummary>& checkpoints) {
  put(object, "checkpoints", array_of(checkpoints, encode_checkpoint_value));
}

void encode_checkpoint_files_field(Json& object, const std::vector<OrchestrationCheckpointFile>& files) {
  put(object, "files", value_tree(files));
}

void encode_title_regeneration_field(Json& object, const support::Tristate<ThreadTitleRegeneration>& regeneration) {
  if (regeneration.is_null()) put(object, "titleRegeneration", Json(nullptr));
  else if (regeneration.is_set()) put(object, "titleRegeneration", value_tree(regeneration.value()));
}

void encode_origin_field(Json& object, const std::optional<ThreadOrigin>& origin) {
  if (origin) put(object, "origin", value_tree(*origin));
}

void encode_qlix_account_field(Json& object, std::string_view key, const std::optional<QlixThreadAccount>& account,
                               EmptyAccount when_empty) {
  if (account) put(object, key, value_tree(*account));
  else if (when_empty == EmptyAccount::Null) put(object, key, Json(nullptr));
}

void encode_thread_base_fields(const OrchestrationThreadBase& thread, Json& object) {
  put_str(object, "id", thread.id);
  put_str(object, "projectId", thread.project_id);
  put_str(object, "title", thread.title);
  put(object, "modelSelection", server_encode_model_selection_value(thread.model_selection));
  put_enum(object, "runtimeMode", thread.runtime_mode);
  put_enum(object, "interactionMode", thread.interaction_mode);
  put_str_or_null(object, "branch", thread.branch);
  put_str_or_null(object, "worktreePath", thread.worktree_path);
  put(object, "latestTurn", thread.latest_turn ? encode_latest_turn_value(*thread.latest_turn) : Json(nullptr));
  put_str(object, "createdAt", thread.created_at);
  put_str(object, "updatedAt", thread.updated_at);
  put_str_or_null(object, "archivedAt", thread.archived_at);
  put(object, "settledOverride",
      thread.settled_override ? str(to_string(*thread.settled_override)) : Json(nullptr));
  encode_qlix_account_field(object, "qlixAccount", thread.qlix_account, EmptyAccount::Omit);
  encode_origin_field(object, thread.origin);
  put_str_or_null(object, "settledAt", thread.settled_at);
  put_str_tristate(object, "snoozedUntil", thread.snoozed_until);
  put_str_tristate(object, "snoozedAt", thread.snoozed_at);
  put_str_tristate(object, "pinnedAt", thread.pinned_at);
  put_str_tristate(object, "pinOrderKey", thread.pin_order_key);
  encode_title_regeneration_field(object, thread.title_regeneration);
  put(object, "session", thread.session ? encode_session_value(*thread.session) : Json(nullptr));
}

Json encode_project_shell_value(const OrchestrationProjectShell& project) {
  Json object = Json::object();
  put_str(object, "id", project.id);
  put_str(object, "title", project.title);
  put_str(object, "workspaceRoot", project.workspace_root);
  encode_repository_identity_field(object, project.repository_identity);
  put(object, "defaultModelSelection", project.default_model_selection
                                           ? server_encode_model_selection_value(*project.default_model_selection)
                                           : Json(nullptr));
  put(object, "scripts", encode_project_scripts_value(project.scripts));
  put_str(object, "createdAt", project.created_at);
  put_str(object, "updatedAt", project.updated_at);
  return object;
}

Json encode_thread_shell_value(const OrchestrationThreadShell& thread) {
  Json object = Json::object();
  encode_thread_base_fields(thread, object);
  put_str_or_null(object, "latestUserMessageAt", thread.latest_user_message_at);
  put_bool(object, "hasPendingApprovals", thread.has_pending_approvals);
  put_bool(object, "hasPendingUserInput", thread.has_pending_user_input);
  put_bool(object, "hasActionableProposedPlan", thread.has_actionable_proposed_plan);
  if (thread.background_liveness.is_null()) put(object, "backgroundLiveness", Json(nullptr));
  else if (thread.background_liveness.is_set()) put_enum(object, "backgroundLiveness", thread.background_liveness.value());
  if (thread.plan_progress.is_null()) put(object, "planProgress", Json(nullptr));
  else if (thread.plan_progress.is_set()) put(object, "planProgress", encode_plan_progress_value(thread.plan_progress.value()));
  if (thread.working_phase) put(object, "workingPhase", encode_working_phase_value(*thread.working_phase));
  if (thread.agents) put(object, "agents", array_of(*thread.agents, encode_agent_value));
  return object;
}

Json encode_thread_value(const OrchestrationThread& thread) {
  Json object = Json::object();
  encode_thread_base_fields(thread, object);
  put_str_or_null(object, "deletedAt", thread.deleted_at);
  put(object, "messages", array_of(thread.messages, encode_message_value));
  put(object, "proposedPlans", array_of(thread.proposed_plans, encode_proposed_plan_value));
  put(object, "activities", array_of(thread.activities, encode_thread_activity_value));
  encode_checkpoints_field(object, thread.checkpoints);
  return object;
}

Json encode_shell_snapshot_value(const OrchestrationShellSnapshot& snapshot) {
  Json object = Json::object();
  put_u64(object, "snapshotSequence", snapshot.snapshot_sequence);
  put(object, "projects", array_of(snapshot.projects, encode_project_shell_value));
  put(object, "threads", array_of(snapshot.threads, encode_thread_shell_value));
  put_str(object, "updatedAt", snapshot.updated_at);
  return object;
}

Json into_shell_snapshot_value(OrchestrationShellSnapshot&& snapshot) {
  OrchestrationShellSnapshot consumed = std::move(snapshot);
  return encode_shell_snapshot_value(consumed);
}

Json encode_thread_detail_snapshot_value(const OrchestrationThreadDetailSnapshot& snapshot) {
  Json object = Json::object();
  put_u64(object, "snapshotSequence", snapshot.snapshot_sequence);
  put(object, "thread", encode_thread_value(snapshot.thread));
  if (snapshot.page) {
    Json page = Json::object();
    put_str_or_null(page, "beforeCursor", snapshot.page->before_cursor);
    put_bool(page, "hasMore", snapshot.page->has_more);
    put_u64(page, "snapshotSequence", snapshot.page->snapshot_sequence);
    if (snapshot.page->thread_sequence) put_u64(page, "threadSequence", *snapshot.page->thread_sequence);
    put(object, "page", std::move(page));
  }
  return object;
}

Json encode_str_list_value(const std::vector<std::string>& items) {
  return array_of(items, [](const std::string& s) { return Json(s); });
}

Json encode_optional_string_value(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json encode_optional_str_value(std::optional<std::string_view> value) {
  return value ? Json(std::string(*value)) : Json(nullptr);
}

Json encode_diff_stat_value(const std::optional<DiffStat>& stat) {
  if (!stat) return Json(nullptr);
  Json object = Json::object();
  if (stat->lines) put_u64(object, "lines", *stat->lines);
  if (stat->added) put_u64(object, "added", *stat->added);
  if (stat->removed) put_u64(object, "removed", *stat->removed);
  return object;
}

Json encode_record_list_value(const std::set<std::string>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(Json(item));
  return array;
}

}  // namespace kavri::contracts
