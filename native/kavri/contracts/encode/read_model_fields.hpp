// The fields of the read-model records, the shell and thread views, their snapshots and stream items and the
// event envelope, each declared once: the value trees of read_model_values.cpp and event_values.cpp and the
// snapshot text of text.cpp are written from these descriptions (json/record_fields.hpp). The records they
// share with event payloads are described in stored_fields.hpp. Only implementation files include this header.
#pragma once

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::contracts {

// An unset attachment list leaves its key out, while a set but empty one is written as []. An
// unset turn id keeps its key with null. The snapshot text follows the order of the fields here,
// so moving one changes the bytes.
KAVRI_DESCRIBE(OrchestrationMessage, field("id", &T::id), field("role", &T::role), field("text", &T::text),
               field_if("attachments", &T::attachments), field_or_null("turnId", &T::turn_id),
               field("streaming", &T::streaming), field("createdAt", &T::created_at),
               field("updatedAt", &T::updated_at));

// A running turn keeps "completedAt" and "assistantMessageId" as null, so those keys can be relied
// on. The source plan has no null form: its key is simply missing when the turn didn't come from a
// plan.
KAVRI_DESCRIBE(OrchestrationLatestTurn, field("turnId", &T::turn_id), field("state", &T::state),
               field("requestedAt", &T::requested_at), field_or_null("startedAt", &T::started_at),
               field_or_null("completedAt", &T::completed_at),
               field_or_null("assistantMessageId", &T::assistant_message_id),
               field_if("sourceProposedPlan", &T::source_proposed_plan));

// The file list is a plain field and is written even when empty. A checkpoint with no assistant
// message has null for that id.
KAVRI_DESCRIBE(OrchestrationCheckpointSummary, field("turnId", &T::turn_id),
               field("checkpointTurnCount", &T::checkpoint_turn_count), field("checkpointRef", &T::checkpoint_ref),
               field("status", &T::status), field("files", &T::files),
               field_or_null("assistantMessageId", &T::assistant_message_id), field("completedAt", &T::completed_at));

// The keys a thread shares with its shell row.
KAVRI_DESCRIBE(OrchestrationThreadBase, field("id", &T::id), field("projectId", &T::project_id),
               field("title", &T::title), field("modelSelection", &T::model_selection),
               field("runtimeMode", &T::runtime_mode), field("interactionMode", &T::interaction_mode),
               field_or_null("branch", &T::branch), field_or_null("worktreePath", &T::worktree_path),
               field_or_null("latestTurn", &T::latest_turn), field("createdAt", &T::created_at),
               field("updatedAt", &T::updated_at), field_or_null("archivedAt", &T::archived_at),
               field_or_null("settledOverride", &T::settled_override), field_if("qlixAccount", &T::qlix_account),
               field_if("origin", &T::origin), field_or_null("settledAt", &T::settled_at),
               field("snoozedUntil", &T::snoozed_until), field("snoozedAt", &T::snoozed_at),
               field("pinnedAt", &T::pinned_at), field("pinOrderKey", &T::pin_order_key),
               field("titleRegeneration", &T::title_regeneration), field_or_null("session", &T::session));

// A whole thread as a thread snapshot carries it.
KAVRI_DESCRIBE(OrchestrationThread, describe(std::type_identity<OrchestrationThreadBase>{}),
               field_or_null("deletedAt", &T::deleted_at), field("messages", &T::messages),
               field("proposedPlans", &T::proposed_plans), field("activities", &T::activities),
               field("checkpoints", &T::checkpoints));

// The identity is a three-state member, so a plain field is enough: the member itself says whether
// the key is left out, null or an object. The default model selection has only two states and
// falls back to null.
KAVRI_DESCRIBE(OrchestrationProjectShell, field("id", &T::id), field("title", &T::title),
               field("workspaceRoot", &T::workspace_root), field("repositoryIdentity", &T::repository_identity),
               field_or_null("defaultModelSelection", &T::default_model_selection), field("scripts", &T::scripts),
               field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));

// Each count is written only when known, so an agent with 4 tool uses and nothing else gives
// {"toolUses":4}. A known count of 0 is still a value and is written.
KAVRI_DESCRIBE(OrchestrationThreadShellAgentUsage, field_if("totalTokens", &T::total_tokens),
               field_if("toolUses", &T::tool_uses), field_if("durationMs", &T::duration_ms));

// Two kinds of missing value meet here: role, model, parent and end time become null, while effort
// and usage drop their keys. A running top-level agent therefore has "endedAt":null and
// "parentAgentId":null.
KAVRI_DESCRIBE(OrchestrationThreadShellAgent, field("taskId", &T::task_id), field("title", &T::title),
               field_or_null("role", &T::role), field_or_null("model", &T::model), field("kind", &T::kind),
               field("status", &T::status), field_or_null("parentAgentId", &T::parent_agent_id),
               field("startedAt", &T::started_at), field_or_null("endedAt", &T::ended_at),
               field_if("effort", &T::effort), field_if("usage", &T::usage));

// Has no optional fields. That there is no plan is told by "planProgress" in the thread shell, not
// by blanks in here.
KAVRI_DESCRIBE(OrchestrationPlanProgress, field("step", &T::step), field("completedSteps", &T::completed_steps),
               field("totalSteps", &T::total_steps));

// A phase without detail still has the key, as in "phase":"tool","label":"Running
// ls","detail":null.
KAVRI_DESCRIBE(OrchestrationWorkingPhase, field("phase", &T::phase), field("label", &T::label),
               field_or_null("detail", &T::detail), field("since", &T::since));

// The fields of the base come first, through its own description, then those of the row. A key
// added to the base therefore appears both here and in whole threads. An unset roster leaves
// "agents" out, but a set, empty one is written as [].
KAVRI_DESCRIBE(OrchestrationThreadShell, describe(std::type_identity<OrchestrationThreadBase>{}),
               field_or_null("latestUserMessageAt", &T::latest_user_message_at),
               field("hasPendingApprovals", &T::has_pending_approvals),
               field("hasPendingUserInput", &T::has_pending_user_input),
               field("hasActionableProposedPlan", &T::has_actionable_proposed_plan),
               field("backgroundLiveness", &T::background_liveness), field("planProgress", &T::plan_progress),
               field_if("workingPhase", &T::working_phase), field_if("agents", &T::agents));

// Both lists are plain fields, so a snapshot with nothing in it has "projects":[] and "threads":[]
// instead of missing keys.
KAVRI_DESCRIBE(OrchestrationShellSnapshot, field("snapshotSequence", &T::snapshot_sequence),
               field("projects", &T::projects), field("threads", &T::threads), field("updatedAt", &T::updated_at));

// With no cursor and no thread sequence, a page at snapshot 12 that has more gives
// {"beforeCursor":null,"hasMore":true,"snapshotSequence":12}.
KAVRI_DESCRIBE(OrchestrationThreadDetailPage, field_or_null("beforeCursor", &T::before_cursor),
               field("hasMore", &T::has_more), field("snapshotSequence", &T::snapshot_sequence),
               field_if("threadSequence", &T::thread_sequence));

// A snapshot without a page has no "page" key at all, not a null one.
KAVRI_DESCRIBE(OrchestrationThreadDetailSnapshot, field("snapshotSequence", &T::snapshot_sequence),
               field("thread", &T::thread), field_if("page", &T::page));

// The three counts are independent, so any of them can be missing while the others are written.
KAVRI_DESCRIBE(DiffStat, field_if("lines", &T::lines), field_if("added", &T::added), field_if("removed", &T::removed));

// ---- the event envelope ----

// Known members, each only when known, then every further member as it was read.
KAVRI_DESCRIBE(EventMetadata, field_if("providerTurnId", &T::provider_turn_id),
               field_if("providerItemId", &T::provider_item_id), field_if("adapterKey", &T::adapter_key),
               field_if("requestId", &T::request_id), field_if("ingestedAt", &T::ingested_at), spread(&T::extra));

// The body of an event: its type, then its payload as stored_fields.hpp describes it.
struct EventBodyCodec {
  // Opens and closes no object: the two members go into the one the caller already has open, which
  // puts them beside the envelope's own keys.
  template <class W>
  void write_members(W& w, const EventBody& body) const {
    // The name is derived from the body itself and isn't stored separately, so the type and the
    // payload can't disagree.
    w.key("type").value(to_string(event_type_of(body)));
    w.key("payload");
    // The key has just been written, so the next thing written has to be its value. The visit
    // picks the payload type that the body holds and writes it as a nested record.
    std::visit([&](const auto& payload) { write_record(w, payload); }, body);
  }
};

// The command, causation and correlation ids stay as null when unset. Metadata is a plain field,
// so its object is there even with nothing known. The body is spread last, which places "type" and
// "payload" after "metadata" at the same level.
KAVRI_DESCRIBE(OrchestrationEvent, field("sequence", &T::sequence), field("eventId", &T::event_id),
               field("aggregateKind", &T::aggregate_kind), field("aggregateId", &T::aggregate_id),
               field("streamVersion", &T::stream_version), field("occurredAt", &T::occurred_at),
               field_or_null("commandId", &T::command_id), field_or_null("causationEventId", &T::causation_event_id),
               field_or_null("correlationId", &T::correlation_id), field("actorKind", &T::actor_kind),
               field("metadata", &T::metadata), spread(&T::body).with(EventBodyCodec{}));

// ---- stream items, each tagged by `kind` ----

KAVRI_DESCRIBE(StreamSynchronized, tagged("kind", "synchronized", ""));
// Shares its tag with ThreadStreamSnapshot, so "snapshot" alone doesn't tell the two apart; the
// stream an item came from does.
KAVRI_DESCRIBE(ShellStreamSnapshot, tagged("kind", "snapshot", ""), field("snapshot", &T::snapshot));
// Carries the whole project row, where the removal below needs only the id.
KAVRI_DESCRIBE(ShellProjectUpserted, tagged("kind", "project-upserted", ""), field("sequence", &T::sequence),
               field("project", &T::project));
KAVRI_DESCRIBE(ShellProjectRemoved, tagged("kind", "project-removed", ""), field("sequence", &T::sequence),
               field("projectId", &T::project_id));
// The row is nested under "thread", so the item's sequence stays separate from the thread's own
// keys.
KAVRI_DESCRIBE(ShellThreadUpserted, tagged("kind", "thread-upserted", ""), field("sequence", &T::sequence),
               field("thread", &T::thread));
KAVRI_DESCRIBE(ShellThreadRemoved, tagged("kind", "thread-removed", ""), field("sequence", &T::sequence),
               field("threadId", &T::thread_id));
KAVRI_DESCRIBE(ThreadStreamSnapshot, tagged("kind", "snapshot", ""), field("snapshot", &T::snapshot));
// Has no sequence beside the tag, unlike the shell's upserts and removals; the sequence is the one
// inside the nested envelope.
KAVRI_DESCRIBE(ThreadStreamEvent, tagged("kind", "event", ""), field("event", &T::event));

}  // namespace kavri::contracts
