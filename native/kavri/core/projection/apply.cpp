// The frame, the dispatch and the project and thread-setting events. The events that change what a thread
// holds are in thread_content.cpp.
#include "kavri/core/projection/apply.hpp"

#include <utility>
#include <variant>

#include "kavri/core/projection/thread_content.hpp"
#include "kavri/core/read_model/read_model.hpp"

namespace kavri::core {

using namespace contracts;

namespace {

template <class T>
void apply_three_state(const support::Tristate<T>& update, support::Tristate<T>& target) {
  // An absent update matches neither branch, so the target keeps its state. A null is stored as
  // null rather than erased, because the target is itself three-state and readers can tell null
  // from absent.
  if (update.is_null()) target = support::Tristate<T>::null();
  else if (update.is_set()) target = update.value();
}

// Places a created record: over the record with the same id, or at the end.
template <class Record>
void upsert_created(std::vector<Record>& list, IdPositions& positions, Record* existing, Record&& record) {
  // `existing` must be null or point into `list`. Overwriting in place keeps every record at its
  // position, so the position index stays right without an update.
  if (existing) {
    *existing = std::move(record);
    return;
  }
  // The index grows only while it has one entry per record. With three records and an empty index,
  // 0 != 3, so nothing is added and the index never covers just part of the list. With both empty,
  // the first id maps to position 0. This has to run before the push: `list.size()` is then the
  // new record's position, and its id has not been moved away yet.
  if (positions.size() == list.size()) positions.try_emplace(record.id.str(), list.size());
  list.push_back(std::move(record));
}

// Visitor for one event, living only for the duration of a `std::visit`. The operators are const
// yet change the model through the reference. There is no catch-all overload, so a new event type
// that no operator accepts stops the build instead of being skipped silently.
struct Applier {
  OrchestrationReadModel& model;
  const OrchestrationEvent& event;

  // Both lookups return null for an unknown id. The pointers lead into the model's vectors, so
  // they must not be kept across an insertion, which may reallocate the storage.
  OrchestrationProject* project(const ProjectId& id) const { return find_project(model, id.view()); }
  OrchestrationThread* thread(const ThreadId& id) const { return find_thread(model, id.view()); }

  // ---- projects ----

  void operator()(const ProjectCreated& p) const {
    // The record is built whole and replaces any earlier one. Creating a deleted project again
    // therefore also clears its deletion time and its repository identity.
    OrchestrationProject record{
        .id = p.project_id,
        .title = p.title,
        .workspace_root = p.workspace_root,
        .repository_identity = {},  // never taken from the event
        .default_model_selection = p.default_model_selection,
        .scripts = p.scripts,
        .created_at = p.created_at,
        .updated_at = p.updated_at,
        .deleted_at = std::nullopt,
    };
    upsert_created(model.projects, model.project_positions, project(p.project_id), std::move(record));
  }

  void operator()(const ProjectMetaUpdated& p) const {
    OrchestrationProject* target = project(p.project_id);
    // Only existence is checked here, not `deleted_at`, so a deleted project still takes edits and
    // stays deleted.
    if (!target) return;
    if (p.title) target->title = *p.title;
    if (p.workspace_root) target->workspace_root = *p.workspace_root;
    // Absent leaves the selection alone and null clears it. The target is a plain optional, so
    // afterwards a cleared selection looks the same as one never set.
    p.default_model_selection.apply_to(target->default_model_selection);
    if (p.scripts) target->scripts = *p.scripts;
    target->updated_at = p.updated_at;
  }

  void operator()(const ProjectDeleted& p) const {
    OrchestrationProject* target = project(p.project_id);
    if (!target) return;
    // The record stays in the list and is only marked, so the positions of the other projects do
    // not shift.
    target->deleted_at = p.deleted_at;
    target->updated_at = p.deleted_at;
  }

  // ---- thread creation and settings ----

  void operator()(const ThreadCreated& p) const {
    // Members not assigned below keep their defaults. Creating an existing thread again thus drops
    // its messages, activities, checkpoints, latest turn and pin, while the thread keeps its place
    // in the list.
    OrchestrationThread record;
    record.id = p.thread_id;
    record.project_id = p.project_id;
    record.title = p.title;
    record.model_selection = p.model_selection;
    record.runtime_mode = p.runtime_mode;
    record.interaction_mode = p.interaction_mode;
    record.branch = p.branch;
    record.worktree_path = p.worktree_path;
    record.created_at = p.created_at;
    record.updated_at = p.updated_at;
    record.origin = p.origin;
    // A new thread writes its snooze as null but carries no pin or title-regeneration state at all.
    record.snoozed_until = support::Tristate<IsoDateTime>::null();
    record.snoozed_at = support::Tristate<IsoDateTime>::null();
    upsert_created(model.threads, model.thread_positions, thread(p.thread_id), std::move(record));
  }

  // Finds the thread, lets `change` edit it, then stamps its updatedAt.
  template <class Change>
  void setting(const ThreadId& id, const IsoDateTime& updated_at, Change&& change) const {
    // For an unknown id `change` is never run. It is called right here and not stored, so the
    // callers' lambdas may capture the payload by reference. The stamp comes from the payload, not
    // from the event's `occurred_at`.
    OrchestrationThread* target = thread(id);
    if (!target) return;
    change(*target);
    target->updated_at = updated_at;
  }

  void operator()(const ThreadDeleted& p) const {
    setting(p.thread_id, p.deleted_at, [&](OrchestrationThread& t) { t.deleted_at = p.deleted_at; });
  }
  void operator()(const ThreadArchived& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) {
      t.archived_at = p.archived_at;
      // Written even when no regeneration was pending, so an archived thread shows null here,
      // never absent. Unarchiving does not bring the old request back.
      t.title_regeneration = support::Tristate<ThreadTitleRegeneration>::null();
    });
  }
  void operator()(const ThreadUnarchivedPayload& p) const {
    setting(p.thread_id, p.updated_at, [](OrchestrationThread& t) { t.archived_at.reset(); });
  }
  void operator()(const ThreadSettled& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) {
      t.settled_override = SettledOverride::Settled;
      t.settled_at = p.settled_at;
    });
  }
  void operator()(const ThreadUnsettledPayload& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) {
      // Only a user's unsettle pins the thread as active. Any other reason removes the override
      // altogether, and the settled time goes in both cases.
      if (p.reason == ThreadUnsettleReason::User) t.settled_override = SettledOverride::Active;
      else t.settled_override.reset();
      t.settled_at.reset();
    });
  }
  void operator()(const ThreadSnoozed& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) {
      t.snoozed_until = p.snoozed_until;
      t.snoozed_at = p.snoozed_at;
    });
  }
  void operator()(const ThreadUnsnoozedPayload& p) const {
    setting(p.thread_id, p.updated_at, [](OrchestrationThread& t) {
      // Null is also what a newly created thread holds, so a thread that was snoozed and woken
      // looks like one that never was.
      t.snoozed_until = support::Tristate<IsoDateTime>::null();
      t.snoozed_at = support::Tristate<IsoDateTime>::null();
    });
  }
  void operator()(const ThreadPinned& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) {
      t.pinned_at = p.pinned_at;
      // A pin without a key keeps the existing one: pinning with "k1" and then again with no key
      // changes `pinned_at` but leaves "k1".
      if (p.pin_order_key) t.pin_order_key = *p.pin_order_key;
    });
  }
  void operator()(const ThreadUnpinnedPayload& p) const {
    setting(p.thread_id, p.updated_at, [](OrchestrationThread& t) {
      // Null rather than absent, so an unpinned thread remains distinguishable from one that was
      // never pinned.
      t.pinned_at = support::Tristate<IsoDateTime>::null();
      t.pin_order_key = support::Tristate<std::string>::null();
    });
  }
  void operator()(const ThreadPinReordered& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) { t.pin_order_key = p.order_key; });
  }
  void operator()(const ThreadMetaUpdated& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) {
      if (p.title) t.title = *p.title;
      // The regeneration state keeps a null it is given, whereas a null for branch or worktree
      // path below simply empties the optional.
      apply_three_state(p.title_regeneration, t.title_regeneration);
      if (p.model_selection) t.model_selection = *p.model_selection;
      p.branch.apply_to(t.branch);
      p.worktree_path.apply_to(t.worktree_path);
    });
  }
  void operator()(const ThreadRuntimeModeSet& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) { t.runtime_mode = p.runtime_mode; });
  }
  void operator()(const ThreadInteractionModeSet& p) const {
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) { t.interaction_mode = p.interaction_mode; });
  }
  void operator()(const ThreadQlixAccountSet& p) const {
    // The account is copied as a whole, so an event carrying none releases the one the thread had.
    setting(p.thread_id, p.updated_at, [&](OrchestrationThread& t) { t.qlix_account = p.account; });
  }

  // ---- thread contents ----

  void operator()(const ThreadMessageSent& p) const {
    // Content events bypass `setting`: the functions they call receive the event's `occurred_at`
    // and do any stamping themselves. The payload is const on this path, so nothing can be moved
    // out of it.
    if (OrchestrationThread* t = thread(p.thread_id)) apply_message_sent(*t, p, event.occurred_at);
  }
  void operator()(const ThreadActivityAppended& p) const {
    if (OrchestrationThread* t = thread(p.thread_id)) apply_activity_appended(*t, p, event.occurred_at);
  }
  void operator()(const ThreadProposedPlanUpserted& p) const {
    if (OrchestrationThread* t = thread(p.thread_id)) apply_proposed_plan_upserted(*t, p, event.occurred_at);
  }
  void operator()(const ThreadSessionSet& p) const {
    if (OrchestrationThread* t = thread(p.thread_id)) apply_session_set(*t, p, event.occurred_at);
  }
  void operator()(const ThreadTurnDiffCompleted& p) const {
    if (OrchestrationThread* t = thread(p.thread_id)) apply_turn_diff_completed(*t, p, event.occurred_at);
  }
  void operator()(const ThreadReverted& p) const {
    if (OrchestrationThread* t = thread(p.thread_id)) apply_reverted(*t, p, event.occurred_at);
  }

  // ---- requests: recorded for the reactors, no change here ----

  void operator()(const ThreadTurnStartRequested&) const {}
  // These empty overloads are needed for the visit to compile. A request does not touch the
  // thread, not even its `updated_at`; only the model's sequence and time move.
  void operator()(const ThreadTurnInterruptRequested&) const {}
  void operator()(const ThreadAgentControlRequested&) const {}
  void operator()(const ThreadMcpControlRequested&) const {}
  void operator()(const ThreadApprovalResponseRequested&) const {}
  void operator()(const ThreadUserInputResponseRequested&) const {}
  void operator()(const ThreadCheckpointRevertRequested&) const {}
  void operator()(const ThreadSessionStopRequestedPayload&) const {}
  void operator()(const ThreadSessionRestartRequestedPayload&) const {}
};

}  // namespace

void apply_event_to_read_model(OrchestrationReadModel& model, const OrchestrationEvent& event) {
  // The frame is written before the dispatch, so it advances no matter whether the visitor finds
  // its target or does nothing.
  model.snapshot_sequence = event.sequence;
  model.updated_at = event.occurred_at;
  std::visit(Applier{model, event}, event.body);
}

void apply_event_to_read_model(OrchestrationReadModel& model, OrchestrationEvent&& event) {
  // Each branch below handles its type completely, so it must write the frame itself. The thread
  // is looked up before the payload is moved, and `occurred_at` lies outside the body, so it is
  // still intact afterwards.
  if (auto* appended = std::get_if<ThreadActivityAppended>(&event.body)) {
    model.snapshot_sequence = event.sequence;
    model.updated_at = event.occurred_at;
    if (OrchestrationThread* t = find_thread(model, appended->thread_id.view()))
      apply_activity_appended(*t, std::move(appended->activity), event.occurred_at);
    // Falling through would apply the event a second time, with its payload already moved from.
    return;
  }
  if (auto* sent = std::get_if<ThreadMessageSent>(&event.body)) {
    model.snapshot_sequence = event.sequence;
    model.updated_at = event.occurred_at;
    if (OrchestrationThread* t = find_thread(model, sent->thread_id.view()))
      apply_message_sent(*t, std::move(*sent), event.occurred_at);
    return;
  }
  if (auto* session = std::get_if<ThreadSessionSet>(&event.body)) {
    model.snapshot_sequence = event.sequence;
    model.updated_at = event.occurred_at;
    if (OrchestrationThread* t = find_thread(model, session->thread_id.view()))
      apply_session_set(*t, std::move(*session), event.occurred_at);
    return;
  }
  if (auto* diff = std::get_if<ThreadTurnDiffCompleted>(&event.body)) {
    model.snapshot_sequence = event.sequence;
    model.updated_at = event.occurred_at;
    if (OrchestrationThread* t = find_thread(model, diff->thread_id.view()))
      apply_turn_diff_completed(*t, std::move(*diff), event.occurred_at);
    return;
  }
  // The remaining types take the copying path. The && overload cannot bind to a const lvalue, so
  // this call cannot come back here.
  apply_event_to_read_model(model, std::as_const(event));
}

}  // namespace kavri::core
