#include <utility>
#include <variant>

#include "kavri/contracts/encode/put.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

using namespace encode_detail;

namespace {

Json selection_or_null(const std::optional<ModelSelection>& selection) {
  return selection ? server_encode_model_selection_value(*selection) : Json(nullptr);
}

// The payload object of each event type, keys put in the record's declared order.
struct PayloadEncoder {
  Json& o;

  void operator()(const ProjectCreated& p) const {
    put_str(o, "projectId", p.project_id);
    put_str(o, "title", p.title);
    put_str(o, "workspaceRoot", p.workspace_root);
    encode_repository_identity_field(o, p.repository_identity);
    put(o, "defaultModelSelection", selection_or_null(p.default_model_selection));
    put(o, "scripts", encode_project_scripts_value(p.scripts));
    put_str(o, "createdAt", p.created_at);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ProjectMetaUpdated& p) const {
    put_str(o, "projectId", p.project_id);
    put_str_if(o, "title", p.title);
    put_str_if(o, "workspaceRoot", p.workspace_root);
    encode_repository_identity_field(o, p.repository_identity);
    if (p.default_model_selection.is_null()) put(o, "defaultModelSelection", Json(nullptr));
    else if (p.default_model_selection.is_set())
      put(o, "defaultModelSelection", server_encode_model_selection_value(p.default_model_selection.value()));
    if (p.scripts) put(o, "scripts", encode_project_scripts_value(*p.scripts));
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ProjectDeleted& p) const {
    put_str(o, "projectId", p.project_id);
    put_str(o, "deletedAt", p.deleted_at);
  }
  void operator()(const ThreadCreated& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "projectId", p.project_id);
    put_str(o, "title", p.title);
    put(o, "modelSelection", server_encode_model_selection_value(p.model_selection));
    put_enum(o, "runtimeMode", p.runtime_mode);
    put_enum(o, "interactionMode", p.interaction_mode);
    put_str_or_null(o, "branch", p.branch);
    put_str_or_null(o, "worktreePath", p.worktree_path);
    put_str(o, "createdAt", p.created_at);
    put_str(o, "updatedAt", p.updated_at);
    encode_origin_field(o, p.origin);
  }
  void operator()(const ThreadDeleted& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "deletedAt", p.deleted_at);
  }
  void operator()(const ThreadArchived& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "archivedAt", p.archived_at);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadTouched& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadSettled& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "settledAt", p.settled_at);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadUnsettled& p) const {
    put_str(o, "threadId", p.thread_id);
    put_enum(o, "reason", p.reason);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadSnoozed& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "snoozedUntil", p.snoozed_until);
    put_str(o, "snoozedAt", p.snoozed_at);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadPinned& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "pinnedAt", p.pinned_at);
    put_str_if(o, "pinOrderKey", p.pin_order_key);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadPinReordered& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "orderKey", p.order_key);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadMetaUpdated& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str_if(o, "title", p.title);
    if (p.regenerate_title) put_bool(o, "regenerateTitle", *p.regenerate_title);
    put_str_if(o, "previousTitle", p.previous_title);
    encode_title_regeneration_field(o, p.title_regeneration);
    if (p.model_selection) put(o, "modelSelection", server_encode_model_selection_value(*p.model_selection));
    put_str_tristate(o, "branch", p.branch);
    put_str_tristate(o, "worktreePath", p.worktree_path);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadRuntimeModeSet& p) const {
    put_str(o, "threadId", p.thread_id);
    put_enum(o, "runtimeMode", p.runtime_mode);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadInteractionModeSet& p) const {
    put_str(o, "threadId", p.thread_id);
    put_enum(o, "interactionMode", p.interaction_mode);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadQlixAccountSet& p) const {
    put_str(o, "threadId", p.thread_id);
    encode_qlix_account_field(o, "account", p.account, EmptyAccount::Null);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadMessageSent& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "messageId", p.message_id);
    put_enum(o, "role", p.role);
    put_str(o, "text", p.text);
    if (p.attachments) put(o, "attachments", encode_attachments_value(*p.attachments));
    put_str_or_null(o, "turnId", p.turn_id);
    put_bool(o, "streaming", p.streaming);
    put_str(o, "createdAt", p.created_at);
    put_str(o, "updatedAt", p.updated_at);
  }
  void operator()(const ThreadTurnStartRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "messageId", p.message_id);
    if (p.model_selection) put(o, "modelSelection", server_encode_model_selection_value(*p.model_selection));
    put_str_if(o, "titleSeed", p.title_seed);
    put_enum(o, "runtimeMode", p.runtime_mode);
    put_enum(o, "interactionMode", p.interaction_mode);
    if (p.source_proposed_plan) {
      Json source = Json::object();
      put_str(source, "threadId", p.source_proposed_plan->thread_id);
      put_str(source, "planId", p.source_proposed_plan->plan_id);
      put(o, "sourceProposedPlan", std::move(source));
    }
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadTurnInterruptRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str_if(o, "turnId", p.turn_id);
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadAgentControlRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "taskId", p.task_id);
    put_enum(o, "action", p.action);
    put_str_if(o, "toolUseId", p.tool_use_id);
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadMcpControlRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "serverName", p.server_name);
    put_enum(o, "action", p.action);
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadApprovalResponseRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "requestId", p.request_id);
    put_enum(o, "decision", p.decision);
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadUserInputResponseRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "requestId", p.request_id);
    put(o, "answers", json_of(p.answers));
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadCheckpointRevertRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_u64(o, "turnCount", p.turn_count);
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadReverted& p) const {
    put_str(o, "threadId", p.thread_id);
    put_u64(o, "turnCount", p.turn_count);
  }
  void operator()(const ThreadRequested& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "createdAt", p.created_at);
  }
  void operator()(const ThreadSessionSet& p) const {
    put_str(o, "threadId", p.thread_id);
    put(o, "session", encode_session_value(p.session));
  }
  void operator()(const ThreadProposedPlanUpserted& p) const {
    put_str(o, "threadId", p.thread_id);
    put(o, "proposedPlan", encode_proposed_plan_value(p.proposed_plan));
  }
  void operator()(const ThreadTurnDiffCompleted& p) const {
    put_str(o, "threadId", p.thread_id);
    put_str(o, "turnId", p.turn_id);
    put_u64(o, "checkpointTurnCount", p.checkpoint_turn_count);
    put_str(o, "checkpointRef", p.checkpoint_ref);
    put_enum(o, "status", p.status);
    encode_checkpoint_files_field(o, p.files);
    put_str_or_null(o, "assistantMessageId", p.assistant_message_id);
    put_str(o, "completedAt", p.completed_at);
  }
  void operator()(const ThreadActivityAppended& p) const {
    put_str(o, "threadId", p.thread_id);
    put(o, "activity", encode_thread_activity_value(p.activity));
  }
};

Json encode_metadata_value(const EventMetadata& metadata) {
  Json object = Json::object();
  put_str_if(object, "providerTurnId", metadata.provider_turn_id);
  put_str_if(object, "providerItemId", metadata.provider_item_id);
  put_str_if(object, "adapterKey", metadata.adapter_key);
  put_str_if(object, "requestId", metadata.request_id);
  put_str_if(object, "ingestedAt", metadata.ingested_at);
  for (const auto& [key, value] : metadata.extra) put(object, key, json_of(value));
  return object;
}

}  // namespace

Json encode_event_payload_value(const EventBody& body) {
  Json payload = Json::object();
  std::visit(PayloadEncoder{payload}, body);
  return payload;
}

void put_event_body_entries(Json& object, const EventBody& body) {
  put_str(object, "type", to_string(event_type_of(body)));
  put(object, "payload", encode_event_payload_value(body));
}

Json encode_event_value(const OrchestrationEvent& event) {
  Json object = Json::object();
  put_u64(object, "sequence", event.sequence);
  put_str(object, "eventId", event.event_id);
  put_enum(object, "aggregateKind", event.aggregate_kind);
  put_str(object, "aggregateId", event.aggregate_id);
  put_u64(object, "streamVersion", event.stream_version);
  put_str(object, "occurredAt", event.occurred_at);
  put_str_or_null(object, "commandId", event.command_id);
  put_str_or_null(object, "causationEventId", event.causation_event_id);
  put_str_or_null(object, "correlationId", event.correlation_id);
  put_enum(object, "actorKind", event.actor_kind);
  put(object, "metadata", encode_metadata_value(event.metadata));
  put_event_body_entries(object, event.body);
  return object;
}

namespace {

Json kind_object(std::string_view kind) {
  Json object = Json::object();
  put_str(object, "kind", kind);
  return object;
}

struct ShellItemEncoder {
  Json operator()(const StreamSynchronized&) const { return kind_object("synchronized"); }
  Json operator()(const ShellStreamSnapshot& item) const {
    Json object = kind_object("snapshot");
    put(object, "snapshot", encode_shell_snapshot_value(item.snapshot));
    return object;
  }
  Json operator()(const ShellProjectUpserted& item) const {
    Json object = kind_object("project-upserted");
    put_u64(object, "sequence", item.sequence);
    put(object, "project", encode_project_shell_value(item.project));
    return object;
  }
  Json operator()(const ShellProjectRemoved& item) const {
    Json object = kind_object("project-removed");
    put_u64(object, "sequence", item.sequence);
    put_str(object, "projectId", item.project_id);
    return object;
  }
  Json operator()(const ShellThreadUpserted& item) const {
    Json object = kind_object("thread-upserted");
    put_u64(object, "sequence", item.sequence);
    put(object, "thread", encode_thread_shell_value(item.thread));
    return object;
  }
  Json operator()(const ShellThreadRemoved& item) const {
    Json object = kind_object("thread-removed");
    put_u64(object, "sequence", item.sequence);
    put_str(object, "threadId", item.thread_id);
    return object;
  }
};

struct ThreadItemEncoder {
  Json operator()(const StreamSynchronized&) const { return kind_object("synchronized"); }
  Json operator()(const ThreadStreamSnapshot& item) const {
    Json object = kind_object("snapshot");
    put(object, "snapshot", encode_thread_detail_snapshot_value(item.snapshot));
    return object;
  }
  Json operator()(const ThreadStreamEvent& item) const {
    Json object = kind_object("event");
    put(object, "event", encode_event_value(item.event));
    return object;
  }
};

}  // namespace

Json encode_shell_stream_item_value(const OrchestrationShellStreamItem& item) {
  return std::visit(ShellItemEncoder{}, item);
}

Json encode_thread_stream_item_value(const OrchestrationThreadStreamItem& item) {
  return std::visit(ThreadItemEncoder{}, item);
}

}  // namespace kavri::contracts
