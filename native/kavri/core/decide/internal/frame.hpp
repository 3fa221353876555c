// What every decision shares: the frame of one command (read model, type name, actor), the lookups that
// refuse with the domain's sentences, and the builders of the events a decision yields.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/core/decide/decide.hpp"
#include "kavri/core/envelope/pending_event.hpp"

namespace kavri::core::decision {

using contracts::CommandId;
using contracts::IsoDateTime;
using contracts::OrchestrationProject;
using contracts::OrchestrationReadModel;
using contracts::OrchestrationThread;
using contracts::ProjectId;
using contracts::ThreadId;

// Passed by const reference to each lookup and `decide` overload, so that refusals and events are
// built the same way everywhere. It refers to the model without copying it: the model must outlive
// the frame and also the thread and project pointers that the lookups return, because these point
// into it.
struct Frame {
  const OrchestrationReadModel& model;
  std::string type_name;  // named once per command, used only in refusals
  // Stamped on every event that thread_event and project_event build.
  contracts::OrchestrationActorKind actor;
};

// A value or a refusal. A successful Found pointer is not null, because the lookups turn a missing
// record into a refusal, so callers test the expected and need no second check.
template <class T>
using Found = std::expected<T, CommandInvariantError>;
using Checked = std::expected<void, CommandInvariantError>;

// Returns the bare std::unexpected because it converts to Decision, Found and Checked alike; all
// three share the error type. The type name is copied, since one frame may be used for several
// refusals.
inline std::unexpected<CommandInvariantError> refuse(const Frame& frame, std::string detail) {
  return std::unexpected(CommandInvariantError{frame.type_name, std::move(detail)});
}

// Lookups see deleted records too; only the two that say "live" skip them.
Found<const OrchestrationThread*> find_thread(const Frame& frame, const ThreadId& id);
Found<const OrchestrationProject*> find_project(const Frame& frame, const ProjectId& id);
// Succeeds when the id is unknown. A deleted record still counts as present, so its id cannot be
// used for a new one.
Checked ensure_thread_absent(const Frame& frame, const ThreadId& id);
Checked ensure_project_absent(const Frame& frame, const ProjectId& id);
// An unknown id is reported as missing, not as archived.
Found<const OrchestrationThread*> find_unarchived_thread(const Frame& frame, const ThreadId& id);
Found<const OrchestrationThread*> find_archived_thread(const Frame& frame, const ThreadId& id);
// No other live project may have the same normalized root; `keep` is the project that may.
Checked ensure_workspace_root_free(const Frame& frame, std::string_view root, const ProjectId& keep);
// The live threads of a project, in read-model order.
std::vector<const OrchestrationThread*> collect_project_threads(const OrchestrationReadModel& model,
                                                                const ProjectId& project_id);

// The payload's type selects the alternative of the event body, so the argument must have exactly
// the type of one alternative. The caller chooses occurred_at: some commands pass their own
// created_at, others the clock's time.
template <class Payload>
PendingEvent thread_event(const Frame& frame, const CommandId& command_id, const ThreadId& thread_id,
                          const IsoDateTime& occurred_at, Payload payload) {
  return build_pending_event(contracts::OrchestrationAggregateKind::Thread, thread_id.str(), occurred_at, command_id,
                             frame.actor, contracts::EventBody(std::in_place_type<Payload>, std::move(payload)));
}

// The counterpart for the project aggregate: project_id becomes the aggregate id under which the
// event is recorded.
template <class Payload>
PendingEvent project_event(const Frame& frame, const CommandId& command_id, const ProjectId& project_id,
                           const IsoDateTime& occurred_at, Payload payload) {
  return build_pending_event(contracts::OrchestrationAggregateKind::Project, project_id.str(), occurred_at,
                             command_id, frame.actor, contracts::EventBody(std::in_place_type<Payload>, std::move(payload)));
}

// Moves the event into the vector; an initializer list would copy it.
inline Decision single(PendingEvent event) {
  std::vector<PendingEvent> events;
  events.push_back(std::move(event));
  return events;
}

// Client commands.
Decision decide(const Frame& frame, const contracts::ProjectCreateCommand& command);
Decision decide(const Frame& frame, const contracts::ProjectMetaUpdateCommand& command);
// With `force`, returns thread.deleted for each live thread and project.deleted last. Without it,
// a project that has live threads is refused.
Decision decide(const Frame& frame, const contracts::ProjectDeleteCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadCreateCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadDeleteCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadArchiveCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadUnarchiveCommand& command);
// Refused while the session is active, a request is open or a turn start is queued.
Decision decide(const Frame& frame, const contracts::ThreadSettleCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadUnsettleCommand& command);
// The wake time must lie after the clock's present; one equal to it, or one that is not a
// timestamp, is refused.
Decision decide(const Frame& frame, const contracts::ThreadSnoozeCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadUnsnoozeCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadPinCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadUnpinCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadPinReorderCommand& command);
// The thread is looked up before the fields are checked, so an unknown thread is reported even if
// the title fields conflict.
Decision decide(const Frame& frame, const contracts::ThreadMetaUpdateCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadRuntimeModeSetCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadInteractionModeSetCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadQlixAccountSetCommand& command);
// May return up to three wake-up events before the message and the turn request. The request
// carries the thread's modes, not the command's, and names the message event as its cause.
Decision decide(const Frame& frame, const contracts::ClientThreadTurnStartCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadTurnInterruptCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadAgentControlCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadMcpControlCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadApprovalRespondCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadUserInputRespondCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadCheckpointRevertCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadSessionStopCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadSessionRestartCommand& command);

// Internal commands.
Decision decide(const Frame& frame, const contracts::ThreadHistoryImportCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadSessionSetCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadMessageAssistantDeltaCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadMessageAssistantCompleteCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadProposedPlanUpsertCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadTurnDiffCompleteCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadActivityAppendCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadRevertCompleteCommand& command);
Decision decide(const Frame& frame, const contracts::ThreadTitleRegenerationCompleteCommand& command);

}  // namespace kavri::core::decision
