// The stored forms of the event payloads and of the records nested in them, each declared once: the store's
// payload writer (store/payload/encode.cpp) and the value-tree writers (event_values.cpp,
// read_model_values.cpp) are written from these descriptions (json/record_fields.hpp), so the text and the
// value forms cannot drift. Members are listed in their stored order.
#pragma once

#include <type_traits>

#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::contracts {

// Records nested in payloads and read-model values.

constexpr auto describe(std::type_identity<ThreadOrigin>) {
  using T = ThreadOrigin;
  return record_fields<T>(field("kind", &T::kind), field_if("label", &T::label),
                          field_if("clientMessageId", &T::client_message_id));
}

constexpr auto describe(std::type_identity<ThreadTitleRegeneration>) {
  using T = ThreadTitleRegeneration;
  return record_fields<T>(field("requestId", &T::request_id), field("startedAt", &T::started_at));
}

constexpr auto describe(std::type_identity<QlixThreadAccount>) {
  using T = QlixThreadAccount;
  return record_fields<T>(field("accountId", &T::account_id), field_if("label", &T::label));
}

constexpr auto describe(std::type_identity<SourceProposedPlanReference>) {
  using T = SourceProposedPlanReference;
  return record_fields<T>(field("threadId", &T::thread_id), field("planId", &T::plan_id));
}

constexpr auto describe(std::type_identity<OrchestrationSession>) {
  using T = OrchestrationSession;
  return record_fields<T>(field("threadId", &T::thread_id), field("status", &T::status),
                          field_or_null("providerName", &T::provider_name),
                          field_if("providerInstanceId", &T::provider_instance_id),
                          field("runtimeMode", &T::runtime_mode), field_or_null("activeTurnId", &T::active_turn_id),
                          field_or_null("lastError", &T::last_error), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<OrchestrationProposedPlan>) {
  using T = OrchestrationProposedPlan;
  return record_fields<T>(field("id", &T::id), field_or_null("turnId", &T::turn_id),
                          field("planMarkdown", &T::plan_markdown), field_or_null("implementedAt", &T::implemented_at),
                          field_or_null("implementationThreadId", &T::implementation_thread_id),
                          field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<OrchestrationCheckpointFile>) {
  using T = OrchestrationCheckpointFile;
  return record_fields<T>(field("path", &T::path), field("kind", &T::kind), field("additions", &T::additions),
                          field("deletions", &T::deletions));
}

constexpr auto describe(std::type_identity<OrchestrationThreadActivity>) {
  using T = OrchestrationThreadActivity;
  return record_fields<T>(field("id", &T::id), field("tone", &T::tone), field("kind", &T::kind),
                          field("summary", &T::summary), field("payload", &T::payload),
                          field_or_null("turnId", &T::turn_id), field_if("sequence", &T::sequence),
                          field("createdAt", &T::created_at));
}

// The payloads, one per event type.

constexpr auto describe(std::type_identity<ProjectCreated>) {
  using T = ProjectCreated;
  return record_fields<T>(
      field("projectId", &T::project_id), field("title", &T::title), field("workspaceRoot", &T::workspace_root),
      field("repositoryIdentity", &T::repository_identity),
      field_or_null("defaultModelSelection", &T::default_model_selection), field("scripts", &T::scripts),
      field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ProjectMetaUpdated>) {
  using T = ProjectMetaUpdated;
  return record_fields<T>(
      field("projectId", &T::project_id), field_if("title", &T::title), field_if("workspaceRoot", &T::workspace_root),
      field("repositoryIdentity", &T::repository_identity), field("defaultModelSelection", &T::default_model_selection),
      field_if("scripts", &T::scripts), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ProjectDeleted>) {
  using T = ProjectDeleted;
  return record_fields<T>(field("projectId", &T::project_id), field("deletedAt", &T::deleted_at));
}

constexpr auto describe(std::type_identity<ThreadCreated>) {
  using T = ThreadCreated;
  return record_fields<T>(field("threadId", &T::thread_id), field("projectId", &T::project_id),
                          field("title", &T::title), field("modelSelection", &T::model_selection),
                          field("runtimeMode", &T::runtime_mode), field("interactionMode", &T::interaction_mode),
                          field_or_null("branch", &T::branch), field_or_null("worktreePath", &T::worktree_path),
                          field("createdAt", &T::created_at), field("updatedAt", &T::updated_at),
                          field_if("origin", &T::origin));
}

constexpr auto describe(std::type_identity<ThreadDeleted>) {
  using T = ThreadDeleted;
  return record_fields<T>(field("threadId", &T::thread_id), field("deletedAt", &T::deleted_at));
}

constexpr auto describe(std::type_identity<ThreadArchived>) {
  using T = ThreadArchived;
  return record_fields<T>(field("threadId", &T::thread_id), field("archivedAt", &T::archived_at),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadTouched>) {
  using T = ThreadTouched;
  return record_fields<T>(field("threadId", &T::thread_id), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadSettled>) {
  using T = ThreadSettled;
  return record_fields<T>(field("threadId", &T::thread_id), field("settledAt", &T::settled_at),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadUnsettled>) {
  using T = ThreadUnsettled;
  return record_fields<T>(field("threadId", &T::thread_id), field("reason", &T::reason),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadSnoozed>) {
  using T = ThreadSnoozed;
  return record_fields<T>(field("threadId", &T::thread_id), field("snoozedUntil", &T::snoozed_until),
                          field("snoozedAt", &T::snoozed_at), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadPinned>) {
  using T = ThreadPinned;
  return record_fields<T>(field("threadId", &T::thread_id), field("pinnedAt", &T::pinned_at),
                          field_if("pinOrderKey", &T::pin_order_key), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadPinReordered>) {
  using T = ThreadPinReordered;
  return record_fields<T>(field("threadId", &T::thread_id), field("orderKey", &T::order_key),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadMetaUpdated>) {
  using T = ThreadMetaUpdated;
  return record_fields<T>(
      field("threadId", &T::thread_id), field_if("title", &T::title), field_if("regenerateTitle", &T::regenerate_title),
      field_if("previousTitle", &T::previous_title), field("titleRegeneration", &T::title_regeneration),
      field_if("modelSelection", &T::model_selection), field("branch", &T::branch),
      field("worktreePath", &T::worktree_path), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadRuntimeModeSet>) {
  using T = ThreadRuntimeModeSet;
  return record_fields<T>(field("threadId", &T::thread_id), field("runtimeMode", &T::runtime_mode),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadInteractionModeSet>) {
  using T = ThreadInteractionModeSet;
  return record_fields<T>(field("threadId", &T::thread_id), field("interactionMode", &T::interaction_mode),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadQlixAccountSet>) {
  using T = ThreadQlixAccountSet;
  return record_fields<T>(field("threadId", &T::thread_id), field_or_null("account", &T::account),
                          field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadMessageSent>) {
  using T = ThreadMessageSent;
  return record_fields<T>(field("threadId", &T::thread_id), field("messageId", &T::message_id), field("role", &T::role),
                          field("text", &T::text), field_if("attachments", &T::attachments),
                          field_or_null("turnId", &T::turn_id), field("streaming", &T::streaming),
                          field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadTurnStartRequested>) {
  using T = ThreadTurnStartRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("messageId", &T::message_id),
                          field_if("modelSelection", &T::model_selection), field_if("titleSeed", &T::title_seed),
                          field("runtimeMode", &T::runtime_mode), field("interactionMode", &T::interaction_mode),
                          field_if("sourceProposedPlan", &T::source_proposed_plan), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadTurnInterruptRequested>) {
  using T = ThreadTurnInterruptRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field_if("turnId", &T::turn_id),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadAgentControlRequested>) {
  using T = ThreadAgentControlRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("taskId", &T::task_id), field("action", &T::action),
                          field_if("toolUseId", &T::tool_use_id), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadMcpControlRequested>) {
  using T = ThreadMcpControlRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("serverName", &T::server_name),
                          field("action", &T::action), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadApprovalResponseRequested>) {
  using T = ThreadApprovalResponseRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("requestId", &T::request_id),
                          field("decision", &T::decision), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadUserInputResponseRequested>) {
  using T = ThreadUserInputResponseRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("requestId", &T::request_id),
                          field("answers", &T::answers), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadCheckpointRevertRequested>) {
  using T = ThreadCheckpointRevertRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("turnCount", &T::turn_count),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadReverted>) {
  using T = ThreadReverted;
  return record_fields<T>(field("threadId", &T::thread_id), field("turnCount", &T::turn_count));
}

constexpr auto describe(std::type_identity<ThreadRequested>) {
  using T = ThreadRequested;
  return record_fields<T>(field("threadId", &T::thread_id), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadSessionSet>) {
  using T = ThreadSessionSet;
  return record_fields<T>(field("threadId", &T::thread_id), field("session", &T::session));
}

constexpr auto describe(std::type_identity<ThreadProposedPlanUpserted>) {
  using T = ThreadProposedPlanUpserted;
  return record_fields<T>(field("threadId", &T::thread_id), field("proposedPlan", &T::proposed_plan));
}

constexpr auto describe(std::type_identity<ThreadTurnDiffCompleted>) {
  using T = ThreadTurnDiffCompleted;
  return record_fields<T>(field("threadId", &T::thread_id), field("turnId", &T::turn_id),
                          field("checkpointTurnCount", &T::checkpoint_turn_count),
                          field("checkpointRef", &T::checkpoint_ref), field("status", &T::status),
                          field("files", &T::files), field_or_null("assistantMessageId", &T::assistant_message_id),
                          field("completedAt", &T::completed_at));
}

constexpr auto describe(std::type_identity<ThreadActivityAppended>) {
  using T = ThreadActivityAppended;
  return record_fields<T>(field("threadId", &T::thread_id), field("activity", &T::activity));
}

constexpr auto describe(std::type_identity<ThreadUnarchivedPayload>) {
  return describe(std::type_identity<ThreadTouched>{});
}

constexpr auto describe(std::type_identity<ThreadUnpinnedPayload>) {
  return describe(std::type_identity<ThreadTouched>{});
}

constexpr auto describe(std::type_identity<ThreadUnsettledPayload>) {
  return describe(std::type_identity<ThreadUnsettled>{});
}

constexpr auto describe(std::type_identity<ThreadUnsnoozedPayload>) {
  return describe(std::type_identity<ThreadUnsettled>{});
}

constexpr auto describe(std::type_identity<ThreadSessionStopRequestedPayload>) {
  return describe(std::type_identity<ThreadRequested>{});
}

constexpr auto describe(std::type_identity<ThreadSessionRestartRequestedPayload>) {
  return describe(std::type_identity<ThreadRequested>{});
}

}  // namespace kavri::contracts
