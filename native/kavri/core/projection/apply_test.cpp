// Records are built with designated initializers that name only the members a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "kavri/core/projection/apply.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/testing/orchestration_builders.hpp"

namespace kavri::core {
namespace {

using namespace testing;
using support::Tristate;

constexpr std::string_view kT0 = "2026-01-01T00:00:00.000Z";
constexpr std::string_view kT1 = "2026-01-05T00:00:00.000Z";

TEST(ApplyEvent, EventForAnUnknownTargetOnlyAdvancesTheFrame) {
  Folder f;
  f.fold(project_created("p1"));
  f.fold(thread_created("t1"));
  // A copy, not a reference, so the later comparisons have an untouched state to compare against.
  const OrchestrationReadModel before = f.model;
  // The bodies take different routes through the dispatch: a thread setting, a content event, a
  // project event and a revert. Each route has its own check for a missing target. The odd "x"
  // times would show up if a payload reached a record.
  std::vector<EventBody> bodies = {
      ThreadArchived{.thread_id = id<ThreadId>("ghost"), .archived_at = "x", .updated_at = "x"},
      message_sent("ghost", "m", OrchestrationMessageRole::User, "hi", false, kT1),
      ProjectDeleted{.project_id = id<ProjectId>("ghost"), .deleted_at = "x"},
      ThreadReverted{.thread_id = id<ThreadId>("ghost"), .turn_count = 0},
  };
  for (auto& body : bodies) {
    f.fold(std::move(body), "2026-03-03T00:00:00.000Z");
    // The folder keeps its own count, so this fails if an event with no target is dropped without
    // advancing the sequence.
    EXPECT_EQ(f.model.snapshot_sequence, f.sequence);
    EXPECT_EQ(f.model.updated_at, "2026-03-03T00:00:00.000Z");
    // Whole lists are compared, so a record added for "ghost" fails as surely as a changed field
    // in "p1" or "t1".
    EXPECT_EQ(f.model.projects, before.projects);
    EXPECT_EQ(f.model.threads, before.threads);
  }
}

TEST(ApplyEvent, ProjectCreatedAgainReplacesInPlaceAndNeverTakesTheRepositoryIdentity) {
  Folder f;
  auto first = project_created("p1");
  // The payload really carries an identity, so finding it absent at the end proves that it was
  // ignored, not merely missing.
  first.repository_identity = RepositoryIdentity{.canonical_key = "github.com/a/b"};
  f.fold(first);
  // A second project is needed to tell replacing from appending: an erase and push would leave
  // "p2" at position 0 and "p1" at 1.
  f.fold(project_created("p2"));
  f.fold(ProjectDeleted{.project_id = id<ProjectId>("p1"), .deleted_at = "2026-01-03T00:00:00.000Z"});
  auto again = project_created("p1", kT1);
  again.title = "Again";
  f.fold(again);

  ASSERT_EQ(f.model.projects.size(), 2u);
  const auto& p1 = f.model.projects[0];
  EXPECT_EQ(p1.id.str(), "p1");
  EXPECT_EQ(p1.title, "Again");
  // The new record is written without a deletion time, so creating the project again undoes the
  // deletion above.
  EXPECT_FALSE(p1.deleted_at);
  EXPECT_TRUE(p1.repository_identity.is_absent());
  // Comparing addresses checks that the lookup for "p2" still leads to position 1 after its
  // neighbour was replaced.
  EXPECT_EQ(find_project(f.model, "p2"), &f.model.projects[1]);
}

TEST(ApplyEvent, ProjectMetaUpdatedAppliesPresentKeysAndStillAppliesToADeletedProject) {
  Folder f;
  auto created = project_created("p1");
  created.default_model_selection = model_selection("a");
  f.fold(created);
  // Deleting first means that both updates below run against a deleted project.
  f.fold(ProjectDeleted{.project_id = id<ProjectId>("p1"), .deleted_at = "2026-01-03T00:00:00.000Z"});
  EXPECT_EQ(f.model.projects[0].updated_at, "2026-01-03T00:00:00.000Z");

  // The model selection and the scripts are left out, so this update must change only the title
  // and the time.
  ProjectMetaUpdated rename{.project_id = id<ProjectId>("p1"), .title = "Renamed", .updated_at = "2026-01-04T00:00:00.000Z"};
  f.fold(rename);
  EXPECT_EQ(f.model.projects[0].title, "Renamed");
  EXPECT_EQ(f.model.projects[0].default_model_selection, model_selection("a"));  // absent: unchanged
  EXPECT_TRUE(f.model.projects[0].deleted_at);                                   // stays deleted

  ProjectMetaUpdated clear{.project_id = id<ProjectId>("p1"), .updated_at = "2026-01-05T00:00:00.000Z"};
  // An explicit null, in contrast to the rename above, where the same key was absent and the
  // selection "a" survived.
  clear.default_model_selection = Tristate<ModelSelection>::null();
  clear.scripts = std::vector<ProjectScript>{{.id = "s", .name = "Test", .command = "make test"}};
  f.fold(clear);
  EXPECT_FALSE(f.model.projects[0].default_model_selection);
  EXPECT_EQ(f.model.projects[0].scripts.size(), 1u);
  EXPECT_EQ(f.model.projects[0].title, "Renamed");
  EXPECT_EQ(f.model.projects[0].updated_at, "2026-01-05T00:00:00.000Z");
}

TEST(ApplyEvent, ThreadCreatedStartsWithNullSnoozeAndNoPinStateAndReplacesInPlace) {
  Folder f;
  f.fold(thread_created("t1"));
  f.fold(thread_created("t2"));
  // This refers to the live thread, not a copy, so the checks on the initial state have to come
  // before the folds that change it.
  const auto& fresh = f.thread("t1");
  EXPECT_TRUE(fresh.snoozed_until.is_null());
  EXPECT_TRUE(fresh.snoozed_at.is_null());
  EXPECT_TRUE(fresh.pinned_at.is_absent());
  EXPECT_TRUE(fresh.pin_order_key.is_absent());
  EXPECT_TRUE(fresh.title_regeneration.is_absent());

  // The thread is filled with a message, an activity, a checkpoint and a pin. Without them the
  // checks for empty lists after the second creation would pass even if nothing had been replaced.
  f.fold(message_sent("t1", "m1", OrchestrationMessageRole::User, "hi", false, kT1));
  f.fold(activity_appended("t1", activity("a1", "tool.started", "{}", kT1)));
  f.fold(turn_diff("t1", "turn1", 1, OrchestrationCheckpointStatus::Ready, kT1));
  f.fold(ThreadPinned{.thread_id = id<ThreadId>("t1"), .pinned_at = "x", .pin_order_key = "a0", .updated_at = "x"});
  // The different project id "p9" shows that the fields come from the second event and not from
  // the record it replaces.
  f.fold(thread_created("t1", "p9", kT1));

  ASSERT_EQ(f.model.threads.size(), 2u);
  const auto& t1 = f.model.threads[0];
  EXPECT_EQ(t1.id.str(), "t1");
  EXPECT_EQ(t1.project_id.str(), "p9");
  EXPECT_TRUE(t1.messages.empty());
  EXPECT_TRUE(t1.activities.empty());
  EXPECT_TRUE(t1.checkpoints.empty());
  EXPECT_FALSE(t1.latest_turn);
  // Absent, not null: the replacement starts from defaults, whereas an unpin event would have left
  // null here.
  EXPECT_TRUE(t1.pinned_at.is_absent());
  EXPECT_EQ(&f.thread("t2"), &f.model.threads[1]);
}

// One row of the settings table. The check sees only the thread left after the last body, so
// anything an earlier body did must still be visible then to be tested.
struct SettingCase {
  const char* name;
  std::vector<EventBody> bodies;  // applied in order to a fresh thread "t1"
  std::function<void(const OrchestrationThread&)> check;
};

TEST(ApplyEvent, ThreadSettingEvents) {
  const ThreadId t = id<ThreadId>("t1");
  const std::string u = "2026-02-02T00:00:00.000Z";
  ThreadPinned pin_with_key{.thread_id = t, .pinned_at = "p1", .pin_order_key = "k1", .updated_at = u};
  // Differs from the pin above in its time and in having no key, so a case can tell which of the
  // two values was replaced.
  ThreadPinned pin_without_key{.thread_id = t, .pinned_at = "p2", .pin_order_key = std::nullopt, .updated_at = u};
  ThreadMetaUpdated regenerate{.thread_id = t, .updated_at = u};
  // Gives the archive case a pending regeneration to clear. On a fresh thread the state is absent,
  // so the case would not show a real value being removed.
  regenerate.title_regeneration = ThreadTitleRegeneration{.request_id = id<CommandId>("c"), .started_at = "s"};
  ThreadMetaUpdated set_branch{.thread_id = t, .title = "New title", .updated_at = u};
  set_branch.branch = std::string("feature");
  ThreadMetaUpdated clear_branch{.thread_id = t, .updated_at = u};
  clear_branch.branch = Tristate<std::string>::null();

  std::vector<SettingCase> cases;
  // The deletion time differs from `u`, and the payload has no separate update time, so the loop
  // below leaves the `updated_at` check to this case.
  cases.push_back({"deleted sets deletedAt and takes updatedAt from it",
                   {ThreadDeleted{.thread_id = t, .deleted_at = "2026-03-03T00:00:00.000Z"}},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.deleted_at, "2026-03-03T00:00:00.000Z");
                     EXPECT_EQ(th.updated_at, "2026-03-03T00:00:00.000Z");
                   }});
  cases.push_back({"archived clears a pending title regeneration to null",
                   {regenerate, ThreadArchived{.thread_id = t, .archived_at = "a", .updated_at = u}},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.archived_at, "a");
                     EXPECT_TRUE(th.title_regeneration.is_null());
                   }});
  cases.push_back({"unarchived",
                   {ThreadArchived{.thread_id = t, .archived_at = "a", .updated_at = u},
                    ThreadUnarchivedPayload{{t, u}}},
                   [](const OrchestrationThread& th) { EXPECT_FALSE(th.archived_at); }});
  // Together with the next case this covers both branches of the unsettle handler: the user's
  // reason sets Active, the activity reason leaves no override. The settled time is gone in both.
  cases.push_back({"settled then unsettled by the user becomes active",
                   {ThreadSettled{.thread_id = t, .settled_at = "s", .updated_at = u},
                    ThreadUnsettledPayload{{t, ThreadUnsettleReason::User, u}}},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.settled_override, SettledOverride::Active);
                     EXPECT_FALSE(th.settled_at);
                   }});
  cases.push_back({"unsettled by activity leaves no override",
                   {ThreadSettled{.thread_id = t, .settled_at = "s", .updated_at = u},
                    ThreadUnsettledPayload{{t, ThreadUnsettleReason::Activity, u}}},
                   [](const OrchestrationThread& th) {
                     EXPECT_FALSE(th.settled_override);
                     EXPECT_FALSE(th.settled_at);
                   }});
  cases.push_back({"snoozed then unsnoozed is null, not absent",
                   {ThreadSnoozed{.thread_id = t, .snoozed_until = "w", .snoozed_at = "s", .updated_at = u},
                    ThreadUnsnoozedPayload{{t, ThreadUnsettleReason::User, u}}},
                   [](const OrchestrationThread& th) {
                     EXPECT_TRUE(th.snoozed_until.is_null());
                     EXPECT_TRUE(th.snoozed_at.is_null());
                   }});
  // The second pin moves the time from "p1" to "p2" but names no key, so "k1" has to survive from
  // the first.
  cases.push_back({"a pin without a key keeps the key the thread has",
                   {pin_with_key, pin_without_key},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.pinned_at.value(), "p2");
                     EXPECT_EQ(th.pin_order_key.value(), "k1");
                   }});
  // The pin comes first so that there are values to remove. Expecting null also rules out a reset
  // to absent, the state of a fresh thread.
  cases.push_back({"unpinned leaves both null",
                   {pin_with_key, ThreadUnpinnedPayload{{t, u}}},
                   [](const OrchestrationThread& th) {
                     EXPECT_TRUE(th.pinned_at.is_null());
                     EXPECT_TRUE(th.pin_order_key.is_null());
                   }});
  cases.push_back({"pin reordered changes only the key",
                   {pin_with_key, ThreadPinReordered{.thread_id = t, .order_key = "k9", .updated_at = u}},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.pinned_at.value(), "p1");
                     EXPECT_EQ(th.pin_order_key.value(), "k9");
                   }});
  // The update does not mention the worktree path, so it must stay empty while title and branch
  // are set.
  cases.push_back({"meta updated sets and clears by three states",
                   {set_branch},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.title, "New title");
                     EXPECT_EQ(th.branch, "feature");
                     EXPECT_FALSE(th.worktree_path);
                   }});
  // The second update carries a null branch and no title. "feature" is removed, while "New title"
  // stays because an absent key changes nothing.
  cases.push_back({"meta updated with a null branch clears it and keeps the title",
                   {set_branch, clear_branch},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.title, "New title");
                     EXPECT_FALSE(th.branch);
                   }});
  cases.push_back({"runtime and interaction modes",
                   {ThreadRuntimeModeSet{.thread_id = t, .runtime_mode = RuntimeMode::Auto, .updated_at = u},
                    ThreadInteractionModeSet{.thread_id = t, .interaction_mode = ProviderInteractionMode::Plan,
                                             .updated_at = u}},
                   [](const OrchestrationThread& th) {
                     EXPECT_EQ(th.runtime_mode, RuntimeMode::Auto);
                     EXPECT_EQ(th.interaction_mode, ProviderInteractionMode::Plan);
                   }});
  // Only the release is visible at the end: the second event has no account and must overwrite
  // "acc" rather than be taken as no change.
  cases.push_back({"account set then released",
                   {ThreadQlixAccountSet{.thread_id = t, .account = QlixThreadAccount{.account_id = "acc"},
                                         .updated_at = u},
                    ThreadQlixAccountSet{.thread_id = t, .account = std::nullopt, .updated_at = u}},
                   [](const OrchestrationThread& th) { EXPECT_FALSE(th.qlix_account); }});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no setting leaks from one row into the next.
    Folder f;
    f.fold(thread_created("t1"));
    // The event time is deliberately unlike `u`, so a handler that stamped the thread with
    // `occurred_at` would fail the check below.
    for (auto& body : c.bodies) f.fold(body, "2026-09-09T00:00:00.000Z");
    const auto& th = f.thread("t1");
    if (!th.deleted_at) {
      EXPECT_EQ(th.updated_at, u);  // from the payload, not from occurredAt
    }
    c.check(th);
  }
}

TEST(ApplyEvent, RequestEventsChangeNoThread) {
  const ThreadId t = id<ThreadId>("t1");
  const std::string at = "2026-04-04T00:00:00.000Z";
  // One body for each event type with an empty handler. The checkpoint revert here is only a
  // request; the change to a thread comes with `ThreadReverted`, which is a different event.
  std::vector<EventBody> requests = {
      ThreadTurnStartRequested{.thread_id = t, .message_id = id<MessageId>("m"), .model_selection = model_selection("x"),
                               .runtime_mode = RuntimeMode::ApprovalRequired,
                               .interaction_mode = ProviderInteractionMode::Plan, .created_at = at},
      ThreadTurnInterruptRequested{.thread_id = t, .created_at = at},
      ThreadAgentControlRequested{.thread_id = t, .task_id = id<RuntimeTaskId>("task"), .created_at = at},
      ThreadMcpControlRequested{.thread_id = t, .server_name = "fs", .created_at = at},
      ThreadApprovalResponseRequested{.thread_id = t, .request_id = id<ApprovalRequestId>("r"), .created_at = at},
      ThreadUserInputResponseRequested{.thread_id = t, .request_id = id<ApprovalRequestId>("r"), .created_at = at},
      ThreadCheckpointRevertRequested{.thread_id = t, .turn_count = 0, .created_at = at},
      ThreadSessionStopRequestedPayload{{t, at}},
      ThreadSessionRestartRequestedPayload{{t, at}},
  };
  Folder f;
  f.fold(thread_created("t1"));
  // Held by value: the folder returns a reference to the live thread, and a reference would end up
  // being compared with itself.
  const OrchestrationThread before = f.thread("t1");
  for (auto& body : requests) {
    // The type name has to be read before the body is moved into the fold on the next line.
    SCOPED_TRACE(to_string(event_type_of(body)));
    f.fold(std::move(body), at);
    // Every request is compared with the same starting thread, so a change made by any of them
    // would fail. The comparison includes the thread's own `updated_at`, while the model's time
    // does advance.
    EXPECT_EQ(f.thread("t1"), before);
    EXPECT_EQ(f.model.updated_at, at);
  }
}

TEST(ReadModel, LookupsFindTheFirstMatchAlsoInAModelAssembledByHand) {
  OrchestrationReadModel model = make_empty_read_model();
  EXPECT_EQ(model.snapshot_sequence, 0u);
  // Even a model with no events folded into it has a time.
  EXPECT_FALSE(model.updated_at.empty());
  OrchestrationThread a;
  a.id = id<ThreadId>("dup");
  a.title = "first";
  // The copy shares the id "dup", so only the title tells which of the two records a lookup
  // returned.
  OrchestrationThread b = a;
  b.title = "second";
  model.threads = {a, b};  // no index: the scan answers
  EXPECT_EQ(find_thread(model, "dup")->title, "first");
  // Building the index must not change the answer. If the later duplicate overwrote the earlier
  // position, this lookup would return "second".
  reindex_read_model(model);
  EXPECT_EQ(find_thread(model, "dup")->title, "first");
  EXPECT_EQ(find_thread(model, "missing"), nullptr);
  // Ids match exactly: the trailing space makes this a different id, and it is not trimmed.
  EXPECT_EQ(find_thread(model, "dup "), nullptr);
}

}  // namespace
}  // namespace kavri::core
