// Orchestration commands: the 27 client commands, the 9 internal commands the server issues itself, and
// the unions that group them.
//
// Every command struct names its type string (`kType`) and the name of its variant as clients see it in
// decoding errors (`kVariant`). Fields follow the wire keys in the order of the command's JSON form.
// Optional members are `std::optional` (left out when empty) unless marked otherwise; three-state members
// (absent, null, set) are `Tristate`.
//
// A turn start exists in two forms with the same keys: the client form, whose attachments carry their
// image data, and the stored form, whose attachments name the stored file. The server decides the client
// form (the decision drops the image data when it records the message), so `ClientCommand` and
// `OrchestrationCommand` hold the client form; `DispatchableClientCommand` is the stored-form union.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/contracts/commands/records.hpp"
#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/project.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::contracts {

// ---- client commands, in union order ----

struct ProjectCreateCommand {
  // Written as the "type" member of the value form. kClientCommandTypeNames repeats the string at
  // this command's place in the union, so the two must be changed together; the value test
  // compares them.
  static constexpr std::string_view kType = "project.create";
  // Joined to a prefix by record_name in command_fields.hpp, so a decoding error calls this
  // command "struct variant ClientCommand::ProjectCreate".
  static constexpr std::string_view kVariant = "ProjectCreate";
  // The members of the commands have initializers, so a default-constructed command holds defined
  // values. This matters most for the enums and counts further down, which would otherwise be
  // indeterminate.
  CommandId command_id{};
  ProjectId project_id{};
  std::string title{};
  std::string workspace_root{};
  // Empty and false are different: an empty flag leaves the key out of the JSON form, a false one
  // is written.
  std::optional<bool> create_workspace_root_if_missing{};
  // Absent leaves the key out, while null is written as "defaultModelSelection":null, so the
  // difference survives in the value form.
  support::Tristate<ModelSelection> default_model_selection{};
  IsoDateTime created_at{};
  // Compares member by member, so a new member takes part without a change here, as long as its
  // type can be compared.
  bool operator==(const ProjectCreateCommand&) const = default;
};

// Absent members leave the setting unchanged.
struct ProjectMetaUpdateCommand {
  static constexpr std::string_view kType = "project.meta.update";
  static constexpr std::string_view kVariant = "ProjectMetaUpdate";
  CommandId command_id{};
  ProjectId project_id{};
  // An empty string is a given title, not a missing one; only the empty optional means that the
  // title was not mentioned.
  std::optional<std::string> title{};
  std::optional<std::string> workspace_root{};
  support::Tristate<ModelSelection> default_model_selection{};  // null removes the default
  // A list that is present but empty is a value of its own and differs from no list, which leaves
  // the scripts as they are.
  std::optional<std::vector<ProjectScript>> scripts{};
  bool operator==(const ProjectMetaUpdateCommand&) const = default;
};

struct ProjectDeleteCommand {
  static constexpr std::string_view kType = "project.delete";
  static constexpr std::string_view kVariant = "ProjectDelete";
  CommandId command_id{};
  ProjectId project_id{};
  // Three cases are possible: not given, false and true. The value form keeps them apart by
  // leaving the key out in the first case alone.
  std::optional<bool> force{};
  bool operator==(const ProjectDeleteCommand&) const = default;
};

// The command already carries the id of the thread to be created, next to the id of its project.
// Its members cover two ways of writing an empty optional, so the notes on the members matter when
// one is added.
struct ThreadCreateCommand {
  static constexpr std::string_view kType = "thread.create";
  static constexpr std::string_view kVariant = "ThreadCreate";
  CommandId command_id{};
  ThreadId thread_id{};
  ProjectId project_id{};
  std::string title{};
  ModelSelection model_selection{};
  // The initial value is written as "full-access". The description in command_fields.hpp does not
  // mark this key Defaulted, so the value serves commands built in code rather than a client's
  // missing key.
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  // Here the initial value has a second use: it is also what a missing "interactionMode" key in a
  // client's thread.create means.
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  std::optional<std::string> branch{};         // written as null when empty
  std::optional<std::string> worktree_path{};  // written as null when empty
  IsoDateTime created_at{};
  // Left out when empty, unlike the two members above, so a reader of the value form finds
  // "branch" and "worktreePath" every time but "origin" only when it is set.
  std::optional<ThreadOrigin> origin{};
  bool operator==(const ThreadCreateCommand&) const = default;
};

// The commands that name only a thread.
template <class Tag>
struct ThreadOnlyCommand {
  // Both names come from the tag, which must provide static members called type and variant. The
  // tag also makes each instantiation a distinct type, so each can be its own alternative in the
  // unions and be fetched by type.
  static constexpr std::string_view kType = Tag::type;
  static constexpr std::string_view kVariant = Tag::variant;
  CommandId command_id{};
  ThreadId thread_id{};
  bool operator==(const ThreadOnlyCommand&) const = default;
};
// A tag supplies constants and a distinct type; no command stores one as a member.
struct ThreadDeleteTag {
  static constexpr std::string_view type = "thread.delete", variant = "ThreadDelete";
};
struct ThreadArchiveTag {
  static constexpr std::string_view type = "thread.archive", variant = "ThreadArchive";
};
struct ThreadUnarchiveTag {
  static constexpr std::string_view type = "thread.unarchive", variant = "ThreadUnarchive";
};
// Its opposite, thread.unsettle, also carries a reason and is therefore built on
// ThreadUserReasonCommand below.
struct ThreadSettleTag {
  static constexpr std::string_view type = "thread.settle", variant = "ThreadSettle";
};
// Unpinning needs no order key, so it fits the form with two ids, while ThreadPinCommand is a
// struct of its own.
struct ThreadUnpinTag {
  static constexpr std::string_view type = "thread.unpin", variant = "ThreadUnpin";
};
using ThreadDeleteCommand = ThreadOnlyCommand<ThreadDeleteTag>;
using ThreadArchiveCommand = ThreadOnlyCommand<ThreadArchiveTag>;
using ThreadUnarchiveCommand = ThreadOnlyCommand<ThreadUnarchiveTag>;
using ThreadSettleCommand = ThreadOnlyCommand<ThreadSettleTag>;
using ThreadUnpinCommand = ThreadOnlyCommand<ThreadUnpinTag>;

// `thread.unsettle` and `thread.unsnooze`: the user takes a settle or a snooze back.
template <class Tag>
struct ThreadUserReasonCommand {
  // The names come from the tag in the same way as in ThreadOnlyCommand.
  static constexpr std::string_view kType = Tag::type;
  static constexpr std::string_view kVariant = Tag::variant;
  CommandId command_id{};
  ThreadId thread_id{};
  // Starts as User and is written in the value form even when it is left untouched.
  UserReason reason = UserReason::User;
  bool operator==(const ThreadUserReasonCommand&) const = default;
};
// The two commands built from this tag and the next have equal members, yet they are unrelated
// types: one cannot be assigned to the other or compared with it.
struct ThreadUnsettleTag {
  static constexpr std::string_view type = "thread.unsettle", variant = "ThreadUnsettle";
};
struct ThreadUnsnoozeTag {
  static constexpr std::string_view type = "thread.unsnooze", variant = "ThreadUnsnooze";
};
using ThreadUnsettleCommand = ThreadUserReasonCommand<ThreadUnsettleTag>;
using ThreadUnsnoozeCommand = ThreadUserReasonCommand<ThreadUnsnoozeTag>;

struct ThreadSnoozeCommand {
  static constexpr std::string_view kType = "thread.snooze";
  static constexpr std::string_view kVariant = "ThreadSnooze";
  CommandId command_id{};
  ThreadId thread_id{};
  IsoDateTime snoozed_until{};  // as sent; checked when decided
  bool operator==(const ThreadSnoozeCommand&) const = default;
};

struct ThreadPinCommand {
  static constexpr std::string_view kType = "thread.pin";
  static constexpr std::string_view kVariant = "ThreadPin";
  CommandId command_id{};
  ThreadId thread_id{};
  // Empty when the sender gives no order key; the JSON form then has no "orderKey" at all rather
  // than a null.
  std::optional<std::string> order_key{};
  bool operator==(const ThreadPinCommand&) const = default;
};

struct ThreadPinReorderCommand {
  static constexpr std::string_view kType = "thread.pin.reorder";
  static constexpr std::string_view kVariant = "ThreadPinReorder";
  CommandId command_id{};
  ThreadId thread_id{};
  // A plain string, in contrast to the optional in ThreadPinCommand, so a reorder without a key
  // cannot be expressed. An empty string would still count as a key.
  std::string order_key{};
  bool operator==(const ThreadPinReorderCommand&) const = default;
};

// Absent members leave the setting unchanged; null clears a three-state one.
struct ThreadMetaUpdateCommand {
  static constexpr std::string_view kType = "thread.meta.update";
  static constexpr std::string_view kVariant = "ThreadMetaUpdate";
  CommandId command_id{};
  ThreadId thread_id{};
  std::optional<std::string> title{};
  std::optional<bool> regenerate_title{};  // false is kept and counts as not asked
  // Has two states, so a sender can replace the selection or leave it alone but cannot clear it.
  // Compare the project's default selection, which is three-state and can be removed.
  std::optional<ModelSelection> model_selection{};
  // A "branch":null in the JSON gives the null state and a missing key gives the absent one. Code
  // that reads this member has to tell the two apart, since one clears the branch and the other
  // keeps it.
  support::Tristate<std::string> branch{};
  // Has its own three states, independent of the new branch: expecting null is a statement, while
  // absent states no expectation.
  support::Tristate<std::string> expected_branch{};
  support::Tristate<std::string> worktree_path{};
  bool operator==(const ThreadMetaUpdateCommand&) const = default;
};

// Carries the runtime mode alone. The interaction mode has a command of its own below, so changing
// both takes two commands.
struct ThreadRuntimeModeSetCommand {
  static constexpr std::string_view kType = "thread.runtime-mode.set";
  static constexpr std::string_view kVariant = "ThreadRuntimeModeSet";
  CommandId command_id{};
  ThreadId thread_id{};
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  IsoDateTime created_at{};
  bool operator==(const ThreadRuntimeModeSetCommand&) const = default;
};

struct ThreadInteractionModeSetCommand {
  static constexpr std::string_view kType = "thread.interaction-mode.set";
  static constexpr std::string_view kVariant = "ThreadInteractionModeSet";
  CommandId command_id{};
  ThreadId thread_id{};
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  IsoDateTime created_at{};
  bool operator==(const ThreadInteractionModeSetCommand&) const = default;
};

struct ThreadQlixAccountSetCommand {
  static constexpr std::string_view kType = "thread.qlix-account.set";
  static constexpr std::string_view kVariant = "ThreadQlixAccountSet";
  CommandId command_id{};
  ThreadId thread_id{};
  // The JSON form has no separate absent state for this member: a missing "account" key is also
  // read as null, so both end up as an empty optional.
  std::optional<QlixThreadAccount> account{};  // null: the thread follows the pool; written as null
  IsoDateTime created_at{};
  bool operator==(const ThreadQlixAccountSetCommand&) const = default;
};

template <class Attachment>
struct BasicThreadTurnStartCommand {
  // The client form and the stored form share the type string, so the JSON "type" cannot tell them
  // apart; the shape of the attachments does.
  static constexpr std::string_view kType = "thread.turn.start";
  static constexpr std::string_view kVariant = "ThreadTurnStart";
  CommandId command_id{};
  ThreadId thread_id{};
  // The one member whose type depends on the template parameter. Everything else is the same in
  // both forms, which lets to_stored_form copy it directly.
  BasicTurnStartMessage<Attachment> message{};
  // Empty when the turn start names no model; the key is then left out rather than written as
  // null.
  std::optional<ModelSelection> model_selection{};
  std::optional<std::string> title_seed{};
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  // A bootstrap that is present with nothing set is written as {}, which differs from no
  // bootstrap, where the key is missing. Code that tests this optional sees the first as set.
  std::optional<TurnStartBootstrap> bootstrap{};
  std::optional<SourceProposedPlanReference> source_proposed_plan{};
  IsoDateTime created_at{};
  bool operator==(const BasicThreadTurnStartCommand&) const = default;
};
// The client form: each image carries its data URL.
using ClientThreadTurnStartCommand = BasicThreadTurnStartCommand<UploadChatAttachment>;
// The stored form: each image names its stored file.
using ThreadTurnStartCommand = BasicThreadTurnStartCommand<ChatAttachment>;

struct ThreadTurnInterruptCommand {
  static constexpr std::string_view kType = "thread.turn.interrupt";
  static constexpr std::string_view kVariant = "ThreadTurnInterrupt";
  CommandId command_id{};
  ThreadId thread_id{};
  // Without a turn id the command names just the thread, and the "turnId" key is left out.
  std::optional<TurnId> turn_id{};
  IsoDateTime created_at{};
  bool operator==(const ThreadTurnInterruptCommand&) const = default;
};

struct ThreadAgentControlCommand {
  static constexpr std::string_view kType = "thread.agent.control";
  static constexpr std::string_view kVariant = "ThreadAgentControl";
  CommandId command_id{};
  ThreadId thread_id{};
  RuntimeTaskId task_id{};
  // Starts at a valid enumerator so that a default-constructed command can be written. Code that
  // builds the command sets the action it means.
  ProviderAgentControlAction action = ProviderAgentControlAction::Stop;
  // Optional next to the required task id; when empty, its key is left out.
  std::optional<std::string> tool_use_id{};
  IsoDateTime created_at{};
  bool operator==(const ThreadAgentControlCommand&) const = default;
};

struct ThreadMcpControlCommand {
  static constexpr std::string_view kType = "thread.mcp.control";
  static constexpr std::string_view kVariant = "ThreadMcpControl";
  CommandId command_id{};
  ThreadId thread_id{};
  // A plain string and not one of the id types, so the compiler does not catch it being mixed up
  // with other text.
  std::string server_name{};
  ProviderMcpControlAction action = ProviderMcpControlAction::Reconnect;
  IsoDateTime created_at{};
  bool operator==(const ThreadMcpControlCommand&) const = default;
};

struct ThreadApprovalRespondCommand {
  static constexpr std::string_view kType = "thread.approval.respond";
  static constexpr std::string_view kVariant = "ThreadApprovalRespond";
  CommandId command_id{};
  ThreadId thread_id{};
  // The same id type as in ThreadUserInputRespondCommand, so the type of the id alone does not
  // tell whether it belongs to an approval or to a question.
  ApprovalRequestId request_id{};
  // The initial value is Accept, so code that builds this command must set the decision whenever
  // it means something else.
  ProviderApprovalDecision decision = ProviderApprovalDecision::Accept;
  IsoDateTime created_at{};
  bool operator==(const ThreadApprovalRespondCommand&) const = default;
};

struct ThreadUserInputRespondCommand {
  static constexpr std::string_view kType = "thread.user-input.respond";
  static constexpr std::string_view kVariant = "ThreadUserInputRespond";
  CommandId command_id{};
  ThreadId thread_id{};
  ApprovalRequestId request_id{};
  // JSON answers under string keys. The value form gives them in key order, whatever order they
  // were added in: "q2" added before "q1" is still written after it.
  ProviderUserInputAnswers answers{};
  IsoDateTime created_at{};
  bool operator==(const ThreadUserInputRespondCommand&) const = default;
};

struct ThreadCheckpointRevertCommand {
  static constexpr std::string_view kType = "thread.checkpoint.revert";
  static constexpr std::string_view kVariant = "ThreadCheckpointRevert";
  CommandId command_id{};
  ThreadId thread_id{};
  // Unsigned, so a negative count cannot be held. Zero is a real target and is written as
  // "turnCount":0, which means that a forgotten count looks the same as a revert to turn 0.
  std::uint64_t turn_count = 0;
  IsoDateTime created_at{};
  bool operator==(const ThreadCheckpointRevertCommand&) const = default;
};

// `thread.session.stop` and `thread.session.restart`.
template <class Tag>
struct ThreadSessionCommand {
  // The tag supplies both names, as in ThreadOnlyCommand. The creation time is what keeps stop and
  // restart from using that simpler template.
  static constexpr std::string_view kType = Tag::type;
  static constexpr std::string_view kVariant = Tag::variant;
  CommandId command_id{};
  ThreadId thread_id{};
  IsoDateTime created_at{};
  bool operator==(const ThreadSessionCommand&) const = default;
};
struct ThreadSessionStopTag {
  static constexpr std::string_view type = "thread.session.stop", variant = "ThreadSessionStop";
};
// Adds no members, so restart has exactly the keys of stop under another type string.
struct ThreadSessionRestartTag {
  static constexpr std::string_view type = "thread.session.restart", variant = "ThreadSessionRestart";
};
using ThreadSessionStopCommand = ThreadSessionCommand<ThreadSessionStopTag>;
using ThreadSessionRestartCommand = ThreadSessionCommand<ThreadSessionRestartTag>;

// ---- internal commands, in union order ----

struct ThreadHistoryImportCommand {
  // Also the first alternative after the client commands in OrchestrationCommand, at index 27.
  static constexpr std::string_view kType = "thread.history.import";
  static constexpr std::string_view kVariant = "ThreadHistoryImport";
  CommandId command_id{};
  ThreadId thread_id{};
  ProjectId project_id{};
  std::string title{};
  ModelSelection model_selection{};
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  std::optional<std::string> branch{};         // written as null when empty
  std::optional<std::string> worktree_path{};  // written as null when empty
  // Not optional: an import without messages still holds a list, and the list is empty.
  std::vector<ThreadHistoryImportMessage> messages{};
  // The session is part of the import, so one command brings the thread, its messages and its
  // session together.
  OrchestrationSession session{};
  IsoDateTime created_at{};
  // Kept apart from the creation time, because an imported thread has both; other commands here
  // carry a creation time at most.
  IsoDateTime updated_at{};
  bool operator==(const ThreadHistoryImportCommand&) const = default;
};

struct ThreadSessionSetCommand {
  static constexpr std::string_view kType = "thread.session.set";
  static constexpr std::string_view kVariant = "ThreadSessionSet";
  CommandId command_id{};
  ThreadId thread_id{};
  // A complete session record rather than a set of changes. There is no absent state for its parts
  // at this level, unlike in ThreadMetaUpdateCommand.
  OrchestrationSession session{};
  IsoDateTime created_at{};
  bool operator==(const ThreadSessionSetCommand&) const = default;
};

struct ThreadMessageAssistantDeltaCommand {
  static constexpr std::string_view kType = "thread.message.assistant.delta";
  static constexpr std::string_view kVariant = "ThreadMessageAssistantDelta";
  CommandId command_id{};
  ThreadId thread_id{};
  MessageId message_id{};
  // A piece of the message's text. The message it belongs to is named by the id above, so pieces
  // for several messages can be told apart.
  std::string delta{};
  // Empty when the message has no turn to name; the key is then left out.
  std::optional<TurnId> turn_id{};
  IsoDateTime created_at{};
  bool operator==(const ThreadMessageAssistantDeltaCommand&) const = default;
};

// Names the message by its id and carries no text. The text travels in the delta commands, which
// use the same message id.
struct ThreadMessageAssistantCompleteCommand {
  static constexpr std::string_view kType = "thread.message.assistant.complete";
  static constexpr std::string_view kVariant = "ThreadMessageAssistantComplete";
  CommandId command_id{};
  ThreadId thread_id{};
  MessageId message_id{};
  std::optional<TurnId> turn_id{};
  IsoDateTime created_at{};
  bool operator==(const ThreadMessageAssistantCompleteCommand&) const = default;
};

struct ThreadProposedPlanUpsertCommand {
  static constexpr std::string_view kType = "thread.proposed-plan.upsert";
  static constexpr std::string_view kVariant = "ThreadProposedPlanUpsert";
  CommandId command_id{};
  ThreadId thread_id{};
  // The whole plan as one nested record, with no separate plan id beside it at the command level.
  OrchestrationProposedPlan proposed_plan{};
  IsoDateTime created_at{};
  bool operator==(const ThreadProposedPlanUpsertCommand&) const = default;
};

struct ThreadTurnDiffCompleteCommand {
  static constexpr std::string_view kType = "thread.turn.diff.complete";
  static constexpr std::string_view kVariant = "ThreadTurnDiffComplete";
  CommandId command_id{};
  ThreadId thread_id{};
  TurnId turn_id{};
  // Separate from created_at below: one is the time of completion, the other belongs to the
  // command, and the two may differ.
  IsoDateTime completed_at{};
  CheckpointRef checkpoint_ref{};
  // Starts as Ready, so a checkpoint in any other status, such as Missing, must be set explicitly.
  OrchestrationCheckpointStatus status = OrchestrationCheckpointStatus::Ready;
  // An empty list is written as [], so a turn that changed no files still has a "files" key.
  std::vector<OrchestrationCheckpointFile> files{};
  // Left out of the JSON form when there is no assistant message to name.
  std::optional<MessageId> assistant_message_id{};
  // Written even when it is 0, like the other counts.
  std::uint64_t checkpoint_turn_count = 0;
  IsoDateTime created_at{};
  bool operator==(const ThreadTurnDiffCompleteCommand&) const = default;
};

struct ThreadActivityAppendCommand {
  static constexpr std::string_view kType = "thread.activity.append";
  static constexpr std::string_view kVariant = "ThreadActivityAppend";
  CommandId command_id{};
  ThreadId thread_id{};
  // The activity is a nested record of its own; the command adds the thread and the time around
  // it.
  OrchestrationThreadActivity activity{};
  IsoDateTime created_at{};
  bool operator==(const ThreadActivityAppendCommand&) const = default;
};

struct ThreadRevertCompleteCommand {
  static constexpr std::string_view kType = "thread.revert.complete";
  static constexpr std::string_view kVariant = "ThreadRevertComplete";
  CommandId command_id{};
  ThreadId thread_id{};
  // Uses the same name and type as the count in ThreadCheckpointRevertCommand, so the two commands
  // have equal members and differ in their type.
  std::uint64_t turn_count = 0;
  IsoDateTime created_at{};
  bool operator==(const ThreadRevertCompleteCommand&) const = default;
};

// The one internal command without a creation time. It is also the last alternative of the union,
// which the value test relies on.
struct ThreadTitleRegenerationCompleteCommand {
  static constexpr std::string_view kType = "thread.title.regeneration.complete";
  static constexpr std::string_view kVariant = "ThreadTitleRegenerationComplete";
  CommandId command_id{};
  ThreadId thread_id{};
  CommandId request_id{};  // the pending regeneration this completes
  std::optional<std::string> title{};  // none when no title was produced
  bool operator==(const ThreadTitleRegenerationCompleteCommand&) const = default;
};

// ---- unions ----

template <class TurnStart>
using BasicClientCommand = std::variant<  //
    ProjectCreateCommand, ProjectMetaUpdateCommand, ProjectDeleteCommand, ThreadCreateCommand,
    ThreadDeleteCommand, ThreadArchiveCommand, ThreadUnarchiveCommand, ThreadSettleCommand,
    ThreadUnsettleCommand, ThreadSnoozeCommand, ThreadUnsnoozeCommand, ThreadPinCommand, ThreadUnpinCommand,
    ThreadPinReorderCommand, ThreadMetaUpdateCommand, ThreadRuntimeModeSetCommand,
    ThreadInteractionModeSetCommand, ThreadQlixAccountSetCommand, TurnStart, ThreadTurnInterruptCommand,
    ThreadAgentControlCommand, ThreadMcpControlCommand, ThreadApprovalRespondCommand,
    ThreadUserInputRespondCommand, ThreadCheckpointRevertCommand, ThreadSessionStopCommand,
    ThreadSessionRestartCommand>;

// The 27 client commands as a client sends them (turn start in the client form).
using ClientCommand = BasicClientCommand<ClientThreadTurnStartCommand>;
// The same 27 with the turn start in its stored form.
using DispatchableClientCommand = BasicClientCommand<ThreadTurnStartCommand>;
// Also sizes kClientCommandTypeNames. A new client command needs an entry in BasicClientCommand,
// one in OrchestrationCommand, one in the list of names, and this number raised.
inline constexpr std::size_t kClientCommandCount = 27;
// Stops compilation when the union and the number drift apart. It compares the count, not the
// order.
static_assert(std::variant_size_v<ClientCommand> == kClientCommandCount);

// The 9 commands only the server issues.
using InternalCommand = std::variant<  //
    ThreadHistoryImportCommand, ThreadSessionSetCommand, ThreadMessageAssistantDeltaCommand,
    ThreadMessageAssistantCompleteCommand, ThreadProposedPlanUpsertCommand, ThreadTurnDiffCompleteCommand,
    ThreadActivityAppendCommand, ThreadRevertCompleteCommand, ThreadTitleRegenerationCompleteCommand>;
inline constexpr std::size_t kInternalCommandCount = 9;
// The same guard for the internal commands.
static_assert(std::variant_size_v<InternalCommand> == kInternalCommandCount);

// Every command the decision accepts: the 27 client commands, then the 9 internal ones.
using OrchestrationCommand = std::variant<  //
    ProjectCreateCommand, ProjectMetaUpdateCommand, ProjectDeleteCommand, ThreadCreateCommand,
    ThreadDeleteCommand, ThreadArchiveCommand, ThreadUnarchiveCommand, ThreadSettleCommand,
    ThreadUnsettleCommand, ThreadSnoozeCommand, ThreadUnsnoozeCommand, ThreadPinCommand, ThreadUnpinCommand,
    ThreadPinReorderCommand, ThreadMetaUpdateCommand, ThreadRuntimeModeSetCommand,
    ThreadInteractionModeSetCommand, ThreadQlixAccountSetCommand, ClientThreadTurnStartCommand,
    ThreadTurnInterruptCommand, ThreadAgentControlCommand, ThreadMcpControlCommand,
    ThreadApprovalRespondCommand, ThreadUserInputRespondCommand, ThreadCheckpointRevertCommand,
    ThreadSessionStopCommand, ThreadSessionRestartCommand,  //
    ThreadHistoryImportCommand, ThreadSessionSetCommand, ThreadMessageAssistantDeltaCommand,
    ThreadMessageAssistantCompleteCommand, ThreadProposedPlanUpsertCommand, ThreadTurnDiffCompleteCommand,
    ThreadActivityAppendCommand, ThreadRevertCompleteCommand, ThreadTitleRegenerationCompleteCommand>;
// Catches a command added to one union but not to the other, since 27 + 9 must equal the size of
// the combined list. A wrong order passes this check; the value test finds it for the client part
// by comparing names by index.
static_assert(std::variant_size_v<OrchestrationCommand> == kClientCommandCount + kInternalCommandCount);

// The type strings of the client commands in union order (the list unknown-type errors give).
inline constexpr std::array<std::string_view, kClientCommandCount> kClientCommandTypeNames = {
    "project.create",          "project.meta.update",         "project.delete",
    "thread.create",           "thread.delete",               "thread.archive",
    "thread.unarchive",        "thread.settle",               "thread.unsettle",
    "thread.snooze",           "thread.unsnooze",             "thread.pin",
    "thread.unpin",            "thread.pin.reorder",          "thread.meta.update",
    "thread.runtime-mode.set", "thread.interaction-mode.set", "thread.qlix-account.set",
    "thread.turn.start",       "thread.turn.interrupt",       "thread.agent.control",
    "thread.mcp.control",      "thread.approval.respond",     "thread.user-input.respond",
    "thread.checkpoint.revert", "thread.session.stop",        "thread.session.restart"};

// The type string of a command, read from its variant (no copy of the command).
template <class... Ts>
std::string_view command_type(const std::variant<Ts...>& command) {
  // The type is decayed because the visitor receives a const reference. The view points at a
  // static constant, so it stays valid after the command is gone.
  return std::visit([](const auto& c) -> std::string_view { return std::decay_t<decltype(c)>::kType; }, command);
}

// Moves a client or internal command into the union of all commands.
OrchestrationCommand to_orchestration_command(ClientCommand command);
// Takes the command by value, so a caller that passes a temporary or moves its command in avoids a
// copy. The overload is chosen by the union, and the result holds the same command type as the
// argument did.
OrchestrationCommand to_orchestration_command(InternalCommand command);

// The stored form of a turn start: each upload becomes the attachment that names its stored file.
ThreadTurnStartCommand to_stored_form(const ClientThreadTurnStartCommand& command);

}  // namespace kavri::contracts
