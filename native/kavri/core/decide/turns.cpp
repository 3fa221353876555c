// Requests to a thread's agent: turn starts, interrupts, agent and MCP control, answers to approvals and
// questions, checkpoint reverts and session control. They are only recorded; other parts act on them.
#include <fmt/format.h>

#include "kavri/core/decide/internal/frame.hpp"

namespace kavri::core::decision {

using namespace contracts;

namespace {

// A turn that implements a proposed plan may use a plan of any thread of the same project.
Checked check_source_plan(const Frame& frame, const OrchestrationThread& target,
                          const SourceProposedPlanReference& source) {
  // The source thread may be the target itself or another one, but it must be found before its
  // plans are searched.
  auto found = find_thread(frame, source.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& source_thread = **found;
  bool has_plan = false;
  for (const auto& plan : source_thread.proposed_plans)
    if (plan.id == source.plan_id) {
      has_plan = true;
      break;
    }
  // A missing plan is reported before a project mismatch, so the message below can rely on the
  // plan being there.
  if (!has_plan)
    return refuse(frame, fmt::format("Proposed plan '{}' does not exist on thread '{}'.", source.plan_id.view(),
                                     source.thread_id.view()));
  // Compares the projects of the two threads, since the plan is reached through its thread.
  if (source_thread.project_id != target.project_id)
    return refuse(frame, fmt::format("Proposed plan '{}' belongs to thread '{}' in a different project.",
                                     source.plan_id.view(), source.thread_id.view()));
  return {};
}

}  // namespace

// Yields two to five events: up to three that wake the thread, then the user's message and the
// turn request. The order matters, as the message has to stand before the request that names it as
// its cause. A thread that is not settled, archived or snoozed gives just the last two.
Decision decide(const Frame& frame, const ClientThreadTurnStartCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  // Runs before any event is built, so a bad plan reference refuses the whole command and the
  // thread is not woken.
  if (command.source_proposed_plan) {
    if (auto ok = check_source_plan(frame, thread, *command.source_proposed_plan); !ok)
      return std::unexpected(ok.error());
  }

  // One time from the command serves all the events, payloads included, so they share the same
  // moment.
  const IsoDateTime& at = command.created_at;
  const auto& id = command.thread_id;
  std::vector<PendingEvent> events;
  // Room for the fullest case: unsettled, unarchived, unsnoozed, message and request.
  events.reserve(5);
  // A new turn wakes the thread: it leaves the settled shelf, the archive and the snooze.
  if (thread.settled_override || thread.archived_at)
    events.push_back(thread_event(frame, command.command_id, id, at,
                                  ThreadUnsettledPayload{{.thread_id = id,
                                                          .reason = ThreadUnsettleReason::Activity,
                                                          .updated_at = at}}));
  // An archived thread gets this in addition to the unsettled event above, even when it has no
  // override. An override alone, of either kind, gives the unsettled event without this one.
  if (thread.archived_at)
    events.push_back(thread_event(frame, command.command_id, id, at,
                                  ThreadUnarchivedPayload{{.thread_id = thread.id, .updated_at = at}}));
  // Only the presence of a wake time counts; it is not compared with the time of the command.
  if (thread.snoozed_until.is_set())
    events.push_back(thread_event(frame, command.command_id, id, at,
                                  ThreadUnsnoozedPayload{{.thread_id = id,
                                                          .reason = ThreadUnsettleReason::Activity,
                                                          .updated_at = at}}));

  // The message is complete when sent, hence not streaming, and it has no turn id because the turn
  // has so far only been requested. Uploads are turned into stored attachments on the way.
  auto message = thread_event(frame, command.command_id, id, at,
                              ThreadMessageSent{
                                  .thread_id = id,
                                  .message_id = command.message.message_id,
                                  .role = OrchestrationMessageRole::User,
                                  .text = command.message.text,
                                  .attachments = map_turn_attachments(command.message.attachments),
                                  .turn_id = std::nullopt,
                                  .streaming = false,
                                  .created_at = at,
                                  .updated_at = at,
                              });
  // The turn runs with the thread's own modes; a client changes them on the thread first.
  auto requested = thread_event(frame, command.command_id, id, at,
                                ThreadTurnStartRequested{
                                    .thread_id = id,
                                    .message_id = command.message.message_id,
                                    .model_selection = command.model_selection,
                                    .title_seed = command.title_seed,
                                    .runtime_mode = thread.runtime_mode,
                                    .interaction_mode = thread.interaction_mode,
                                    .source_proposed_plan = command.source_proposed_plan,
                                    .created_at = at,
                                });
  // Links the request to the message that caused it. This must come before the moves below, since
  // afterwards the message's fields can no longer be relied on.
  requested.causation_event_id = message.event_id;
  events.push_back(std::move(message));
  events.push_back(std::move(requested));
  return events;
}

// Passes the turn id on as given, without comparing it with the thread's latest turn. The time is
// the command's own, as in the other requests below.
Decision decide(const Frame& frame, const ThreadTurnInterruptCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadTurnInterruptRequested{.thread_id = command.thread_id,
                                                          .turn_id = command.turn_id,
                                                          .created_at = command.created_at}));
}

// The task id and tool use id are copied into the event; the only condition checked here is that
// the thread exists.
Decision decide(const Frame& frame, const ThreadAgentControlCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadAgentControlRequested{.thread_id = command.thread_id,
                                                         .task_id = command.task_id,
                                                         .action = command.action,
                                                         .tool_use_id = command.tool_use_id,
                                                         .created_at = command.created_at}));
}

// Names the MCP server by the command's text and does not look it up here.
Decision decide(const Frame& frame, const ThreadMcpControlCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadMcpControlRequested{.thread_id = command.thread_id,
                                                       .server_name = command.server_name,
                                                       .action = command.action,
                                                       .created_at = command.created_at}));
}

// Does not check that the request is still open, so an answer to one already closed is recorded as
// well.
Decision decide(const Frame& frame, const ThreadApprovalRespondCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  auto event = thread_event(frame, command.command_id, command.thread_id, command.created_at,
                            ThreadApprovalResponseRequested{.thread_id = command.thread_id,
                                                            .request_id = command.request_id,
                                                            .decision = command.decision,
                                                            .created_at = command.created_at});
  // The request id is put in the metadata as well as in the payload, so the event can be matched
  // to its request without opening the approval payload.
  event.metadata.request_id = command.request_id;
  return single(std::move(event));
}

// Works like the approval answer above, but carries the answers to a question in place of a
// decision.
Decision decide(const Frame& frame, const ThreadUserInputRespondCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  auto event = thread_event(frame, command.command_id, command.thread_id, command.created_at,
                            ThreadUserInputResponseRequested{.thread_id = command.thread_id,
                                                             .request_id = command.request_id,
                                                             .answers = command.answers,
                                                             .created_at = command.created_at});
  // The same metadata field serves approvals and questions, so a reader of the metadata alone must
  // look at the event type to tell them apart.
  event.metadata.request_id = command.request_id;
  return single(std::move(event));
}

// Records the wanted turn count without comparing it with the thread's checkpoints; no message or
// turn is removed at this point.
Decision decide(const Frame& frame, const ThreadCheckpointRevertCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadCheckpointRevertRequested{.thread_id = command.thread_id,
                                                             .turn_count = command.turn_count,
                                                             .created_at = command.created_at}));
}

// Does not look at the session, so a stop is recorded even for a thread that has none. The inner
// braces fill the aggregate nested in the payload.
Decision decide(const Frame& frame, const ThreadSessionStopCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadSessionStopRequestedPayload{
                                 {.thread_id = command.thread_id, .created_at = command.created_at}}));
}

// A single event of its own, not a stop followed by a start, so whoever acts on it has to handle
// both halves.
Decision decide(const Frame& frame, const ThreadSessionRestartCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadSessionRestartRequestedPayload{
                                 {.thread_id = command.thread_id, .created_at = command.created_at}}));
}

}  // namespace kavri::core::decision

namespace kavri::core {

// Converts the uploads one by one and keeps their order and number; an empty list gives an empty
// list. It sits outside the decision namespace, in kavri::core, and is called by the turn start
// above.
std::vector<contracts::ChatAttachment> map_turn_attachments(
    const std::vector<contracts::UploadChatAttachment>& uploads) {
  std::vector<contracts::ChatAttachment> out;
  out.reserve(uploads.size());
  for (const auto& upload : uploads) out.push_back(contracts::stored_attachment(upload));
  return out;
}

}  // namespace kavri::core
