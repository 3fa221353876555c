// The commands the server issues itself: they need only their thread (an import: its project, and no
// thread of that id yet); nothing in their content is refused.
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/decide/internal/frame.hpp"
#include "kavri/core/time/time.hpp"

namespace kavri::core::decision {

using namespace contracts;

namespace {

// A session that starts or runs, or a request for the user's answer, wakes a settled or archived thread
// (an active override too). Snoozes stay.
Decision with_wake(const Frame& frame, const OrchestrationThread& thread, const CommandId& command_id,
                   const ThreadId& thread_id, const IsoDateTime& at, PendingEvent own) {
  // Wake events go in front of the caller's own event, so whoever applies the list in order has
  // the thread awake before the session or activity lands on it. A settled and archived thread
  // yields unsettled, unarchived, own; one with no override that isn't archived yields own alone.
  std::vector<PendingEvent> events;
  // The archive date alone is enough: a thread with no override still gets the unsettled event
  // before it is unarchived.
  if (thread.settled_override || thread.archived_at) {
    events.push_back(thread_event(
        frame, command_id, thread_id, at,
        ThreadUnsettledPayload{{.thread_id = thread_id, .reason = ThreadUnsettleReason::Activity, .updated_at = at}}));
    if (auto unarchived = unarchive_if_archived(thread, at, command_id, frame.actor))
      events.push_back(std::move(*unarchived));
  }
  events.push_back(std::move(own));
  return events;
}

}  // namespace

// Turns one import into a whole thread history: created, the messages in the command's order, the
// session, then settled. Each event carries a time from the import rather than the current time,
// so the history keeps its own dates.
Decision decide(const Frame& frame, const ThreadHistoryImportCommand& command) {
  if (auto found = find_project(frame, command.project_id); !found) return std::unexpected(found.error());
  if (auto ok = ensure_thread_absent(frame, command.thread_id); !ok) return std::unexpected(ok.error());
  const auto& id = command.thread_id;
  std::vector<PendingEvent> events;
  // Three more than the messages: created, session set and settled. Three messages make room for
  // six events.
  events.reserve(command.messages.size() + 3);
  events.push_back(thread_event(frame, command.command_id, id, command.created_at,
                                ThreadCreated{.thread_id = id,
                                              .project_id = command.project_id,
                                              .title = command.title,
                                              .model_selection = command.model_selection,
                                              .runtime_mode = command.runtime_mode,
                                              .interaction_mode = command.interaction_mode,
                                              .branch = command.branch,
                                              .worktree_path = command.worktree_path,
                                              .created_at = command.created_at,
                                              .updated_at = command.updated_at,
                                              .origin = std::nullopt}));
  // Messages are neither sorted nor checked for repeated ids. Their text arrives complete, hence
  // streaming is false, and the creation time serves as the update time too.
  for (const auto& message : command.messages)
    events.push_back(thread_event(frame, command.command_id, id, message.created_at,
                                  ThreadMessageSent{.thread_id = id,
                                                    .message_id = message.message_id,
                                                    .role = message.role,
                                                    .text = message.text,
                                                    .attachments = std::nullopt,
                                                    .turn_id = std::nullopt,
                                                    .streaming = false,
                                                    .created_at = message.created_at,
                                                    .updated_at = message.created_at}));
  // Session and settling both take updated_at, while the creation event took created_at. Settled
  // comes last, so the session event cannot follow it.
  events.push_back(thread_event(frame, command.command_id, id, command.updated_at,
                                ThreadSessionSet{.thread_id = id, .session = command.session}));
  // an imported thread arrives settled
  events.push_back(thread_event(
      frame, command.command_id, id, command.updated_at,
      ThreadSettled{.thread_id = id, .settled_at = command.updated_at, .updated_at = command.updated_at}));
  return events;
}

// Records any session status, but just Starting and Running go through with_wake; a Ready session
// on an archived thread gives one session event and leaves the thread archived.
Decision decide(const Frame& frame, const ThreadSessionSetCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  auto own = thread_event(frame, command.command_id, command.thread_id, command.created_at,
                          ThreadSessionSet{.thread_id = command.thread_id, .session = command.session});
  const auto status = command.session.status;
  if (status != OrchestrationSessionStatus::Starting && status != OrchestrationSessionStatus::Running)
    return single(std::move(own));
  // The double dereference first opens the expected result and then follows the pointer to the
  // thread that it holds.
  return with_wake(frame, **found, command.command_id, command.thread_id, command.created_at, std::move(own));
}

// The event holds this delta alone, marked streaming, not the text so far. Joining the pieces is
// left to the code that applies events, so each delta must be applied for the completion to find
// the full text.
Decision decide(const Frame& frame, const ThreadMessageAssistantDeltaCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadMessageSent{.thread_id = command.thread_id,
                                               .message_id = command.message_id,
                                               .role = OrchestrationMessageRole::Assistant,
                                               .text = command.delta,
                                               .attachments = std::nullopt,
                                               .turn_id = command.turn_id,
                                               .streaming = true,
                                               .created_at = command.created_at,
                                               .updated_at = command.created_at}));
}

// The command brings no text, so it is read back from the message in the read model. Deltas
// therefore have to be applied before this is decided: after "Hel" and "lo" the event carries
// "Hello" with streaming false.
Decision decide(const Frame& frame, const ThreadMessageAssistantCompleteCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  // The final text is the text the deltas built up; the latest message of that id wins.
  std::string text;
  // An id found nowhere is no error: text stays empty and the completion event is still produced.
  const auto& messages = (*found)->messages;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->id == command.message_id) {
      text = it->text;
      break;
    }
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadMessageSent{.thread_id = command.thread_id,
                                               .message_id = command.message_id,
                                               .role = OrchestrationMessageRole::Assistant,
                                               .text = std::move(text),
                                               .attachments = std::nullopt,
                                               .turn_id = command.turn_id,
                                               .streaming = false,
                                               .created_at = command.created_at,
                                               .updated_at = command.created_at}));
}

Decision decide(const Frame& frame, const ThreadProposedPlanUpsertCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(
      frame, command.command_id, command.thread_id, command.created_at,
      ThreadProposedPlanUpserted{.thread_id = command.thread_id, .proposed_plan = command.proposed_plan}));
}

// Two times stay apart here: the event occurs at the command's created_at, while completed_at
// travels in the payload untouched.
Decision decide(const Frame& frame, const ThreadTurnDiffCompleteCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadTurnDiffCompleted{.thread_id = command.thread_id,
                                                     .turn_id = command.turn_id,
                                                     .checkpoint_turn_count = command.checkpoint_turn_count,
                                                     .checkpoint_ref = command.checkpoint_ref,
                                                     .status = command.status,
                                                     .files = command.files,
                                                     .assistant_message_id = command.assistant_message_id,
                                                     .completed_at = command.completed_at}));
}

Decision decide(const Frame& frame, const ThreadActivityAppendCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  auto own = thread_event(frame, command.command_id, command.thread_id, command.created_at,
                          ThreadActivityAppended{.thread_id = command.thread_id, .activity = command.activity});
  // Any activity that names a request carries it in the metadata, whatever its kind.
  const auto& payload = json_of(command.activity.payload);
  // Payloads that are not objects, null and arrays among them, skip this and leave request_id
  // unset. It has to happen before either return, as both move own away.
  if (payload.is_object()) {
    auto it = payload.find("requestId");
    if (it != payload.end() && it->is_string()) {
      // make can refuse a string, a blank one for instance; the activity is then still recorded,
      // without a request id in its metadata.
      if (auto request_id = ApprovalRequestId::make(it->get<std::string>())) own.metadata.request_id = *request_id;
    }
  }
  const auto& kind = command.activity.kind;
  // Only the two kinds that ask something wake the thread. An "approval.resolved" in the archive
  // is appended and the thread stays archived.
  if (kind != "approval.requested" && kind != "user-input.requested") return single(std::move(own));
  return with_wake(frame, **found, command.command_id, command.thread_id, command.created_at, std::move(own));
}

Decision decide(const Frame& frame, const ThreadRevertCompleteCommand& command) {
  if (auto found = find_thread(frame, command.thread_id); !found) return std::unexpected(found.error());
  return single(thread_event(frame, command.command_id, command.thread_id, command.created_at,
                             ThreadReverted{.thread_id = command.thread_id, .turn_count = command.turn_count}));
}

Decision decide(const Frame& frame, const ThreadTitleRegenerationCompleteCommand& command) {
  auto found = find_thread(frame, command.thread_id);
  if (!found) return std::unexpected(found.error());
  const OrchestrationThread& thread = **found;
  // is_set comes first because the value is meaningful only for a set field; with no request
  // pending, each result counts as late.
  const bool matches =
      thread.title_regeneration.is_set() && thread.title_regeneration.value().request_id == command.request_id;
  const IsoDateTime now = now_iso();
  ThreadMetaUpdated payload;
  payload.thread_id = command.thread_id;
  // Starting from the thread's own updated_at makes an unmatched result leave that date as it was,
  // though the event itself occurs now.
  payload.updated_at = thread.updated_at;
  if (matches) {
    // The title may be missing even in a matching result; the request is cleared all the same.
    payload.title = command.title;
    // Null and absent differ: null tells the reader of the event to clear the pending request,
    // absent to leave it alone.
    payload.title_regeneration = support::Tristate<ThreadTitleRegeneration>::null();
    payload.updated_at = now;
  }
  // A late result of another request is recorded but changes nothing.
  return single(thread_event(frame, command.command_id, command.thread_id, now, std::move(payload)));
}

}  // namespace kavri::core::decision
