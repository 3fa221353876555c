/*
 * Tests the decisions through decide_command, with a read model built by hand and a clock held at
 * kNow. Each test fills model_, runs commands and checks either the exact wording of a refusal or
 * the returned events: their types, order, times and payloads. A decision leaves model_ alone, so
 * a test that needs the effect of a command stores its events with apply before running the next
 * one. The command builders use dates in February 2026, before kNow, which lets a check tell a
 * time copied from the command from one read off the clock.
 */
#include "kavri/core/decide/decide.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/decide/internal/test_model.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::core {
namespace {

using namespace contracts;
using namespace testing;
using support::Json;

// The fixture's present moment. Events timed by the clock are compared with it as text, so it must
// keep the spelling that the formatter yields: three digits of milliseconds and a Z.
constexpr const char* kNow = "2026-03-01T12:00:00.000Z";

// Works in milliseconds, so -119 gives 2026-03-01T11:58:01.000Z and 3600 gives 13:00 of the same
// day. The parse result is dereferenced without a check, which requires kNow to stay a valid
// timestamp.
std::string at_offset_seconds(std::int64_t seconds) { return format_ms(*parse_timestamp_ms(kNow) + seconds * 1000); }

// Gives each test a fresh model, a fixed clock and an event sequence that starts over, so no test
// depends on what another one stored.
class Decide : public ::testing::Test {
 protected:
  // The manual clock counts nanoseconds, hence the parsed milliseconds times 1,000,000. scoped_ is
  // built from clock_, so clock_ must stay declared before it: members are initialized in
  // declaration order and destroyed in reverse.
  Decide() : clock_(*parse_timestamp_ms(kNow) * 1'000'000), scoped_(clock_) {}

  // Enters by the general decision, so client and internal commands both pass through the dispatch
  // by kind. The actor is Client for either kind.
  Decision run(const OrchestrationCommand& command) {
    return decide_command(model_, command, OrchestrationActorKind::Client);
  }
  // Stores the events into the model as the central path would.
  void apply(std::vector<PendingEvent> events) {
    // Each event is moved out of the by-value vector and numbered before it is applied. The first
    // stored event gets sequence 1, and the count runs on over several calls within one test.
    for (auto& event : events)
      apply_event_to_read_model(model_, stored_event_from_pending(std::move(event), ++sequence_, 0));
  }

  support::ManualClock clock_;
  support::ScopedClock scoped_;
  OrchestrationReadModel model_;
  std::uint64_t sequence_ = 0;
};

// Keeps the order of the decision, so a single comparison checks the number of events, their types
// and the order in which they must be stored.
std::vector<std::string_view> types_of(const std::vector<PendingEvent>& events) {
  std::vector<std::string_view> types;
  for (const auto& e : events) types.push_back(to_string(e.type()));
  return types;
}

// Braced initializers are evaluated from left to right, so command_id reads `thread` before the
// next line moves it away. Swapping these two fields would build the command id from a moved-from
// string.
ThreadCreateCommand thread_create(std::string thread, std::string project) {
  return {.command_id = cmd_id("create-" + thread),
          .thread_id = thread_id(std::move(thread)),
          .project_id = project_id(std::move(project)),
          .title = "New",
          .model_selection = test_model_selection(),
          .runtime_mode = RuntimeMode::FullAccess,
          .interaction_mode = ProviderInteractionMode::Default,
          .branch = std::nullopt,
          .worktree_path = std::nullopt,
          .created_at = "2026-02-01T00:00:00.000Z",
          .origin = std::nullopt};
}

// As in thread_create, the command id has to be built before `project` is moved. The root is
// passed on untouched, which lets tests feed in odd spellings and see what becomes of them.
ProjectCreateCommand project_create(std::string project, std::string root) {
  return {.command_id = cmd_id("create-" + project),
          .project_id = project_id(std::move(project)),
          .title = "Project",
          .workspace_root = std::move(root),
          .create_workspace_root_if_missing = std::nullopt,
          .default_model_selection = {},
          .created_at = "2026-02-01T00:00:00.000Z"};
}

// The modes Auto and Plan differ on purpose from the FullAccess and Default that the wake-up test
// gives its thread; with equal values that test could not tell whose modes the turn request
// carries.
ClientThreadTurnStartCommand turn_start(std::string thread) {
  ClientThreadTurnStartCommand c;
  c.command_id = cmd_id("turn");
  c.thread_id = thread_id(std::move(thread));
  c.message = {.message_id = MessageId::trusted("m1"), .text = "hello", .attachments = {}};
  c.runtime_mode = RuntimeMode::Auto;
  c.interaction_mode = ProviderInteractionMode::Plan;
  c.created_at = "2026-02-02T00:00:00.000Z";
  return c;
}

// The id is derived from the kind, so two activities of the same kind would share an id. It must
// be set before `kind` is moved into the activity.
OrchestrationThreadActivity decide_activity(std::string kind, Json payload) {
  OrchestrationThreadActivity a;
  a.id = EventId::trusted("act-" + kind);
  a.kind = std::move(kind);
  a.summary = "s";
  a.payload = make_json_value(std::move(payload));
  a.created_at = "2026-02-01T00:00:00.000Z";
  return a;
}

// A user message with no turn set on it, which is what makes it count as a queued turn start while
// it is recent. Both timestamps receive the same value: updated_at takes the moved string and
// created_at copies it from there.
OrchestrationMessage user_message(std::string created_at) {
  OrchestrationMessage m;
  m.id = MessageId::trusted("mu");
  m.role = OrchestrationMessageRole::User;
  m.text = "queued";
  m.created_at = m.updated_at = std::move(created_at);
  return m;
}

// Every refusal sentence of the client and internal decisions, each with the check that produces it.
TEST_F(Decide, RefusesWithTheDomainSentences) {
  // Apart from T, each thread of P carries one obstacle: A is archived, S has a running session, R
  // an open request and U a queued message. T is plain except for its plan, so a refusal on T
  // comes from the command and not from the thread's state. X lives in Q to provide a plan from
  // another project.
  add_project(model_, "P", "c:\\repo");
  add_project(model_, "Q", "/srv/q");
  // A deleted project still occupies its id, and the case that creates D again relies on that.
  // That command names a different root, so the id alone causes the refusal.
  add_project(model_, "D", "/srv/d").deleted_at = "2026-01-02T00:00:00.000Z";
  add_thread(model_, "T", "P").proposed_plans.push_back({.id = ProposedPlanId::trusted("plan-t"),
                                                          .turn_id = std::nullopt,
                                                          .plan_markdown = "# plan",
                                                          .implemented_at = std::nullopt,
                                                          .implementation_thread_id = std::nullopt,
                                                          .created_at = kNow,
                                                          .updated_at = kNow});
  add_thread(model_, "A", "P").archived_at = "2026-01-03T00:00:00.000Z";
  // The running status is enough to block settling: no active turn is named here, and the thread
  // has neither messages nor activities that could cause a different refusal.
  add_thread(model_, "S", "P").session = OrchestrationSession{.thread_id = thread_id("S"),
                                                              .status = OrchestrationSessionStatus::Running,
                                                              .provider_name = "codex",
                                                              .provider_instance_id = std::nullopt,
                                                              .runtime_mode = RuntimeMode::FullAccess,
                                                              .active_turn_id = std::nullopt,
                                                              .last_error = std::nullopt,
                                                              .updated_at = kNow};
  // A request with no later activity that answers it counts as open.
  add_thread(model_, "R", "P").activities.push_back(decide_activity("approval.requested", {{"requestId", "r1"}}));
  // Sent 119 seconds before kNow, one second inside the two-minute window in which an untaken
  // message counts as queued.
  add_thread(model_, "U", "P").messages.push_back(user_message(at_offset_seconds(-119)));
  add_thread(model_, "X", "Q").proposed_plans.push_back({.id = ProposedPlanId::trusted("plan-x"),
                                                          .turn_id = std::nullopt,
                                                          .plan_markdown = "# plan",
                                                          .implemented_at = std::nullopt,
                                                          .implementation_thread_id = std::nullopt,
                                                          .created_at = kNow,
                                                          .updated_at = kNow});

  // Sets title and regenerate_title together, which is refused on a known thread. Run on an
  // unknown one, the same command shows that the thread lookup comes first.
  auto meta = [](std::string thread) {
    ThreadMetaUpdateCommand c{.command_id = cmd_id(), .thread_id = thread_id(std::move(thread))};
    c.title = "Renamed";
    c.regenerate_title = true;
    return c;
  };
  // The turn starts on T, in project P, while the plan's thread is free to vary: unknown, T itself
  // with a wrong plan id, or X in project Q.
  auto from_plan = [](std::string source_thread, std::string plan) {
    auto c = turn_start("T");
    c.source_proposed_plan = SourceProposedPlanReference{.thread_id = thread_id(std::move(source_thread)),
                                                         .plan_id = ProposedPlanId::trusted(std::move(plan))};
    return c;
  };
  auto snooze = [](std::string thread, std::string until) {
    return ThreadSnoozeCommand{.command_id = cmd_id(), .thread_id = thread_id(std::move(thread)),
                               .snoozed_until = std::move(until)};
  };
  // The session carries the same thread id as the command, so the two ids agree and the refusals
  // come from the lookups.
  auto history_import = [](std::string thread, std::string project) {
    ThreadHistoryImportCommand c;
    c.command_id = cmd_id();
    c.thread_id = thread_id(std::move(thread));
    c.project_id = project_id(std::move(project));
    c.session.thread_id = c.thread_id;
    return c;
  };
  // Upper case and a trailing backslash normalize to c:\repo, the root of P. Q may keep its own
  // root but not take that one.
  ProjectMetaUpdateCommand move_q{.command_id = cmd_id(), .project_id = project_id("Q")};
  move_q.workspace_root = "C:\\REPO\\";

  struct Case {
    const char* name;
    OrchestrationCommand command;
    std::string refusal;
  };
  const std::string future = at_offset_seconds(3600);
  // Where a command breaks two rules, the expected sentence fixes which check runs first: creating
  // T in project 'nope' reports the project although T is also taken, and the history import
  // behaves alike. The root '  C:/Repo/ ' is reported as c:\repo, the normalized form, not as
  // typed. P is not empty because of its undeleted threads, and the archived A counts among them.
  // A snooze until exactly kNow is refused, as is 'tomorrow', which is no timestamp, with the same
  // sentence.
  const Case cases[] = {
      {"unknown thread", ThreadDeleteCommand{.command_id = cmd_id(), .thread_id = thread_id("missing")},
       "command invariant failed (thread.delete): Thread 'missing' does not exist for command 'thread.delete'."},
      {"unknown project", ProjectMetaUpdateCommand{.command_id = cmd_id(), .project_id = project_id("nope")},
       "command invariant failed (project.meta.update): Project 'nope' does not exist for command "
       "'project.meta.update'."},
      {"thread created twice", thread_create("T", "P"),
       "command invariant failed (thread.create): Thread 'T' already exists and cannot be created twice."},
      {"project check comes before the thread check", thread_create("T", "nope"),
       "command invariant failed (thread.create): Project 'nope' does not exist for command 'thread.create'."},
      {"deleted project's id", project_create("D", "/elsewhere"),
       "command invariant failed (project.create): Project 'D' already exists and cannot be created twice."},
      {"archive twice", ThreadArchiveCommand{.command_id = cmd_id(), .thread_id = thread_id("A")},
       "command invariant failed (thread.archive): Thread 'A' is already archived and cannot handle command "
       "'thread.archive'."},
      {"unarchive a live thread", ThreadUnarchiveCommand{.command_id = cmd_id(), .thread_id = thread_id("T")},
       "command invariant failed (thread.unarchive): Thread 'T' is not archived for command 'thread.unarchive'."},
      {"root of a live project, written differently", project_create("P2", "  C:/Repo/ "),
       "command invariant failed (project.create): Active project 'P' already exists for workspace root "
       "'c:\\repo'."},
      {"moving onto another project's root", move_q,
       "command invariant failed (project.meta.update): Active project 'P' already exists for workspace root "
       "'c:\\repo'."},
      {"project with live threads", ProjectDeleteCommand{.command_id = cmd_id(), .project_id = project_id("P")},
       "command invariant failed (project.delete): Project 'P' is not empty and cannot be deleted without "
       "force=true."},
      {"title with regeneration", meta("T"),
       "command invariant failed (thread.meta.update): title and regenerateTitle cannot be specified together"},
      {"title with regeneration on an unknown thread", meta("missing"),
       "command invariant failed (thread.meta.update): Thread 'missing' does not exist for command "
       "'thread.meta.update'."},
      {"plan of an unknown thread", from_plan("missing", "plan-t"),
       "command invariant failed (thread.turn.start): Thread 'missing' does not exist for command "
       "'thread.turn.start'."},
      {"plan not on its thread", from_plan("T", "nope"),
       "command invariant failed (thread.turn.start): Proposed plan 'nope' does not exist on thread 'T'."},
      {"plan of another project", from_plan("X", "plan-x"),
       "command invariant failed (thread.turn.start): Proposed plan 'plan-x' belongs to thread 'X' in a different "
       "project."},
      {"settle while the session runs", ThreadSettleCommand{.command_id = cmd_id(), .thread_id = thread_id("S")},
       "command invariant failed (thread.settle): thread S has an active session and cannot be settled"},
      {"settle with an open request", ThreadSettleCommand{.command_id = cmd_id(), .thread_id = thread_id("R")},
       "command invariant failed (thread.settle): thread R has a pending approval or user-input request and "
       "cannot be settled"},
      {"settle with a queued turn", ThreadSettleCommand{.command_id = cmd_id(), .thread_id = thread_id("U")},
       "command invariant failed (thread.settle): thread U has a queued turn start and cannot be settled"},
      {"snooze until now", snooze("T", kNow),
       std::string("command invariant failed (thread.snooze): thread T snooze wake time ") + kNow +
           " is not in the future"},
      {"snooze until no time", snooze("T", "tomorrow"),
       "command invariant failed (thread.snooze): thread T snooze wake time tomorrow is not in the future"},
      {"snooze with an open request", snooze("R", future),
       "command invariant failed (thread.snooze): thread R has a pending approval or user-input request and "
       "cannot be snoozed"},
      {"snooze with a queued turn", snooze("U", future),
       "command invariant failed (thread.snooze): thread U has a queued turn start and cannot be snoozed"},
      {"reorder an unpinned thread",
       ThreadPinReorderCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .order_key = "a0"},
       "command invariant failed (thread.pin.reorder): thread T is not pinned and cannot be reordered"},
      {"internal command for an unknown thread",
       ThreadActivityAppendCommand{.command_id = cmd_id(), .thread_id = thread_id("missing"),
                                   .activity = decide_activity("tool.started", nullptr), .created_at = kNow},
       "command invariant failed (thread.activity.append): Thread 'missing' does not exist for command "
       "'thread.activity.append'."},
      {"title result for an unknown thread",
       ThreadTitleRegenerationCompleteCommand{.command_id = cmd_id(), .thread_id = thread_id("missing"),
                                              .request_id = cmd_id("r"), .title = std::nullopt},
       "command invariant failed (thread.title.regeneration.complete): Thread 'missing' does not exist for "
       "command 'thread.title.regeneration.complete'."},
      {"import into an unknown project, thread id taken too", history_import("T", "nope"),
       "command invariant failed (thread.history.import): Project 'nope' does not exist for command "
       "'thread.history.import'."},
      {"import of an existing thread", history_import("T", "P"),
       "command invariant failed (thread.history.import): Thread 'T' already exists and cannot be created "
       "twice."},
  };
  // One model serves all the cases, so a decision that changed it would also disturb the cases
  // after it. The copy makes such a change visible at the end.
  const auto before = model_;
  for (const auto& c : cases) {
    auto decided = run(c.command);
    // Must stop the test on an accepted command, because calling error() on an expected that holds
    // a value is undefined behavior. The case name tells which row failed.
    ASSERT_FALSE(decided) << c.name;
    EXPECT_EQ(decided.error().to_string(), c.refusal) << c.name;
  }
  EXPECT_EQ(model_, before);
}

TEST_F(Decide, ThreadCreatedTwiceIsRefused) {
  add_project(model_, "P", "/srv/p");
  auto first = run(thread_create("T", "P"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  // A creation is dated by the command's created_at, not by the clock, which stands at kNow a
  // month later.
  EXPECT_EQ(first->front().occurred_at, "2026-02-01T00:00:00.000Z");
  // Without this step the second command would be accepted too, since deciding the first one
  // stored nothing.
  apply(std::move(*first));
  auto second = run(thread_create("T", "P"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_string(),
            "command invariant failed (thread.create): Thread 'T' already exists and cannot be created twice.");
}

// Separates comparison from storage: roots are compared in normalized form, while the event keeps
// the spelling the command used.
TEST_F(Decide, ProjectRootsCompareNormalizedAndKeepTheirSpelling) {
  add_project(model_, "P", "c:\\repo");
  auto clash = run(project_create("P2", "C:/Repo/"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().detail, "Active project 'P' already exists for workspace root 'c:\\repo'.");

  auto accepted = run(project_create("P3", "C:/Other/"));
  ASSERT_TRUE(accepted);
  // The body is a variant, and std::get throws if the event holds another payload, so this line
  // also checks the event's type.
  const auto& created = std::get<ProjectCreated>(accepted->front().body);
  // The forward slashes and the trailing slash survive; normalization serves the comparison and is
  // not written into the event.
  EXPECT_EQ(created.workspace_root, "C:/Other/");
  EXPECT_TRUE(created.scripts.empty());
  EXPECT_TRUE(created.repository_identity.is_absent());
  EXPECT_EQ(accepted->front().aggregate_kind, OrchestrationAggregateKind::Project);

  // a deleted project's root is free again; a project may restate its own root
  model_.projects.front().deleted_at = "2026-01-05T00:00:00.000Z";
  // Accepted because P is deleted at this point. The event is not applied, so P remains the only
  // project in the model.
  EXPECT_TRUE(run(project_create("P4", "C:\\REPO")));
  // P must be live again here, otherwise the next command would pass because deleted projects are
  // skipped and not because a project may keep its own root.
  model_.projects.front().deleted_at.reset();
  ProjectMetaUpdateCommand restate{.command_id = cmd_id(), .project_id = project_id("P")};
  restate.workspace_root = "C:/repo";
  EXPECT_TRUE(run(restate));
}

// The thread 'gone' is already deleted and 'other' belongs to Q, so neither may appear among the
// events. Placing them between t1, t2 and t3 shows that the filter keeps the order of the
// remaining threads.
TEST_F(Decide, ForcedProjectDeleteDeletesTheLiveThreadsFirst) {
  add_project(model_, "P", "/srv/p");
  add_thread(model_, "t1", "P");
  add_thread(model_, "gone", "P").deleted_at = "2026-01-04T00:00:00.000Z";
  add_thread(model_, "t2", "P");
  add_thread(model_, "other", "Q");
  add_thread(model_, "t3", "P");
  const auto before = model_;

  ProjectDeleteCommand command{.command_id = cmd_id("del"), .project_id = project_id("P")};
  auto refused = run(command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "Project 'P' is not empty and cannot be deleted without force=true.");

  // The same command with force set turns the refusal into four events: one for each live thread
  // of P, then one for the project.
  command.force = true;
  auto decided = run(command);
  ASSERT_TRUE(decided);
  EXPECT_EQ(types_of(*decided), (std::vector<std::string_view>{"thread.deleted", "thread.deleted", "thread.deleted",
                                                                "project.deleted"}));
  std::vector<std::string> aggregates;
  for (const auto& e : *decided) {
    aggregates.push_back(e.aggregate_id);
    // Every event bears the id of the one command that caused it, including those whose aggregate
    // is a thread and not the project.
    EXPECT_EQ(e.command_id.str(), "del");
    EXPECT_EQ(e.actor_kind, OrchestrationActorKind::Client);
    // The deletion is dated by the clock, unlike a creation, which takes the time given in its
    // command.
    EXPECT_EQ(e.occurred_at, kNow);
  }
  EXPECT_EQ(aggregates, (std::vector<std::string>{"t1", "t2", "t3", "P"}));
  EXPECT_EQ(model_, before);

  // with only deleted threads no force is needed
  model_ = before;
  // Marks the thread of Q as well, which does not matter here. Deleted threads neither block the
  // deletion nor get a second thread.deleted event, so one event remains.
  for (auto& t : model_.threads) t.deleted_at = "2026-01-04T00:00:00.000Z";
  command.force.reset();
  auto plain = run(command);
  ASSERT_TRUE(plain);
  EXPECT_EQ(types_of(*plain), (std::vector<std::string_view>{"project.deleted"}));
}

// A settled, archived and snoozed thread needs three wake-up events before the turn. They come
// first, so the thread is awake by the time the message is stored.
TEST_F(Decide, TurnStartWakesTheThreadAndCausesTheRequest) {
  add_project(model_, "P", "/srv/p");
  auto& thread = add_thread(model_, "T", "P");
  thread.settled_override = SettledOverride::Settled;
  thread.archived_at = "2026-01-03T00:00:00.000Z";
  thread.snoozed_until = std::string("2026-04-01T00:00:00.000Z");
  thread.runtime_mode = RuntimeMode::FullAccess;
  thread.interaction_mode = ProviderInteractionMode::Default;

  auto command = turn_start("T");
  // One upload without an id and one with an id, to cover both ways a stored id is chosen:
  // 'shot.png' is taken from the name, while 'a1' is kept. The image data of both must disappear.
  command.message.attachments = {
      {.id = std::nullopt, .name = "shot.png", .mime_type = "image/png", .size_bytes = 3, .data_url = "data:x"},
      {.id = "a1", .name = "b.png", .mime_type = "image/png", .size_bytes = 4, .data_url = "data:y"}};
  auto decided = run(command);
  ASSERT_TRUE(decided);
  EXPECT_EQ(types_of(*decided),
            (std::vector<std::string_view>{"thread.unsettled", "thread.unarchived", "thread.unsnoozed",
                                           "thread.message-sent", "thread.turn-start-requested"}));
  // All five events share the command's time of 2026-02-02, the wake-up events included, although
  // the clock stands at kNow.
  for (const auto& e : *decided) EXPECT_EQ(e.occurred_at, command.created_at);
  EXPECT_EQ(std::get<ThreadUnsettledPayload>((*decided)[0].body).reason, ThreadUnsettleReason::Activity);
  EXPECT_EQ(std::get<ThreadUnsnoozedPayload>((*decided)[2].body).reason, ThreadUnsettleReason::Activity);
  EXPECT_EQ(std::get<ThreadUnsnoozedPayload>((*decided)[2].body).updated_at, command.created_at);

  const auto& message_event = (*decided)[3];
  const auto& request_event = (*decided)[4];
  // The message starts the chain and names no cause. The turn request points to the message's
  // event id, which ties the two together after they are stored.
  EXPECT_FALSE(message_event.causation_event_id);
  ASSERT_TRUE(request_event.causation_event_id);
  EXPECT_EQ(*request_event.causation_event_id, message_event.event_id);

  const auto& sent = std::get<ThreadMessageSent>(message_event.body);
  ASSERT_TRUE(sent.attachments);
  EXPECT_EQ(*sent.attachments,
            (std::vector<ChatAttachment>{{.id = "shot.png", .name = "shot.png", .mime_type = "image/png", .size_bytes = 3},
                                         {.id = "a1", .name = "b.png", .mime_type = "image/png", .size_bytes = 4}}));
  EXPECT_FALSE(sent.turn_id);
  // the turn runs with the thread's modes, not the command's
  const auto& requested = std::get<ThreadTurnStartRequested>(request_event.body);
  EXPECT_EQ(requested.runtime_mode, RuntimeMode::FullAccess);
  EXPECT_EQ(requested.interaction_mode, ProviderInteractionMode::Default);

  // on a quiet thread only the two turn events, with an empty attachment list
  model_.threads.front().settled_override.reset();
  model_.threads.front().archived_at.reset();
  model_.threads.front().snoozed_until = support::Tristate<std::string>::null();
  auto quiet = run(turn_start("T"));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(types_of(*quiet),
            (std::vector<std::string_view>{"thread.message-sent", "thread.turn-start-requested"}));
  // The list has to be present and empty. An optional without a value would not equal an empty
  // vector, so this tells 'no attachments' from 'attachments not given'.
  EXPECT_EQ(std::get<ThreadMessageSent>(quiet->front().body).attachments, std::vector<ChatAttachment>{});
}

// Probes the window from both sides: 119 seconds of age still blocks settling, 121 seconds no
// longer does. The exact limit of 120 seconds is not covered.
TEST_F(Decide, QueuedTurnStartBlocksSettlingForTwoMinutes) {
  add_project(model_, "P", "/srv/p");
  add_thread(model_, "T", "P").messages.push_back(user_message(at_offset_seconds(-119)));
  ThreadSettleCommand settle{.command_id = cmd_id(), .thread_id = thread_id("T")};
  auto refused = run(settle);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "thread T has a queued turn start and cannot be settled");

  // Moves created_at alone; updated_at stays at 119 seconds. That the thread can now be settled
  // shows the age is measured from created_at.
  model_.threads.front().messages.front().created_at = at_offset_seconds(-121);
  auto accepted = run(settle);
  ASSERT_TRUE(accepted);
  const auto& settled = std::get<ThreadSettled>(accepted->front().body);
  // Both times come from the clock, as the settle command is built here without a time of its own.
  EXPECT_EQ(settled.settled_at, kNow);
  EXPECT_EQ(settled.updated_at, kNow);
}

}  // namespace
}  // namespace kavri::core
