// The stored forms of the event payloads and of the records nested in them, each declared once: the store's
// payload reader and writer (store/payload/), the readers of decode/ and the value-tree writers
// (event_values.cpp, read_model_values.cpp) are written from these descriptions (json/record_fields.hpp), so
// the text and the value forms cannot drift. Members are listed in their stored order. Only implementation
// files include this header.
#pragma once

#include <type_traits>

#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::contracts {

// Records nested in payloads and read-model values.

// A model selection is read in its wire form (decode/model_selection.hpp: the earlier `provider` key and the
// option object are read too) and written as described.
struct ModelSelectionCodec {
  // Both overloads hand the work to the model selection decoders and let `assign` turn the result
  // into a status and fill `out`. This one reads from the text reader, the next from a value that
  // is already buffered, so both must accept the same forms.
  DecodeStatus read(JsonReader& r, ModelSelection& out) const { return assign(out, decode_model_selection_json(r)); }
  DecodeStatus read(const Content& v, ModelSelection& out) const {
    return assign(out, decode_model_selection_content(v));
  }
};
// Found by argument-dependent lookup through the ModelSelection inside type_identity, so a record
// that holds a selection needs no `.with(...)` on that field. Without this overload, reading would
// follow the plain description below and lose the earlier forms.
constexpr ModelSelectionCodec value_codec(std::type_identity<ModelSelection>) { return {}; }

// `value` names its own codec because the option's value is not handled by the codec its member
// type would otherwise select. A change to how option values are stored belongs in
// OptionValueCodec, not here.
KAVRI_DESCRIBE(ProviderOptionSelection, "struct ProviderOptionSelection", field("id", &T::id),
               field("value", &T::value).with(OptionValueCodec{}));

// Unlike its neighbours this description carries no "struct ..." wording, because reading goes
// through ModelSelectionCodec. It settles the written form only: a new key added here must also be
// taught to the decoders, or it will be written and not read back.
KAVRI_DESCRIBE(ModelSelection, field("instanceId", &T::instance_id), field("model", &T::model),
               field_if("options", &T::options));

// The two preview settings are conditional keys, left out when the script has none, while
// runOnWorktreeCreate is an ordinary field and is written for true and false alike.
KAVRI_DESCRIBE(ProjectScript, "struct ProjectScript", field("id", &T::id), field("name", &T::name),
               field("command", &T::command), field("icon", &T::icon),
               field("runOnWorktreeCreate", &T::run_on_worktree_create), field_if("previewUrl", &T::preview_url),
               field_if("autoOpenPreview", &T::auto_open_preview));

// `source` has no member behind it: the name is a constant of the format, so a locator in memory
// cannot carry another source. A second kind of source would need a real member here.
KAVRI_DESCRIBE(RepositoryIdentityLocator, "struct RepositoryIdentityLocator", fixed("source", FixedName{"git-remote"}),
               field("remoteName", &T::remote_name), field("remoteUrl", &T::remote_url));

// Only the key and the locator are plain fields. The other details are conditional, so an identity
// without an owner has no `owner` key at all, rather than one holding null.
KAVRI_DESCRIBE(RepositoryIdentity, "struct RepositoryIdentity", field("canonicalKey", &T::canonical_key),
               field("locator", &T::locator), field_if("rootPath", &T::root_path),
               field_if("displayName", &T::display_name), field_if("provider", &T::provider),
               field_if("owner", &T::owner), field_if("name", &T::name));

// The tag comes first and tells which variant the object holds. The first text names this variant
// and the last one names the whole enum, so a message can speak of either. The record describes
// images only; another kind of attachment needs its own tag and description.
KAVRI_DESCRIBE(ChatAttachment, "struct variant ChatAttachment::Image",
               tagged("type", "image", "internally tagged enum ChatAttachment"), field("id", &T::id),
               field("name", &T::name), field("mimeType", &T::mime_type), field("sizeBytes", &T::size_bytes));

KAVRI_DESCRIBE(ThreadOrigin, "struct ThreadOrigin", field("kind", &T::kind), field_if("label", &T::label),
               field_if("clientMessageId", &T::client_message_id));

// The quoted name differs from the C++ type here, as it does for SourceProposedPlanReference and
// the Orchestration records. It is wording for messages, so renaming the C++ type does not call
// for changing it.
KAVRI_DESCRIBE(ThreadTitleRegeneration, "struct TitleRegeneration", field("requestId", &T::request_id),
               field("startedAt", &T::started_at));

KAVRI_DESCRIBE(QlixThreadAccount, "struct QlixThreadAccount", field("accountId", &T::account_id),
               field_if("label", &T::label));

KAVRI_DESCRIBE(SourceProposedPlanReference, "struct SourceProposedPlanRef", field("threadId", &T::thread_id),
               field("planId", &T::plan_id));

// providerInstanceId and runtimeMode may be cut off a short array; the fields after them may not.
KAVRI_DESCRIBE(OrchestrationSession, "struct Session", field("threadId", &T::thread_id), field("status", &T::status),
               field_or_null("providerName", &T::provider_name, Presence::Optional),
               field_if("providerInstanceId", &T::provider_instance_id),
               field("runtimeMode", &T::runtime_mode, Presence::Defaulted),
               field_or_null("activeTurnId", &T::active_turn_id, Presence::Optional),
               field_or_null("lastError", &T::last_error, Presence::Optional), field("updatedAt", &T::updated_at));

// turnId states its presence as Optional, while the two implementation fields rely on the default
// of field_or_null. Keep that difference when editing: it changes what a reader accepts, not how
// an absent value is written.
KAVRI_DESCRIBE(OrchestrationProposedPlan, "struct ProposedPlan", field("id", &T::id),
               field_or_null("turnId", &T::turn_id, Presence::Optional), field("planMarkdown", &T::plan_markdown),
               field_or_null("implementedAt", &T::implemented_at),
               field_or_null("implementationThreadId", &T::implementation_thread_id),
               field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));

// All four fields are plain, so a file entry has no conditional keys and its counts are written
// even when they are 0.
KAVRI_DESCRIBE(OrchestrationCheckpointFile, "struct CheckpointFile", field("path", &T::path), field("kind", &T::kind),
               field("additions", &T::additions), field("deletions", &T::deletions));

// An activity outside a turn is written with a null turnId, but one without a sequence has no
// `sequence` key. The two kinds of absence look different in the stored text and are not
// interchangeable.
KAVRI_DESCRIBE(OrchestrationThreadActivity, "struct ThreadActivity", field("id", &T::id), field("tone", &T::tone),
               field("kind", &T::kind), field("summary", &T::summary), field("payload", &T::payload),
               field_or_null("turnId", &T::turn_id, Presence::Optional), field_if("sequence", &T::sequence),
               field("createdAt", &T::created_at));

// The payloads, one per event type.

// The field every thread payload starts with.
template <class T>
constexpr auto thread_payload_fields() {
  // T is the payload being described, so the member pointer belongs to that type and the payloads
  // need no common base class. The result is spliced in as the first entry of a description, which
  // puts threadId ahead of the payload's own keys, both in the text and by position.
  return record_fields<T>(field("threadId", &T::thread_id));
}

// The order of entries is part of the format: it is the key order of the text and the position of
// each value when a record is given as an array. Putting a new field in the middle would shift the
// ones after it.
KAVRI_DESCRIBE(ProjectCreated, "struct ProjectCreated", field("projectId", &T::project_id), field("title", &T::title),
               field("workspaceRoot", &T::workspace_root), field("repositoryIdentity", &T::repository_identity),
               field_or_null("defaultModelSelection", &T::default_model_selection, Presence::Optional),
               field("scripts", &T::scripts), field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));

// title, workspaceRoot and scripts are conditional, so an update carries only those that it
// changes. repositoryIdentity and defaultModelSelection are plain fields even though they belong
// to the same partial update; how they show absence is decided by their member types, not by the
// kind of field.
KAVRI_DESCRIBE(ProjectMetaUpdated, "struct ProjectMetaUpdated", field("projectId", &T::project_id),
               field_if("title", &T::title), field_if("workspaceRoot", &T::workspace_root),
               field("repositoryIdentity", &T::repository_identity),
               field("defaultModelSelection", &T::default_model_selection), field_if("scripts", &T::scripts),
               field("updatedAt", &T::updated_at));

KAVRI_DESCRIBE(ProjectDeleted, "struct ProjectDeleted", field("projectId", &T::project_id),
               field("deletedAt", &T::deleted_at));

// The two modes are Defaulted, so a stored event without them can still be read and gets default
// values. branch and worktreePath are written as null when absent, whereas `origin` is dropped, so
// a thread without an origin keeps the shorter form.
KAVRI_DESCRIBE(ThreadCreated, "struct ThreadCreated", thread_payload_fields<T>(), field("projectId", &T::project_id),
               field("title", &T::title), field("modelSelection", &T::model_selection),
               field("runtimeMode", &T::runtime_mode, Presence::Defaulted),
               field("interactionMode", &T::interaction_mode, Presence::Defaulted),
               field_or_null("branch", &T::branch, Presence::Optional),
               field_or_null("worktreePath", &T::worktree_path, Presence::Optional), field("createdAt", &T::created_at),
               field("updatedAt", &T::updated_at), field_if("origin", &T::origin));

KAVRI_DESCRIBE(ThreadDeleted, "struct ThreadDeleted", thread_payload_fields<T>(), field("deletedAt", &T::deleted_at));

KAVRI_DESCRIBE(ThreadArchived, "struct ThreadArchived", thread_payload_fields<T>(),
               field("archivedAt", &T::archived_at), field("updatedAt", &T::updated_at));

// Also serves the payload types derived from ThreadTouched, through the template at the end. A
// field added here appears in all of those events.
KAVRI_DESCRIBE(ThreadTouched, "struct ThreadTouched", thread_payload_fields<T>(), field("updatedAt", &T::updated_at));

KAVRI_DESCRIBE(ThreadSettled, "struct ThreadSettled", thread_payload_fields<T>(), field("settledAt", &T::settled_at),
               field("updatedAt", &T::updated_at));

// Shared in the same way by the types derived from ThreadUnsettled, which therefore store a reason
// too.
KAVRI_DESCRIBE(ThreadUnsettled, "struct ThreadUnsettled", thread_payload_fields<T>(), field("reason", &T::reason),
               field("updatedAt", &T::updated_at));

KAVRI_DESCRIBE(ThreadSnoozed, "struct ThreadSnoozed", thread_payload_fields<T>(),
               field("snoozedUntil", &T::snoozed_until), field("snoozedAt", &T::snoozed_at),
               field("updatedAt", &T::updated_at));

// A pin may come without an order key, and then the key is left out. The reorder event below
// stores its key under a different name, `orderKey`, and as a plain field, because without it
// there would be nothing to reorder.
KAVRI_DESCRIBE(ThreadPinned, "struct ThreadPinned", thread_payload_fields<T>(), field("pinnedAt", &T::pinned_at),
               field_if("pinOrderKey", &T::pin_order_key), field("updatedAt", &T::updated_at));

KAVRI_DESCRIBE(ThreadPinReordered, "struct ThreadPinReordered", thread_payload_fields<T>(),
               field("orderKey", &T::order_key), field("updatedAt", &T::updated_at));

// A partial update with two styles of field. A conditional key is left out when its member is
// empty. titleRegeneration, branch and worktreePath are plain, so their member types decide what
// is written; switching them to field_if would change the stored form of an update.
KAVRI_DESCRIBE(ThreadMetaUpdated, "struct ThreadMetaUpdated", thread_payload_fields<T>(), field_if("title", &T::title),
               field_if("regenerateTitle", &T::regenerate_title), field_if("previousTitle", &T::previous_title),
               field("titleRegeneration", &T::title_regeneration), field_if("modelSelection", &T::model_selection),
               field("branch", &T::branch), field("worktreePath", &T::worktree_path),
               field("updatedAt", &T::updated_at));

// runtimeMode is not Defaulted here, unlike in ThreadCreated: the mode is the whole point of the
// event, so a payload without it is refused instead of being filled in. The interaction mode event
// below does accept a missing mode.
KAVRI_DESCRIBE(ThreadRuntimeModeSet, "struct ThreadRuntimeModeSet", thread_payload_fields<T>(),
               field("runtimeMode", &T::runtime_mode), field("updatedAt", &T::updated_at));

KAVRI_DESCRIBE(ThreadInteractionModeSet, "struct ThreadInteractionModeSet", thread_payload_fields<T>(),
               field("interactionMode", &T::interaction_mode, Presence::Defaulted), field("updatedAt", &T::updated_at));

// An absent account is written as null, so the event shows openly that the thread has no account,
// which a dropped key would not.
KAVRI_DESCRIBE(ThreadQlixAccountSet, "struct ThreadQlixAccountSet", thread_payload_fields<T>(),
               field_or_null("account", &T::account), field("updatedAt", &T::updated_at));

// A message without attachments has no `attachments` key, while one outside a turn keeps `turnId`
// with null. `streaming` is a plain field and is written when false as well.
KAVRI_DESCRIBE(ThreadMessageSent, "struct ThreadMessageSent", thread_payload_fields<T>(),
               field("messageId", &T::message_id), field("role", &T::role), field("text", &T::text),
               field_if("attachments", &T::attachments), field_or_null("turnId", &T::turn_id, Presence::Optional),
               field("streaming", &T::streaming), field("createdAt", &T::created_at),
               field("updatedAt", &T::updated_at));

// Model selection, title seed and source plan are left out when the request does not give them.
// The modes are Defaulted, as in ThreadCreated, so a request stored without them can still be
// read.
KAVRI_DESCRIBE(ThreadTurnStartRequested, "struct ThreadTurnStartRequested", thread_payload_fields<T>(),
               field("messageId", &T::message_id), field_if("modelSelection", &T::model_selection),
               field_if("titleSeed", &T::title_seed), field("runtimeMode", &T::runtime_mode, Presence::Defaulted),
               field("interactionMode", &T::interaction_mode, Presence::Defaulted),
               field_if("sourceProposedPlan", &T::source_proposed_plan), field("createdAt", &T::created_at));

// Here turnId is a conditional key, unlike the null form in ThreadMessageSent. An interrupt that
// names no turn is stored with just the thread and the time.
KAVRI_DESCRIBE(ThreadTurnInterruptRequested, "struct ThreadTurnInterruptRequested", thread_payload_fields<T>(),
               field_if("turnId", &T::turn_id), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadAgentControlRequested, "struct ThreadAgentControlRequested", thread_payload_fields<T>(),
               field("taskId", &T::task_id), field("action", &T::action), field_if("toolUseId", &T::tool_use_id),
               field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadMcpControlRequested, "struct ThreadMcpControlRequested", thread_payload_fields<T>(),
               field("serverName", &T::server_name), field("action", &T::action), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadApprovalResponseRequested, "struct ThreadApprovalResponseRequested", thread_payload_fields<T>(),
               field("requestId", &T::request_id), field("decision", &T::decision), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadUserInputResponseRequested, "struct ThreadUserInputResponseRequested", thread_payload_fields<T>(),
               field("requestId", &T::request_id), field("answers", &T::answers), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadCheckpointRevertRequested, "struct ThreadCheckpointRevertRequested", thread_payload_fields<T>(),
               field("turnCount", &T::turn_count), field("createdAt", &T::created_at));

// The record holds no time of its own, only the thread and the turn count.
KAVRI_DESCRIBE(ThreadReverted, "struct ThreadReverted", thread_payload_fields<T>(), field("turnCount", &T::turn_count));

// Describes the plain requests too: types derived from it store a thread and a creation time and
// differ only by event type.
KAVRI_DESCRIBE(ThreadRequested, "struct ThreadRequested", thread_payload_fields<T>(),
               field("createdAt", &T::created_at));

// The session has a threadId of its own, so the id is stored twice, once in the payload and once
// inside `session`.
KAVRI_DESCRIBE(ThreadSessionSet, "struct ThreadSessionSet", thread_payload_fields<T>(), field("session", &T::session));

KAVRI_DESCRIBE(ThreadProposedPlanUpserted, "struct ThreadProposedPlanUpserted", thread_payload_fields<T>(),
               field("proposedPlan", &T::proposed_plan));

// assistantMessageId may be missing when read and is written as null when absent, so a checkpoint
// can be stored for a turn that has no assistant message.
KAVRI_DESCRIBE(ThreadTurnDiffCompleted, "struct ThreadTurnDiffCompleted", thread_payload_fields<T>(),
               field("turnId", &T::turn_id), field("checkpointTurnCount", &T::checkpoint_turn_count),
               field("checkpointRef", &T::checkpoint_ref), field("status", &T::status), field("files", &T::files),
               field_or_null("assistantMessageId", &T::assistant_message_id, Presence::Optional),
               field("completedAt", &T::completed_at));

KAVRI_DESCRIBE(ThreadActivityAppended, "struct ThreadActivityAppended", thread_payload_fields<T>(),
               field("activity", &T::activity));

// The types that share a record (ThreadUnarchivedPayload, ThreadUnsnoozedPayload, ...) are that record.
template <class P>
  requires(std::is_base_of_v<ThreadTouched, P> || std::is_base_of_v<ThreadUnsettled, P> ||
           std::is_base_of_v<ThreadRequested, P>)
constexpr auto describe(std::type_identity<P>) {
  // The constraint admits only types with one of the three bases, which is why the last branch
  // needs no test. A type derived from ThreadTouched gets threadId then updatedAt, with messages
  // that say "struct ThreadTouched". A new shared record needs both a clause in the constraint and
  // a branch here, or its types would fall into the last one.
  if constexpr (std::is_base_of_v<ThreadTouched, P>)
    return describe(std::type_identity<ThreadTouched>{});
  else if constexpr (std::is_base_of_v<ThreadUnsettled, P>)
    return describe(std::type_identity<ThreadUnsettled>{});
  else
    return describe(std::type_identity<ThreadRequested>{});
}

}  // namespace kavri::contracts
