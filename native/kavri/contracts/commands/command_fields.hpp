// The fields of every command and of the records only commands carry, each declared once: the client
// command decoder (command_decode.cpp) reads them and the value form (command_value.cpp) writes them from
// these descriptions (json/record_fields.hpp). Fields are listed in the order of the command's JSON form; at
// the command level an object may leave out every key that is not required, and an array may stop before
// any field that is not required, except where a field is marked Optional. Only implementation files include
// this header.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"

namespace kavri::contracts {

// The joined name has to live somewhere, because a string view owns no characters. This gives each
// command type its own constant array with static storage, filled during compilation, so that
// record_name can hand out a view of it that never dangles.
template <class C>
inline constexpr auto kClientCommandName = [] {
  constexpr std::string_view prefix = "struct variant ClientCommand::";
  // Sized to the two parts exactly, with no terminating zero, so the array must be read together
  // with its size. For ThreadPin that is 30 + 9 = 39 characters.
  std::array<char, prefix.size() + C::kVariant.size()> out{};
  std::copy(prefix.begin(), prefix.end(), out.begin());
  std::copy(C::kVariant.begin(), C::kVariant.end(), out.begin() + prefix.size());
  return out;
}();

// How a decoding error names a command: "struct variant ClientCommand::ThreadCreate".
template <class C>
requires requires { C::kVariant; }
// The constraint limits this overload to types that have a kVariant. Records without one, such as
// TurnStartBootstrap, pass their error name as the first argument of their description instead.
constexpr std::string_view record_name(std::type_identity<C>) {
  return {kClientCommandName<C>.data(), kClientCommandName<C>.size()};
}

// The two fields every thread command starts with.
template <class T>
constexpr auto thread_command_fields() {
  // Returned as a group that the descriptions below put in front of their own fields, so both ids
  // keep the same two places in every thread command. T must have members with exactly these
  // names.
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id));
}

// ---- records of commands ----

template <class Attachment>
constexpr auto describe(std::type_identity<BasicTurnStartMessage<Attachment>>) {
  using T = BasicTurnStartMessage<Attachment>;
  // One description serves both attachment types. The role has no member behind it: it is the
  // constant "user", written with every message, so code that builds a message has nothing to set.
  return record_fields<T>("struct TurnStartMessage", field("messageId", &T::message_id),
                          fixed("role", FixedName{"user"}), field("text", &T::text),
                          field("attachments", &T::attachments));
}

// The tag is written as "type":"image" although the struct has no such member here. An upload
// without an id leaves the key out, so its object then has five members.
KAVRI_DESCRIBE(UploadChatAttachment, "struct variant UploadChatAttachment::Image",
               tagged("type", "image", "internally tagged enum UploadChatAttachment"), field("name", &T::name),
               field("mimeType", &T::mime_type), field("sizeBytes", &T::size_bytes), field("dataUrl", &T::data_url),
               field_if("id", &T::id));

// The two kinds of empty member differ in the output: an empty branch or worktree path is written
// as null, while an empty origin leaves its key out.
KAVRI_DESCRIBE(BootstrapCreateThread, "struct BootstrapCreateThread", field("projectId", &T::project_id),
               field("title", &T::title), field("modelSelection", &T::model_selection),
               field("runtimeMode", &T::runtime_mode), field("interactionMode", &T::interaction_mode),
               field_or_null("branch", &T::branch, Presence::Optional),
               field_or_null("worktreePath", &T::worktree_path, Presence::Optional), field("createdAt", &T::created_at),
               field_if("origin", &T::origin));

// With just the directory and base branch set, the object has two keys:
// {"baseBranch":"main","projectCwd":"/w"}. The other two are left out rather than written as null.
KAVRI_DESCRIBE(BootstrapPrepareWorktree, "struct BootstrapPrepareWorktree", field("projectCwd", &T::project_cwd),
               field("baseBranch", &T::base_branch), field_if("branch", &T::branch),
               field_if("startFromOrigin", &T::start_from_origin));

// Since all three parts may be left out, a bootstrap with nothing set is written as {}. That is
// not the same as a turn start without a bootstrap, which has no "bootstrap" key.
KAVRI_DESCRIBE(TurnStartBootstrap, "struct TurnStartBootstrap", field_if("createThread", &T::create_thread),
               field_if("prepareWorktree", &T::prepare_worktree), field_if("runSetupScript", &T::run_setup_script));

// No error name is given, unlike for the records above: the command that carries these messages is
// an internal one, which is written but not decoded.
KAVRI_DESCRIBE(ThreadHistoryImportMessage, field("messageId", &T::message_id), field("role", &T::role),
               field("text", &T::text), field("createdAt", &T::created_at));

// ---- client commands ----

KAVRI_DESCRIBE(ProjectCreateCommand, field("commandId", &T::command_id), field("projectId", &T::project_id),
               field("title", &T::title), field("workspaceRoot", &T::workspace_root),
               field_if("createWorkspaceRootIfMissing", &T::create_workspace_root_if_missing),
               field("defaultModelSelection", &T::default_model_selection), field("createdAt", &T::created_at));

// The default selection is three-state and handles absence itself, so it takes a plain field:
// absent leaves the key out and null is written as null. The optional members need field_if to be
// left out when empty.
KAVRI_DESCRIBE(ProjectMetaUpdateCommand, field("commandId", &T::command_id), field("projectId", &T::project_id),
               field_if("title", &T::title), field_if("workspaceRoot", &T::workspace_root),
               field("defaultModelSelection", &T::default_model_selection), field_if("scripts", &T::scripts));

// Only an empty flag is left out; an explicit false is a value and is written.
KAVRI_DESCRIBE(ProjectDeleteCommand, field("commandId", &T::command_id), field("projectId", &T::project_id),
               field_if("force", &T::force));

// An absent interaction mode is the default one; null is refused like any other value that is no mode.
KAVRI_DESCRIBE(ThreadCreateCommand, thread_command_fields<T>(), field("projectId", &T::project_id),
               field("title", &T::title), field("modelSelection", &T::model_selection),
               field("runtimeMode", &T::runtime_mode),
               field("interactionMode", &T::interaction_mode, Presence::Defaulted),
               field_or_null("branch", &T::branch, Presence::Optional),
               field_or_null("worktreePath", &T::worktree_path, Presence::Optional), field("createdAt", &T::created_at),
               field_if("origin", &T::origin));

// Covers all commands built on this template, so a new command with just the two ids needs a tag
// and an alias but no description of its own.
template <class Tag>
constexpr auto describe(std::type_identity<ThreadOnlyCommand<Tag>>) {
  return thread_command_fields<ThreadOnlyCommand<Tag>>();
}

template <class Tag>
constexpr auto describe(std::type_identity<ThreadUserReasonCommand<Tag>>) {
  using T = ThreadUserReasonCommand<Tag>;
  // The reason is a plain field, so it is written even when it still has its initial value.
  return record_fields<T>(thread_command_fields<T>(), field("reason", &T::reason));
}

// There is no createdAt here; the end of the snooze is the one time this command carries.
KAVRI_DESCRIBE(ThreadSnoozeCommand, thread_command_fields<T>(), field("snoozedUntil", &T::snoozed_until));

// A pin may come without an order key, and the key is then left out. The reorder command below
// uses a plain field for it, since the order key is all it has to say.
KAVRI_DESCRIBE(ThreadPinCommand, thread_command_fields<T>(), field_if("orderKey", &T::order_key));

KAVRI_DESCRIBE(ThreadPinReorderCommand, thread_command_fields<T>(), field("orderKey", &T::order_key));

// Two kinds of member are mixed here on purpose of meaning: title, regenerateTitle and
// modelSelection are either given or left out, while the last three also accept null. A
// "branch":null therefore reaches the command as null, and a missing "expectedBranch" as absent.
KAVRI_DESCRIBE(ThreadMetaUpdateCommand, thread_command_fields<T>(), field_if("title", &T::title),
               field_if("regenerateTitle", &T::regenerate_title), field_if("modelSelection", &T::model_selection),
               field("branch", &T::branch), field("expectedBranch", &T::expected_branch),
               field("worktreePath", &T::worktree_path));

// The mode is not marked Defaulted, so a missing key is not silently replaced by the default mode.
KAVRI_DESCRIBE(ThreadRuntimeModeSetCommand, thread_command_fields<T>(), field("runtimeMode", &T::runtime_mode),
               field("createdAt", &T::created_at));

// Unlike in thread.create, the interaction mode is not marked Defaulted here: setting the mode is
// the whole point of the command.
KAVRI_DESCRIBE(ThreadInteractionModeSetCommand, thread_command_fields<T>(),
               field("interactionMode", &T::interaction_mode), field("createdAt", &T::created_at));

// An absent account is taken as null: the thread follows the pool.
KAVRI_DESCRIBE(ThreadQlixAccountSetCommand, thread_command_fields<T>(), field_or_null("account", &T::account),
               field("createdAt", &T::created_at));

template <class Attachment>
constexpr auto describe(std::type_identity<BasicThreadTurnStartCommand<Attachment>>) {
  using T = BasicThreadTurnStartCommand<Attachment>;
  // The client form and the stored form share this list. They differ solely inside "message",
  // whose attachments are described by their own type, so a field added here appears in both
  // forms.
  return record_fields<T>(thread_command_fields<T>(), field("message", &T::message),
                          field_if("modelSelection", &T::model_selection), field_if("titleSeed", &T::title_seed),
                          field("runtimeMode", &T::runtime_mode), field("interactionMode", &T::interaction_mode),
                          field_if("bootstrap", &T::bootstrap),
                          field_if("sourceProposedPlan", &T::source_proposed_plan), field("createdAt", &T::created_at));
}

// An interrupt that names no turn leaves "turnId" out instead of writing null.
KAVRI_DESCRIBE(ThreadTurnInterruptCommand, thread_command_fields<T>(), field_if("turnId", &T::turn_id),
               field("createdAt", &T::created_at));

// The optional toolUseId stands before createdAt, so the order of the fields here does not
// separate required ones from optional ones.
KAVRI_DESCRIBE(ThreadAgentControlCommand, thread_command_fields<T>(), field("taskId", &T::task_id),
               field("action", &T::action), field_if("toolUseId", &T::tool_use_id), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadMcpControlCommand, thread_command_fields<T>(), field("serverName", &T::server_name),
               field("action", &T::action), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadApprovalRespondCommand, thread_command_fields<T>(), field("requestId", &T::request_id),
               field("decision", &T::decision), field("createdAt", &T::created_at));

// Answers are arbitrary JSON stored under a string key and pass through unchanged, for example
// {"q1":[-3],"q2":{"a":null,"b":1.5}}.
KAVRI_DESCRIBE(ThreadUserInputRespondCommand, thread_command_fields<T>(), field("requestId", &T::request_id),
               field("answers", &T::answers), field("createdAt", &T::created_at));

// A count of 0 is an ordinary value and is written as "turnCount":0, not treated as empty.
KAVRI_DESCRIBE(ThreadCheckpointRevertCommand, thread_command_fields<T>(), field("turnCount", &T::turn_count),
               field("createdAt", &T::created_at));

// Shared by stop and restart, which have the same keys and differ in their type string.
template <class Tag>
constexpr auto describe(std::type_identity<ThreadSessionCommand<Tag>>) {
  using T = ThreadSessionCommand<Tag>;
  return record_fields<T>(thread_command_fields<T>(), field("createdAt", &T::created_at));
}

// ---- internal commands (written only) ----

KAVRI_DESCRIBE(ThreadHistoryImportCommand, thread_command_fields<T>(), field("projectId", &T::project_id),
               field("title", &T::title), field("modelSelection", &T::model_selection),
               field("runtimeMode", &T::runtime_mode), field("interactionMode", &T::interaction_mode),
               field_or_null("branch", &T::branch), field_or_null("worktreePath", &T::worktree_path),
               field("messages", &T::messages), field("session", &T::session), field("createdAt", &T::created_at),
               field("updatedAt", &T::updated_at));

KAVRI_DESCRIBE(ThreadSessionSetCommand, thread_command_fields<T>(), field("session", &T::session),
               field("createdAt", &T::created_at));

// The delta is written even if it is an empty string; the turn id appears only when there is one.
KAVRI_DESCRIBE(ThreadMessageAssistantDeltaCommand, thread_command_fields<T>(), field("messageId", &T::message_id),
               field("delta", &T::delta), field_if("turnId", &T::turn_id), field("createdAt", &T::created_at));

// Has the same keys as the delta command above except for the text itself.
KAVRI_DESCRIBE(ThreadMessageAssistantCompleteCommand, thread_command_fields<T>(), field("messageId", &T::message_id),
               field_if("turnId", &T::turn_id), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadProposedPlanUpsertCommand, thread_command_fields<T>(), field("proposedPlan", &T::proposed_plan),
               field("createdAt", &T::created_at));

// An empty file list is written as [] and a zero turn count as 0, while a missing assistant
// message id leaves its key out.
KAVRI_DESCRIBE(ThreadTurnDiffCompleteCommand, thread_command_fields<T>(), field("turnId", &T::turn_id),
               field("completedAt", &T::completed_at), field("checkpointRef", &T::checkpoint_ref),
               field("status", &T::status), field("files", &T::files),
               field_if("assistantMessageId", &T::assistant_message_id),
               field("checkpointTurnCount", &T::checkpoint_turn_count), field("createdAt", &T::created_at));

KAVRI_DESCRIBE(ThreadActivityAppendCommand, thread_command_fields<T>(), field("activity", &T::activity),
               field("createdAt", &T::created_at));

// The members match those of thread.checkpoint.revert, so the type string is what tells the
// completion from the request.
KAVRI_DESCRIBE(ThreadRevertCompleteCommand, thread_command_fields<T>(), field("turnCount", &T::turn_count),
               field("createdAt", &T::created_at));

// A result without a title leaves "title" out, and there is no createdAt, so the smallest form has
// the two ids, the request id and the type.
KAVRI_DESCRIBE(ThreadTitleRegenerationCompleteCommand, thread_command_fields<T>(), field("requestId", &T::request_id),
               field_if("title", &T::title));

}  // namespace kavri::contracts
