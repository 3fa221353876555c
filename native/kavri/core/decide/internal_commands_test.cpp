/*
 * Runs commands through decide_command and decide_command_batch against a small in-memory read
 * model and checks the events that come back. A shared fixture holds the model, a clock set to one
 * instant and the sequence counter; tests set the thread's fields directly and then decide.
 * Accepting a command only returns its events, so a test that needs the effect of earlier ones
 * applies them to the model itself. Several tests loop over tables of cases.
 */
#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/decide/decide.hpp"
#include "kavri/core/decide/internal/test_model.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::core {
namespace {

using namespace contracts;
using namespace testing;
using support::Json;

// Three distinct times, in the order kInternalEarlier, kAt, kInternalNow, so that a check can tell
// a date kept from the thread, one taken from the command and one read from the clock.
constexpr const char* kInternalNow = "2026-03-01T12:00:00.000Z";
constexpr const char* kInternalEarlier = "2026-02-01T00:00:00.000Z";
constexpr const char* kAt = "2026-02-15T00:00:00.000Z";

// Each test starts with project P and one thread T, last updated at kInternalEarlier, with the
// clock standing at kInternalNow.
class Decisions : public ::testing::Test {
 protected:
  // The parsed time is in milliseconds and is multiplied by a million because the clock counts
  // nanoseconds; 1,000 ms becomes 1,000,000,000.
  Decisions() : clock_(*parse_timestamp_ms(kInternalNow) * 1'000'000), scoped_(clock_) {
    add_project(model_, "P", "/p");
    add_thread(model_, "T", "P").updated_at = kInternalEarlier;
  }
  // Looks the thread up anew at each call, so it stays valid after add_thread has grown the
  // vector; T was added first and stays at the front.
  OrchestrationThread& thread() { return model_.threads.front(); }
  // A refusal fails the test with its message but doesn't stop it; the caller then gets an empty
  // list.
  std::vector<PendingEvent> accept(OrchestrationCommand command) {
    auto decided = decide_command(model_, command, OrchestrationActorKind::Provider);
    EXPECT_TRUE(decided) << (decided ? "" : decided.error().to_string());
    return decided ? std::move(*decided) : std::vector<PendingEvent>{};
  }
  // Numbers run on across calls: the first event applied gets sequence 1, the next 2.
  void apply(std::vector<PendingEvent> events) {
    for (auto& e : events) apply_event_to_read_model(model_, stored_event_from_pending(std::move(e), ++sequence_, 0));
  }
  static std::vector<std::string_view> types(const std::vector<PendingEvent>& events) {
    std::vector<std::string_view> out;
    for (const auto& e : events) out.push_back(to_string(e.type()));
    return out;
  }

  // Declared before scoped_, because members are built in this order and scoped_ is constructed
  // from the clock; on destruction scoped_ goes first.
  support::ManualClock clock_;
  support::ScopedClock scoped_;
  OrchestrationReadModel model_;
  std::uint64_t sequence_ = 0;
};

OrchestrationThreadActivity internal_activity(std::string kind, Json payload) {
  OrchestrationThreadActivity a;
  a.id = EventId::trusted("act");
  a.kind = std::move(kind);
  a.summary = "s";
  a.payload = make_json_value(std::move(payload));
  a.created_at = kAt;
  return a;
}

TEST_F(Decisions, SessionsAndQuestionsWakeASettledOrArchivedThread) {
  auto session = [](OrchestrationSessionStatus status) {
    OrchestrationSession s;
    s.thread_id = thread_id("T");
    s.status = status;
    s.updated_at = kAt;
    return ThreadSessionSetCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .session = s, .created_at = kAt};
  };
  // The payload is null, so waking here rests on the kind alone, with no request id present.
  auto append = [](std::string kind) {
    return ThreadActivityAppendCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                       .activity = internal_activity(std::move(kind), nullptr), .created_at = kAt};
  };
  struct Case {
    const char* name;
    std::optional<SettledOverride> settled;
    bool archived;
    bool snoozed;
    OrchestrationCommand command;
    std::vector<std::string_view> events;
  };
  // Each row gives the override, the archived and snoozed flags, the command and the expected
  // event types in order. The two snoozed rows show no unsnoozed event, even where the question
  // wakes the settled thread.
  const Case cases[] = {
      {"running session, settled and archived", SettledOverride::Settled, true, false,
       session(OrchestrationSessionStatus::Running),
       {"thread.unsettled", "thread.unarchived", "thread.session-set"}},
      {"ready session", SettledOverride::Settled, true, false, session(OrchestrationSessionStatus::Ready),
       {"thread.session-set"}},
      {"starting session on a quiet thread", std::nullopt, false, true, session(OrchestrationSessionStatus::Starting),
       {"thread.session-set"}},
      {"starting session, active override", SettledOverride::Active, false, false,
       session(OrchestrationSessionStatus::Starting), {"thread.unsettled", "thread.session-set"}},
      {"approval asked in the archive", std::nullopt, true, false, append("approval.requested"),
       {"thread.unsettled", "thread.unarchived", "thread.activity-appended"}},
      {"question asked while settled", SettledOverride::Settled, false, true, append("user-input.requested"),
       {"thread.unsettled", "thread.activity-appended"}},
      {"approval resolved in the archive", std::nullopt, true, false, append("approval.resolved"),
       {"thread.activity-appended"}},
  };
  for (const auto& c : cases) {
    // All three fields are written for each case, since the same thread serves the whole table and
    // would otherwise carry over the previous row's state.
    thread().settled_override = c.settled;
    thread().archived_at = c.archived ? std::optional<std::string>(kInternalEarlier) : std::nullopt;
    thread().snoozed_until = c.snoozed ? support::Tristate<std::string>(std::string(kInternalNow)) : support::Tristate<std::string>();
    auto events = accept(c.command);
    EXPECT_EQ(types(events), c.events) << c.name;
    for (const auto& e : events) {
      EXPECT_EQ(e.occurred_at, kAt) << c.name;
      EXPECT_EQ(e.actor_kind, OrchestrationActorKind::Provider) << c.name;
    }
    // More than one event means the thread was woken, and the unsettled event is then at the
    // front, which std::get relies on; it throws for another type.
    if (events.size() > 1) {
      const auto& unsettled = std::get<ThreadUnsettledPayload>(events.front().body);
      EXPECT_EQ(unsettled.reason, ThreadUnsettleReason::Activity) << c.name;
      EXPECT_EQ(unsettled.updated_at, kAt) << c.name;
    }
  }
}

TEST_F(Decisions, ActivityRequestIdsGoToTheMetadata) {
  struct Case {
    Json payload;
    std::optional<std::string> request_id;
  };
  // A request id must be a non-blank string in an object: "r-7" passes; three spaces, the number 7
  // and an array don't. Each activity is still accepted.
  const Case cases[] = {
      {{{"requestId", "r-7"}}, "r-7"},
      {{{"requestId", "   "}}, std::nullopt},
      {{{"requestId", 7}}, std::nullopt},
      {Json::array({"r-7"}), std::nullopt},
  };
  for (const auto& c : cases) {
    // The kind asks for nothing, which shows that the id is copied whatever the kind and that no
    // wake event joins in.
    auto events = accept(ThreadActivityAppendCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                                     .activity = internal_activity("tool.started", c.payload), .created_at = kAt});
    ASSERT_EQ(events.size(), 1u);
    const auto& id = events[0].metadata.request_id;
    EXPECT_EQ(id ? std::optional<std::string>(id->str()) : std::nullopt, c.request_id) << c.payload.dump();
  }
}

TEST_F(Decisions, StreamedAssistantTextIsCompletedFromTheReadModel) {
  auto delta = [](std::string text) {
    return ThreadMessageAssistantDeltaCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                              .message_id = MessageId::trusted("m"), .delta = std::move(text),
                                              .turn_id = std::nullopt, .created_at = kAt};
  };
  auto first = accept(delta("Hel"));
  EXPECT_TRUE(std::get<ThreadMessageSent>(first[0].body).streaming);
  EXPECT_FALSE(std::get<ThreadMessageSent>(first[0].body).turn_id);
  // Deltas go into the model before the completion is decided, because the completion reads its
  // text there; without this step the final text would be empty.
  apply(std::move(first));
  apply(accept(delta("lo")));
  auto complete = accept(ThreadMessageAssistantCompleteCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                                               .message_id = MessageId::trusted("m"),
                                                               .turn_id = TurnId::trusted("u"), .created_at = kAt});
  const auto& sent = std::get<ThreadMessageSent>(complete[0].body);
  EXPECT_EQ(sent.text, "Hello");
  EXPECT_FALSE(sent.streaming);
  EXPECT_EQ(sent.role, OrchestrationMessageRole::Assistant);
  EXPECT_FALSE(sent.attachments);

  // With no message of that id the completion is still accepted and its text is empty.
  auto unknown = accept(ThreadMessageAssistantCompleteCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                                              .message_id = MessageId::trusted("x"),
                                                              .turn_id = std::nullopt, .created_at = kAt});
  EXPECT_EQ(std::get<ThreadMessageSent>(unknown[0].body).text, "");
}

TEST_F(Decisions, TitleResultsClearOnlyTheirOwnRequest) {
  // The pending request is set by hand, and since no result below is applied, it stays pending for
  // each of them.
  thread().title_regeneration = ThreadTitleRegeneration{.request_id = cmd_id("req"), .started_at = kInternalEarlier};
  auto result = [](std::string request, std::optional<std::string> title) {
    return ThreadTitleRegenerationCompleteCommand{.command_id = cmd_id("done"), .thread_id = thread_id("T"),
                                                  .request_id = cmd_id(std::move(request)), .title = std::move(title)};
  };
  auto other = accept(result("older", "Old"));
  const auto& ignored = std::get<ThreadMetaUpdated>(other[0].body);
  EXPECT_FALSE(ignored.title);
  EXPECT_TRUE(ignored.title_regeneration.is_absent());
  // The late result keeps the thread's old date in the payload, while the event itself carries the
  // clock's time.
  EXPECT_EQ(ignored.updated_at, kInternalEarlier);
  EXPECT_EQ(other[0].occurred_at, kInternalNow);

  auto matched = accept(result("req", "New"));
  const auto& applied = std::get<ThreadMetaUpdated>(matched[0].body);
  EXPECT_EQ(applied.title, "New");
  EXPECT_TRUE(applied.title_regeneration.is_null());
  EXPECT_EQ(applied.updated_at, kInternalNow);
  // The request matches again because the earlier events were never applied; a result with no
  // title gives an event with no title.
  EXPECT_FALSE(std::get<ThreadMetaUpdated>(accept(result("req", std::nullopt))[0].body).title);
}

TEST_F(Decisions, HistoryImportArrivesSettled) {
  ThreadHistoryImportCommand import;
  import.command_id = cmd_id("imp");
  import.thread_id = thread_id("N");
  import.project_id = project_id("P");
  import.title = "Imported";
  import.model_selection = test_model_selection();
  import.session.thread_id = thread_id("N");
  import.created_at = kInternalEarlier;
  import.updated_at = kAt;
  for (const char* at : {"2026-02-02T00:00:00.000Z", "2026-02-03T00:00:00.000Z", "2026-02-04T00:00:00.000Z"})
    import.messages.push_back({.message_id = MessageId::trusted(at), .role = OrchestrationMessageRole::Assistant,
                               .text = "t", .created_at = at});
  auto events = accept(import);
  EXPECT_EQ(types(events), (std::vector<std::string_view>{"thread.created", "thread.message-sent", "thread.message-sent",
                                                           "thread.message-sent", "thread.session-set",
                                                           "thread.settled"}));
  // Index 0 is the creation, 1 to 3 the messages, 4 the session and 5 the settling, so index 2 is
  // the second message, dated 3 February.
  EXPECT_EQ(events[0].occurred_at, kInternalEarlier);
  EXPECT_EQ(events[2].occurred_at, "2026-02-03T00:00:00.000Z");
  EXPECT_EQ(events[4].occurred_at, kAt);
  EXPECT_EQ(std::get<ThreadSettled>(events[5].body).settled_at, kAt);
  EXPECT_EQ(std::get<ThreadCreated>(events[0].body).updated_at, kAt);
}

TEST_F(Decisions, DiffsTakeTheCommandTimeAndANullMessage) {
  // created_at and completed_at differ so that a mix-up shows: the event takes the first, the
  // payload keeps the second. No assistant message is given, and none is invented.
  auto events = accept(ThreadTurnDiffCompleteCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                                     .turn_id = TurnId::trusted("u"), .completed_at = kInternalNow,
                                                     .checkpoint_ref = CheckpointRef::trusted("ref"),
                                                     .checkpoint_turn_count = 2, .created_at = kAt});
  EXPECT_EQ(events[0].occurred_at, kAt);
  EXPECT_FALSE(std::get<ThreadTurnDiffCompleted>(events[0].body).assistant_message_id);
  EXPECT_EQ(std::get<ThreadTurnDiffCompleted>(events[0].body).completed_at, kInternalNow);
}

TEST_F(Decisions, BranchUpdatesFollowTheSendersExpectation) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    support::Tristate<std::string> branch;
    support::Tristate<std::string> expected;
    support::Tristate<std::string> result;
  };
  using S = support::Tristate<std::string>;
  // current is the thread's branch, branch the one asked for, expected what the sender believes it
  // to be. With D on the thread, F asked for and M expected, the event says D; had D been
  // expected, it would say F. An absent expectation skips the comparison, whereas null expects a
  // thread without a branch.
  const Case cases[] = {
      {"no branch in the command", "D", S(), S("M"), S()},
      {"no expectation", "D", S("F"), S(), S("F")},
      {"stale expectation keeps the branch", "D", S("F"), S("M"), S("D")},
      {"stale expectation on no branch", std::nullopt, S("F"), S("M"), S::null()},
      {"null expectation met", std::nullopt, S("F"), S::null(), S("F")},
      {"expectation met", "D", S("F"), S("D"), S("F")},
      {"clearing as expected", "D", S::null(), S("D"), S::null()},
  };
  for (const auto& c : cases) {
    thread().branch = c.current;
    ThreadMetaUpdateCommand command{.command_id = cmd_id(), .thread_id = thread_id("T")};
    command.branch = c.branch;
    command.expected_branch = c.expected;
    auto events = accept(command);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ThreadMetaUpdated>(events[0].body).branch, c.result) << c.name;
  }
}

TEST_F(Decisions, RegeneratingATitleRecordsTheRequest) {
  thread().title = "Old";
  ThreadMetaUpdateCommand regenerate{.command_id = cmd_id("regen"), .thread_id = thread_id("T")};
  regenerate.regenerate_title = true;
  // The command's own id becomes the request id, which the later result must quote, and the old
  // title goes along as previous_title.
  auto events = accept(regenerate);
  const auto& asked = std::get<ThreadMetaUpdated>(events[0].body);
  EXPECT_EQ(asked.regenerate_title, true);
  EXPECT_EQ(asked.previous_title, "Old");
  ASSERT_TRUE(asked.title_regeneration.is_set());
  EXPECT_EQ(asked.title_regeneration.value().request_id.str(), "regen");
  EXPECT_EQ(asked.title_regeneration.value().started_at, asked.updated_at);

  // a title by hand clears a pending request, and only then says so
  ThreadMetaUpdateCommand rename{.command_id = cmd_id(), .thread_id = thread_id("T")};
  rename.title = "Mine";
  rename.regenerate_title = false;
  // Nothing is pending in the model: the regenerate event above was returned but not applied.
  EXPECT_TRUE(std::get<ThreadMetaUpdated>(accept(rename)[0].body).title_regeneration.is_absent());
  thread().title_regeneration = ThreadTitleRegeneration{.request_id = cmd_id("regen"), .started_at = kInternalEarlier};
  EXPECT_TRUE(std::get<ThreadMetaUpdated>(accept(rename)[0].body).title_regeneration.is_null());
}

TEST_F(Decisions, BatchesSeeTheirOwnEventsAndFailWhole) {
  add_thread(model_, "A", "P");
  const auto before = model_;
  // T and A are live in the model but deleted in the batch's own copy when the project delete comes
  const std::vector<OrchestrationCommand> batch = {
      ThreadDeleteCommand{.command_id = cmd_id("b"), .thread_id = thread_id("T")},
      ThreadDeleteCommand{.command_id = cmd_id("b"), .thread_id = thread_id("A")},
      ProjectDeleteCommand{.command_id = cmd_id("b"), .project_id = project_id("P"), .force = std::nullopt},
  };
  // The project delete carries no force, and passes because the two deletions before it already
  // count.
  auto decided = decide_command_batch(model_, batch, OrchestrationActorKind::Server);
  ASSERT_TRUE(decided);
  EXPECT_EQ(types(*decided), (std::vector<std::string_view>{"thread.deleted", "thread.deleted", "project.deleted"}));
  EXPECT_EQ(model_, before);

  const std::vector<OrchestrationCommand> failing = {
      ThreadDeleteCommand{.command_id = cmd_id("b"), .thread_id = thread_id("T")},
      ThreadArchiveCommand{.command_id = cmd_id("b"), .thread_id = thread_id("missing")},
      ThreadDeleteCommand{.command_id = cmd_id("b"), .thread_id = thread_id("A")},
  };
  // The second command fails, so the valid delete before it is dropped too and the caller gets one
  // error instead of a partial list.
  auto refused = decide_command_batch(model_, failing, OrchestrationActorKind::Server);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "command invariant failed (thread.archive): Thread 'missing' does not exist for command 'thread.archive'.");
  EXPECT_EQ(model_, before);
  // An empty batch succeeds with an empty list.
  EXPECT_TRUE(decide_command_batch(model_, {}, OrchestrationActorKind::Server)->empty());
}

}  // namespace
}  // namespace kavri::core
