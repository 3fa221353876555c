// The 33 orchestration events: their payload records, the `EventBody` union and the stored envelope
// `OrchestrationEvent` with its metadata.
//
// `EventBody` holds exactly one payload; its alternative index is the `OrchestrationEventType` (the fixed
// order of the type list). Three server records serve two types each (`ThreadTouched`, `ThreadUnsettled`,
// `ThreadRequested`); each type gets its own thin struct deriving from the shared record, so that the
// alternatives stay distinct while code that handles the shared record takes the base.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/support/tristate.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::contracts {

// Ties three parallel lists together by position: the enumerators, their dotted type strings and
// the alternatives of `EventBody`. A stored type string becomes an enumerator by its place in the
// name table, and a body becomes one by its variant index, so an enumerator's number is the link
// between them. The payloads are plain value records compared member by member, each with a
// compile-time `kType`. `OrchestrationEvent` wraps one body and works out its type from it instead
// of storing a second copy that could disagree. Adding, removing or moving a type means the same
// change at the same place in all three lists.
enum class OrchestrationEventType : std::uint8_t {
  ProjectCreated,
  ProjectMetaUpdated,
  ProjectDeleted,
  ThreadCreated,
  ThreadDeleted,
  ThreadArchived,
  ThreadUnarchived,
  ThreadSettled,
  ThreadUnsettled,
  ThreadSnoozed,
  ThreadUnsnoozed,
  ThreadPinned,
  ThreadUnpinned,
  ThreadPinReordered,
  ThreadMetaUpdated,
  ThreadRuntimeModeSet,
  ThreadInteractionModeSet,
  ThreadQlixAccountSet,
  ThreadMessageSent,
  ThreadTurnStartRequested,
  ThreadTurnInterruptRequested,
  ThreadAgentControlRequested,
  ThreadMcpControlRequested,
  ThreadApprovalResponseRequested,
  ThreadUserInputResponseRequested,
  ThreadCheckpointRevertRequested,
  ThreadReverted,
  ThreadSessionStopRequested,
  ThreadSessionRestartRequested,
  ThreadSessionSet,
  ThreadProposedPlanUpserted,
  ThreadTurnDiffCompleted,
  ThreadActivityAppended,
};
// Kept by hand in step with the enumerators. It sizes the name table, so a surplus name does not
// compile, and the static_assert under `EventBody` compares it with the number of alternatives.
inline constexpr std::size_t kOrchestrationEventTypeCount = 33;

// Indexed by the enumerator's value, so the order must be that of the enum: `ThreadSettled` is 7
// and entry 7 is "thread.settled". A missing entry would still compile, shifting the names after
// it and leaving an empty one at the end.
inline constexpr std::array<std::string_view, kOrchestrationEventTypeCount> kOrchestrationEventTypeNames = {
    "project.created",
    "project.meta-updated",
    "project.deleted",
    "thread.created",
    "thread.deleted",
    "thread.archived",
    "thread.unarchived",
    "thread.settled",
    "thread.unsettled",
    "thread.snoozed",
    "thread.unsnoozed",
    "thread.pinned",
    "thread.unpinned",
    "thread.pin-reordered",
    "thread.meta-updated",
    "thread.runtime-mode-set",
    "thread.interaction-mode-set",
    "thread.qlix-account-set",
    "thread.message-sent",
    "thread.turn-start-requested",
    "thread.turn-interrupt-requested",
    "thread.agent-control-requested",
    "thread.mcp-control-requested",
    "thread.approval-response-requested",
    "thread.user-input-response-requested",
    "thread.checkpoint-revert-requested",
    "thread.reverted",
    "thread.session-stop-requested",
    "thread.session-restart-requested",
    "thread.session-set",
    "thread.proposed-plan-upserted",
    "thread.turn-diff-completed",
    "thread.activity-appended",
};
// The argument's value is not used; its type picks the overload, so generic code can get the name
// table of an enum it knows only as a template parameter.
constexpr const auto& enum_names(OrchestrationEventType) { return kOrchestrationEventTypeNames; }
// The type of an exact type string, or nothing.
inline constexpr std::optional<OrchestrationEventType> orchestration_event_type_from_string(std::string_view s) {
  // The position of the match is the enumerator, which holds because the names follow the enum
  // order. The comparison is exact, case included: "thread.pinned" is found at 11, while
  // "Thread.Pinned" runs through the whole table and gives nothing.
  for (std::size_t i = 0; i < kOrchestrationEventTypeNames.size(); ++i)
    if (kOrchestrationEventTypeNames[i] == s) return static_cast<OrchestrationEventType>(i);
  return std::nullopt;
}

enum class OrchestrationAggregateKind { Project, Thread };
// Entry 0 names `Project` and entry 1 `Thread`; reordering one list without the other would swap
// the two kinds in text.
inline constexpr std::array<std::string_view, 2> kOrchestrationAggregateKindNames = {"project", "thread"};
constexpr const auto& enum_names(OrchestrationAggregateKind) { return kOrchestrationAggregateKindNames; }

enum class OrchestrationActorKind { Client, Server, Provider };
// In enumerator order as well: `Provider` has the value 2 and takes entry 2, "provider".
inline constexpr std::array<std::string_view, 3> kOrchestrationActorKindNames = {"client", "server", "provider"};
constexpr const auto& enum_names(OrchestrationActorKind) { return kOrchestrationActorKindNames; }

// Why a settled mark or a snooze was cleared: the user asked, or real work arrived.
enum class ThreadUnsettleReason { User, Activity };
// Two entries for the values 0 and 1; a new reason needs a name at the same position here.
inline constexpr std::array<std::string_view, 2> kThreadUnsettleReasonNames = {"user", "activity"};
constexpr const auto& enum_names(ThreadUnsettleReason) { return kThreadUnsettleReasonNames; }

// The answers of a user-input response: string keys, values of any JSON type.
using ProviderUserInputAnswers = JsonObjectMap;

// ---- payload records, in type order ----

struct ProjectCreated {
  // Gives the event type from the payload's C++ type alone, with no object at hand. Being static,
  // it takes no room in the record and no part in its equality. It has to name the enumerator at
  // this struct's position in `EventBody`.
  static constexpr auto kType = OrchestrationEventType::ProjectCreated;
  ProjectId project_id;
  std::string title;
  std::string workspace_root;
  support::Tristate<RepositoryIdentity> repository_identity;       // left out, null or the record
  std::optional<ModelSelection> default_model_selection;  // written as null when empty
  // Not optional, unlike in `ProjectMetaUpdated`: a new project states its full list, and an empty
  // one means it has no scripts.
  std::vector<ProjectScript> scripts;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  bool operator==(const ProjectCreated&) const = default;
};

// Absent members leave the property unchanged.
struct ProjectMetaUpdated {
  static constexpr auto kType = OrchestrationEventType::ProjectMetaUpdated;
  ProjectId project_id;
  std::optional<std::string> title;
  std::optional<std::string> workspace_root;
  // Three states are needed in an update: absent for no change, null for an explicit "none", or a
  // new record. A plain optional would merge the first two.
  support::Tristate<RepositoryIdentity> repository_identity;
  support::Tristate<ModelSelection> default_model_selection;
  // Absent and empty differ: absent keeps the scripts as they are, while a present empty vector is
  // a new list with nothing in it. Test the optional before looking at the vector's size.
  std::optional<std::vector<ProjectScript>> scripts;
  IsoDateTime updated_at;
  bool operator==(const ProjectMetaUpdated&) const = default;
};

struct ProjectDeleted {
  static constexpr auto kType = OrchestrationEventType::ProjectDeleted;
  ProjectId project_id;
  IsoDateTime deleted_at;
  bool operator==(const ProjectDeleted&) const = default;
};

struct ThreadCreated {
  static constexpr auto kType = OrchestrationEventType::ThreadCreated;
  ThreadId thread_id;
  ProjectId project_id;
  std::string title;
  ModelSelection model_selection;
  // Without an assignment this is `FullAccess`, taken from `kDefaultRuntimeMode`, and not
  // `ApprovalRequired`, the enumerator with value 0. Code that fills the record from input should
  // set it whenever the input names a mode.
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  // Two states are enough at creation, where there is no earlier branch to keep: the thread has
  // one or it has none.
  std::optional<std::string> branch;
  std::optional<std::string> worktree_path;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  std::optional<ThreadOrigin> origin;  // left out when empty
  bool operator==(const ThreadCreated&) const = default;
};

struct ThreadDeleted {
  static constexpr auto kType = OrchestrationEventType::ThreadDeleted;
  ThreadId thread_id;
  IsoDateTime deleted_at;
  bool operator==(const ThreadDeleted&) const = default;
};

struct ThreadArchived {
  static constexpr auto kType = OrchestrationEventType::ThreadArchived;
  ThreadId thread_id;
  IsoDateTime archived_at;
  IsoDateTime updated_at;
  bool operator==(const ThreadArchived&) const = default;
};

// Shared by `thread.unarchived` and `thread.unpinned`.
struct ThreadTouched {
  ThreadId thread_id;
  IsoDateTime updated_at;
  bool operator==(const ThreadTouched&) const = default;
};
// Adds only `kType`; the members and the equality come from the base. Comparing two bodies looks
// at the variant index first, so an unarchive and an unpin with the same thread and time stay
// different there, although the bare base records would compare equal.
struct ThreadUnarchivedPayload : ThreadTouched {
  static constexpr auto kType = OrchestrationEventType::ThreadUnarchived;
};

struct ThreadSettled {
  static constexpr auto kType = OrchestrationEventType::ThreadSettled;
  ThreadId thread_id;
  IsoDateTime settled_at;
  IsoDateTime updated_at;
  bool operator==(const ThreadSettled&) const = default;
};

// Shared by `thread.unsettled` and `thread.unsnoozed`.
struct ThreadUnsettled {
  ThreadId thread_id;
  // Starts as `User`, so code recording a change caused by activity has to set the reason itself.
  ThreadUnsettleReason reason = ThreadUnsettleReason::User;
  IsoDateTime updated_at;
  bool operator==(const ThreadUnsettled&) const = default;
};
// The suffix keeps this alternative apart from its base record, which already bears the name of
// the event type.
struct ThreadUnsettledPayload : ThreadUnsettled {
  static constexpr auto kType = OrchestrationEventType::ThreadUnsettled;
};

struct ThreadSnoozed {
  static constexpr auto kType = OrchestrationEventType::ThreadSnoozed;
  ThreadId thread_id;
  IsoDateTime snoozed_until;
  IsoDateTime snoozed_at;
  IsoDateTime updated_at;
  bool operator==(const ThreadSnoozed&) const = default;
};

// Stands here to follow the type order, away from its base. Through that base it carries a reason,
// just as an unsettle does.
struct ThreadUnsnoozedPayload : ThreadUnsettled {
  static constexpr auto kType = OrchestrationEventType::ThreadUnsnoozed;
};

struct ThreadPinned {
  static constexpr auto kType = OrchestrationEventType::ThreadPinned;
  ThreadId thread_id;
  IsoDateTime pinned_at;
  std::optional<std::string> pin_order_key;  // left out when absent: the thread keeps its key
  IsoDateTime updated_at;
  bool operator==(const ThreadPinned&) const = default;
};

// Carries the thread and a time but no order key, so the event itself says nothing about the key
// the thread had.
struct ThreadUnpinnedPayload : ThreadTouched {
  static constexpr auto kType = OrchestrationEventType::ThreadUnpinned;
};

struct ThreadPinReordered {
  static constexpr auto kType = OrchestrationEventType::ThreadPinReordered;
  ThreadId thread_id;
  // Required here, while `ThreadPinned` may leave its key out: a reorder without a new key would
  // have nothing to say.
  std::string order_key;
  IsoDateTime updated_at;
  bool operator==(const ThreadPinReordered&) const = default;
};

// Absent members leave the property unchanged.
struct ThreadMetaUpdated {
  static constexpr auto kType = OrchestrationEventType::ThreadMetaUpdated;
  ThreadId thread_id;
  std::optional<std::string> title;
  // Absent, false and true are three different states. Testing the optional alone is true for a
  // present false, so read the value too.
  std::optional<bool> regenerate_title;
  std::optional<std::string> previous_title;
  support::Tristate<ThreadTitleRegeneration> title_regeneration;
  // Optional and not a tristate, because a thread is created with a model and has no "none" state
  // to go to; a project's default model can be null and so needs the third state.
  std::optional<ModelSelection> model_selection;
  // A thread may have no branch, as `ThreadCreated` shows, so an update must tell "now has none"
  // (null) from "not touched" (absent). The same goes for the worktree path.
  support::Tristate<std::string> branch;
  support::Tristate<std::string> worktree_path;
  IsoDateTime updated_at;
  bool operator==(const ThreadMetaUpdated&) const = default;
};

struct ThreadRuntimeModeSet {
  static constexpr auto kType = OrchestrationEventType::ThreadRuntimeModeSet;
  ThreadId thread_id;
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  IsoDateTime updated_at;
  bool operator==(const ThreadRuntimeModeSet&) const = default;
};

struct ThreadInteractionModeSet {
  static constexpr auto kType = OrchestrationEventType::ThreadInteractionModeSet;
  ThreadId thread_id;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  IsoDateTime updated_at;
  bool operator==(const ThreadInteractionModeSet&) const = default;
};

struct ThreadQlixAccountSet {
  static constexpr auto kType = OrchestrationEventType::ThreadQlixAccountSet;
  ThreadId thread_id;
  std::optional<QlixThreadAccount> account;  // null releases the pin
  IsoDateTime updated_at;
  bool operator==(const ThreadQlixAccountSet&) const = default;
};

// One message can take several of these events with the same `message_id`. For example "Hel" and
// "lo" arrive with `streaming` true; the closing event has `streaming` false and either the whole
// "Hello" or an empty text, which keeps what was gathered. Treating the closing text as one more
// piece would double the message.
struct ThreadMessageSent {
  static constexpr auto kType = OrchestrationEventType::ThreadMessageSent;
  ThreadId thread_id;
  MessageId message_id;
  OrchestrationMessageRole role = OrchestrationMessageRole::User;
  std::string text;  // a piece while streaming, the whole text (or empty: keep) at the end
  std::optional<std::vector<ChatAttachment>> attachments;  // left out when absent
  std::optional<TurnId> turn_id;                           // written as null when empty
  bool streaming = false;
  IsoDateTime created_at;
  IsoDateTime updated_at;
  bool operator==(const ThreadMessageSent&) const = default;
};

struct ThreadTurnStartRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadTurnStartRequested;
  ThreadId thread_id;
  MessageId message_id;
  // Absence has two levels: no selection at all, or a selection whose own `options` are absent,
  // which means the defaults of the named model.
  std::optional<ModelSelection> model_selection;
  std::optional<std::string> title_seed;
  // Unlike the model, both modes are plain members, so each start request states them in full and
  // falls back to the declared defaults if they are not set.
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  std::optional<SourceProposedPlanReference> source_proposed_plan;
  IsoDateTime created_at;
  bool operator==(const ThreadTurnStartRequested&) const = default;
};

struct ThreadTurnInterruptRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadTurnInterruptRequested;
  ThreadId thread_id;
  // May be empty: an interrupt can be requested for the thread without naming a turn.
  std::optional<TurnId> turn_id;
  IsoDateTime created_at;
  bool operator==(const ThreadTurnInterruptRequested&) const = default;
};

struct ThreadAgentControlRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadAgentControlRequested;
  ThreadId thread_id;
  RuntimeTaskId task_id;
  // Starts as `Stop`, the enumerator with value 0; a request to move the task to the background
  // must set it.
  ProviderAgentControlAction action = ProviderAgentControlAction::Stop;
  std::optional<std::string> tool_use_id;
  IsoDateTime created_at;
  bool operator==(const ThreadAgentControlRequested&) const = default;
};

struct ThreadMcpControlRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadMcpControlRequested;
  ThreadId thread_id;
  std::string server_name;
  ProviderMcpControlAction action = ProviderMcpControlAction::Reconnect;
  IsoDateTime created_at;
  bool operator==(const ThreadMcpControlRequested&) const = default;
};

struct ThreadApprovalResponseRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadApprovalResponseRequested;
  ThreadId thread_id;
  ApprovalRequestId request_id;
  // Starts as `Accept`, so whoever fills the record must assign the decision from the actual
  // answer; a skipped assignment would read as an approval.
  ProviderApprovalDecision decision = ProviderApprovalDecision::Accept;
  IsoDateTime created_at;
  bool operator==(const ThreadApprovalResponseRequested&) const = default;
};

struct ThreadUserInputResponseRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadUserInputResponseRequested;
  ThreadId thread_id;
  // Has the same id type as an approval response, so only the event type tells which sort of
  // request is being answered.
  ApprovalRequestId request_id;
  ProviderUserInputAnswers answers;
  IsoDateTime created_at;
  bool operator==(const ThreadUserInputResponseRequested&) const = default;
};

struct ThreadCheckpointRevertRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadCheckpointRevertRequested;
  ThreadId thread_id;
  std::uint64_t turn_count = 0;
  IsoDateTime created_at;
  bool operator==(const ThreadCheckpointRevertRequested&) const = default;
};

// Has no time of its own, unlike the request before it; the envelope's `occurred_at` is the time
// to use.
struct ThreadReverted {
  static constexpr auto kType = OrchestrationEventType::ThreadReverted;
  ThreadId thread_id;
  std::uint64_t turn_count = 0;
  bool operator==(const ThreadReverted&) const = default;
};

// Shared by `thread.session-stop-requested` and `thread.session-restart-requested`.
struct ThreadRequested {
  ThreadId thread_id;
  IsoDateTime created_at;
  bool operator==(const ThreadRequested&) const = default;
};
// As with the other shared records, stop and restart hold the same data and differ only in their
// variant index.
struct ThreadSessionStopRequestedPayload : ThreadRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadSessionStopRequested;
};
struct ThreadSessionRestartRequestedPayload : ThreadRequested {
  static constexpr auto kType = OrchestrationEventType::ThreadSessionRestartRequested;
};

struct ThreadSessionSet {
  static constexpr auto kType = OrchestrationEventType::ThreadSessionSet;
  ThreadId thread_id;
  // The session is carried whole, not as a set of changed members, so there is no "absent means
  // unchanged" rule here as there is in `ThreadMetaUpdated`.
  OrchestrationSession session;
  bool operator==(const ThreadSessionSet&) const = default;
};

struct ThreadProposedPlanUpserted {
  static constexpr auto kType = OrchestrationEventType::ThreadProposedPlanUpserted;
  ThreadId thread_id;
  OrchestrationProposedPlan proposed_plan;
  bool operator==(const ThreadProposedPlanUpserted&) const = default;
};

struct ThreadTurnDiffCompleted {
  static constexpr auto kType = OrchestrationEventType::ThreadTurnDiffCompleted;
  ThreadId thread_id;
  TurnId turn_id;
  std::uint64_t checkpoint_turn_count = 0;
  CheckpointRef checkpoint_ref;
  // Starts as `Ready`; any other outcome of the checkpoint has to be assigned.
  OrchestrationCheckpointStatus status = OrchestrationCheckpointStatus::Ready;
  std::vector<OrchestrationCheckpointFile> files;
  // Empty when the diff is not tied to an assistant message, so check it before use.
  std::optional<MessageId> assistant_message_id;
  IsoDateTime completed_at;
  bool operator==(const ThreadTurnDiffCompleted&) const = default;
};

struct ThreadActivityAppended {
  static constexpr auto kType = OrchestrationEventType::ThreadActivityAppended;
  ThreadId thread_id;
  OrchestrationThreadActivity activity;
  bool operator==(const ThreadActivityAppended&) const = default;
};

// One payload, tagged by the event type (alternative index == OrchestrationEventType).
using EventBody = std::variant<  //
    ProjectCreated, ProjectMetaUpdated, ProjectDeleted, ThreadCreated, ThreadDeleted, ThreadArchived,
    ThreadUnarchivedPayload, ThreadSettled, ThreadUnsettledPayload, ThreadSnoozed, ThreadUnsnoozedPayload,
    ThreadPinned, ThreadUnpinnedPayload, ThreadPinReordered, ThreadMetaUpdated, ThreadRuntimeModeSet,
    ThreadInteractionModeSet, ThreadQlixAccountSet, ThreadMessageSent, ThreadTurnStartRequested,
    ThreadTurnInterruptRequested, ThreadAgentControlRequested, ThreadMcpControlRequested,
    ThreadApprovalResponseRequested, ThreadUserInputResponseRequested, ThreadCheckpointRevertRequested,
    ThreadReverted, ThreadSessionStopRequestedPayload, ThreadSessionRestartRequestedPayload, ThreadSessionSet,
    ThreadProposedPlanUpserted, ThreadTurnDiffCompleted, ThreadActivityAppended>;
// Compares the counts only, not the order. Swapping `ThreadPinned` with `ThreadUnpinnedPayload`
// would still compile, and an unpin would then have index 11 and be reported as "thread.pinned".
static_assert(std::variant_size_v<EventBody> == kOrchestrationEventTypeCount);

// The cast needs no table because the alternatives follow the enum: a body holding `ThreadSettled`
// has index 7, which is `OrchestrationEventType::ThreadSettled`. The body must hold a value; a
// valueless variant has no index that matches a type.
inline OrchestrationEventType event_type_of(const EventBody& body) {
  return static_cast<OrchestrationEventType>(body.index());
}

// Known metadata members, each only when known, and every further member as it was read.
struct EventMetadata {
  std::optional<std::string> provider_turn_id;
  std::optional<ProviderItemId> provider_item_id;
  std::optional<std::string> adapter_key;
  std::optional<ApprovalRequestId> request_id;
  std::optional<IsoDateTime> ingested_at;
  // Members without a field above are kept here with their JSON values, so that reading an event
  // does not lose them.
  JsonObjectMap extra;
  bool operator==(const EventMetadata&) const = default;
};

// A stored event: its place in the log, its aggregate, its causes and its one payload.
struct OrchestrationEvent {
  std::uint64_t sequence = 0;
  EventId event_id;
  // Decides how `aggregate_id` is to be read, as that is a bare string for either kind. It starts
  // as `Thread`, so an event on a project must set it.
  OrchestrationAggregateKind aggregate_kind = OrchestrationAggregateKind::Thread;
  std::string aggregate_id;  // a ProjectId or ThreadId, after aggregate_kind
  std::uint64_t stream_version = 0;
  IsoDateTime occurred_at;
  std::optional<CommandId> command_id;
  std::optional<EventId> causation_event_id;
  std::optional<CorrelationId> correlation_id;
  OrchestrationActorKind actor_kind = OrchestrationActorKind::Server;
  EventMetadata metadata;
  EventBody body;

  // Computed from the body at each call, so replacing the body changes the type with it.
  OrchestrationEventType type() const { return event_type_of(body); }
  // Covers the envelope too: the same payload stored twice under different sequence numbers gives
  // unequal events.
  bool operator==(const OrchestrationEvent&) const = default;
};
using EventEnvelope = OrchestrationEvent;

}  // namespace kavri::contracts
