/*
 * Feeds hand-built threads to the decision code and checks the events or yes/no answers that come
 * back. Two table tests call has_pending_requests, count_pending_requests and
 * has_queued_turn_start directly, on a thread built for each row. The other tests share the
 * Lifecycle fixture: they edit the thread in its model, send a command through accept and read the
 * returned events. Those events are not applied to the model here, so a later command in the same
 * test sees just what the test itself wrote to the thread. The clock stands still at
 * kLifecycleNow, so a payload time of kLifecycleEarlier means that an old value was kept.
 */
#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/decide/decide.hpp"
#include "kavri/core/decide/internal/test_model.hpp"
#include "kavri/core/shell/thread_shell.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::core {
namespace {

using namespace contracts;
using namespace testing;
using support::Json;

// The tests compare event times with this as text, so it must be spelled just as the decision code
// formats a time, with milliseconds and Z.
constexpr const char* kLifecycleNow = "2026-03-01T12:00:00.000Z";
// Stands for the stored past. It differs from kLifecycleNow so that a kept time can be told from a
// newly stamped one.
constexpr const char* kLifecycleEarlier = "2026-02-01T00:00:00.000Z";

// Negative values lie in the past: -119 gives 11:58:01.000Z and 3600 gives 13:00:00.000Z on the
// same day.
std::string seconds_from_now(std::int64_t s) { return format_ms(*parse_timestamp_ms(kLifecycleNow) + s * 1000); }

// Sets just the id, kind and payload. The id is the same in each activity, so rows are told apart
// by kind, payload and position in the log.
OrchestrationThreadActivity lifecycle_activity(std::string kind, Json payload) {
  OrchestrationThreadActivity a;
  a.id = EventId::trusted("a");
  a.kind = std::move(kind);
  a.payload = make_json_value(std::move(payload));
  return a;
}

// Settling and snoozing count open requests over approvals and questions together, in work-log order; the
// shell row counts each family on its own and keeps a request resolved once resolved. Both are shown.
TEST(PendingRequests, FollowTheWorkLogInOrder) {
  struct Case {
    const char* name;
    std::vector<OrchestrationThreadActivity> log;
    bool pending;
    bool shell_pending_approval;
  };
  const Json r1{{"requestId", "r1"}};
  // The rows where the two answers differ show the two ways of counting. A user-input.resolved for
  // r1 closes it in the combined count but not among approvals, hence false and true. A resolve
  // that precedes its request leaves r1 open in the combined count, while the approval count
  // remembers the resolve, hence true and false. A failed response closes r1 when its detail
  // speaks of an unknown pending request, in whatever letter case; "socket closed" leaves it open.
  // A numeric id or a list payload opens nothing.
  const Case cases[] = {
      {"requested", {lifecycle_activity("approval.requested", r1)}, true, true},
      {"requested then resolved", {lifecycle_activity("approval.requested", r1), lifecycle_activity("approval.resolved", r1)}, false, false},
      {"resolved as user input", {lifecycle_activity("approval.requested", r1), lifecycle_activity("user-input.resolved", r1)}, false, true},
      {"resolved, then requested again",
       {lifecycle_activity("approval.resolved", r1), lifecycle_activity("approval.requested", r1)}, true, false},
      {"stale failure in mixed case",
       {lifecycle_activity("approval.requested", r1),
        lifecycle_activity("provider.approval.respond.failed",
                 {{"requestId", "r1"}, {"detail", "Unknown Pending Approval Request: gone away"}})},
       false, false},
      {"failure for another reason",
       {lifecycle_activity("approval.requested", r1),
        lifecycle_activity("provider.approval.respond.failed", {{"requestId", "r1"}, {"detail", "socket closed"}})},
       true, true},
      {"numeric request id", {lifecycle_activity("approval.requested", {{"requestId", 7}})}, false, false},
      {"payload that is a list", {lifecycle_activity("user-input.requested", Json::array({"r1"}))}, false, false},
      {"question open", {lifecycle_activity("user-input.requested", r1)}, true, false},
  };
  for (const auto& c : cases) {
    OrchestrationThread thread;
    thread.activities = c.log;
    EXPECT_EQ(has_pending_requests(thread), c.pending) << c.name;
    // Only approvals are counted here, which is why the open question expects pending to be true
    // and this to be false.
    EXPECT_EQ(count_pending_requests(thread.activities, "approval") > 0, c.shell_pending_approval) << c.name;
  }
}

TEST(QueuedTurnStart, LastsTwoMinutesUntilATurnTakesTheMessage) {
  auto message = [](OrchestrationMessageRole role, std::string at) {
    OrchestrationMessage m;
    m.role = role;
    m.created_at = std::move(at);
    return m;
  };
  struct Case {
    const char* name;
    std::vector<OrchestrationMessage> messages;
    // Without a value the thread gets no latest turn at all.
    std::optional<std::string> turn_requested_at;
    std::optional<OrchestrationSessionStatus> session;
    bool queued;
  };
  const auto user = OrchestrationMessageRole::User;
  // The age limit includes its end: 120 s still counts as queued and 121 s does not. A turn
  // requested at the very time of the message has taken it, while one requested a second earlier
  // has not. A message dated ahead of the clock still counts, and one whose time cannot be parsed
  // is skipped in favour of the readable one before it.
  const Case cases[] = {
      {"119 s ago", {message(user, seconds_from_now(-119))}, std::nullopt, std::nullopt, true},
      {"120 s ago", {message(user, seconds_from_now(-120))}, std::nullopt, std::nullopt, true},
      {"121 s ago", {message(user, seconds_from_now(-121))}, std::nullopt, std::nullopt, false},
      {"ahead of the clock", {message(user, seconds_from_now(60))}, std::nullopt, std::nullopt, true},
      {"taken up at the same millisecond", {message(user, seconds_from_now(-10))}, seconds_from_now(-10), std::nullopt,
       false},
      {"older turn", {message(user, seconds_from_now(-10))}, seconds_from_now(-11), std::nullopt, true},
      {"session failed", {message(user, seconds_from_now(-10))}, std::nullopt, OrchestrationSessionStatus::Error, false},
      {"assistant only", {message(OrchestrationMessageRole::Assistant, seconds_from_now(-10))}, std::nullopt,
       std::nullopt, false},
      {"unreadable time passed over", {message(user, seconds_from_now(-10)), message(user, "later")}, std::nullopt,
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    OrchestrationThread thread;
    thread.messages = c.messages;
    // Of the turn's fields only requested_at varies between rows, so the expected results rest on
    // that time and not on the turn's state.
    if (c.turn_requested_at)
      thread.latest_turn = OrchestrationLatestTurn{.turn_id = TurnId::trusted("u"),
                                                   .state = OrchestrationLatestTurnState::Running,
                                                   .requested_at = *c.turn_requested_at,
                                                   .started_at = std::nullopt,
                                                   .completed_at = std::nullopt,
                                                   .assistant_message_id = std::nullopt,
                                                   .source_proposed_plan = std::nullopt};
    if (c.session) {
      thread.session.emplace();
      thread.session->status = *c.session;
    }
    EXPECT_EQ(has_queued_turn_start(thread, kLifecycleNow), c.queued) << c.name;
  }
  // A thread without messages has nothing to queue.
  EXPECT_FALSE(has_queued_turn_start(OrchestrationThread{}, kLifecycleNow));
}

class Lifecycle : public ::testing::Test {
 protected:
  // The parsed time is in milliseconds; the factor of 1'000'000 turns it into nanoseconds for the
  // clock.
  Lifecycle() : clock_(*parse_timestamp_ms(kLifecycleNow) * 1'000'000), scoped_(clock_) {
    add_project(model_, "P", "/p");
    // The old updated_at is what a command that changes nothing is expected to repeat.
    add_thread(model_, "T", "P").updated_at = kLifecycleEarlier;
  }
  // Returns a reference into the model, so an edit made through it is seen by the next accept.
  OrchestrationThread& thread() { return model_.threads.front(); }
  // Decides the command as a client would send it. A refusal is recorded as a failed expectation
  // with its error text, and an empty list is returned.
  std::vector<PendingEvent> accept(OrchestrationCommand command) {
    auto decided = decide_command(model_, command, OrchestrationActorKind::Client);
    EXPECT_TRUE(decided) << (decided ? "" : decided.error().to_string());
    return decided ? std::move(*decided) : std::vector<PendingEvent>{};
  }
  // Gives the event names in order, so that one comparison covers which events came, how many and
  // in what sequence.
  static std::vector<std::string_view> types(const std::vector<PendingEvent>& events) {
    std::vector<std::string_view> out;
    for (const auto& e : events) out.push_back(to_string(e.type()));
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the clock exists before scoped_
  // takes it and outlives it. Keep clock_ first.
  support::ManualClock clock_;
  support::ScopedClock scoped_;
  OrchestrationReadModel model_;
};

// Settling a settled thread still yields thread.settled, but with the stored times in its payload.
// The event's own occurred_at is the current time, and so is the unpin's updated_at, because
// removing the pin is a real change.
TEST_F(Lifecycle, SettlingRestatesASettledThreadAndUnpins) {
  thread().session.emplace();
  thread().session->status = OrchestrationSessionStatus::Ready;
  thread().settled_override = SettledOverride::Settled;
  thread().settled_at = kLifecycleEarlier;
  thread().pinned_at = std::string(kLifecycleEarlier);
  auto events = accept(ThreadSettleCommand{.command_id = cmd_id(), .thread_id = thread_id("T")});
  EXPECT_EQ(types(events), (std::vector<std::string_view>{"thread.settled", "thread.unpinned"}));
  const auto& settled = std::get<ThreadSettled>(events[0].body);
  EXPECT_EQ(settled.settled_at, kLifecycleEarlier);
  EXPECT_EQ(settled.updated_at, kLifecycleEarlier);
  EXPECT_EQ(events[0].occurred_at, kLifecycleNow);
  EXPECT_EQ(std::get<ThreadUnpinnedPayload>(events[1].body).updated_at, kLifecycleNow);
}

TEST_F(Lifecycle, UnsettlingAnArchivedThreadAlsoUnarchives) {
  thread().settled_override = SettledOverride::Active;
  auto quiet = accept(ThreadUnsettleCommand{.command_id = cmd_id(), .thread_id = thread_id("T")});
  EXPECT_EQ(std::get<ThreadUnsettledPayload>(quiet[0].body).updated_at, kLifecycleEarlier);  // nothing to change
  // Archiving turns the same command into a change: the override is still Active, yet updated_at
  // now moves and a second event follows.
  thread().archived_at = kLifecycleEarlier;
  auto events = accept(ThreadUnsettleCommand{.command_id = cmd_id(), .thread_id = thread_id("T")});
  EXPECT_EQ(types(events), (std::vector<std::string_view>{"thread.unsettled", "thread.unarchived"}));
  EXPECT_EQ(std::get<ThreadUnsettledPayload>(events[0].body).updated_at, kLifecycleNow);
  EXPECT_EQ(std::get<ThreadUnsettledPayload>(events[0].body).reason, ThreadUnsettleReason::User);
}

TEST_F(Lifecycle, SnoozingAgainUntilTheSameTimeKeepsTheFirstSnooze) {
  const std::string wake = seconds_from_now(3600);
  thread().snoozed_until = wake;
  thread().snoozed_at = std::string(kLifecycleEarlier);
  auto same = accept(ThreadSnoozeCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .snoozed_until = wake});
  EXPECT_EQ(std::get<ThreadSnoozed>(same[0].body).snoozed_at, kLifecycleEarlier);
  EXPECT_EQ(std::get<ThreadSnoozed>(same[0].body).updated_at, kLifecycleEarlier);
  // The thread still holds the first wake time, so 7200 s differs from the stored 3600 s and
  // counts as a new snooze.
  auto other = accept(ThreadSnoozeCommand{.command_id = cmd_id(), .thread_id = thread_id("T"),
                                          .snoozed_until = seconds_from_now(7200)});
  EXPECT_EQ(std::get<ThreadSnoozed>(other[0].body).snoozed_at, kLifecycleNow);
  EXPECT_EQ(std::get<ThreadSnoozed>(other[0].body).updated_at, kLifecycleNow);

  auto unsnooze = accept(ThreadUnsnoozeCommand{.command_id = cmd_id(), .thread_id = thread_id("T")});
  EXPECT_EQ(std::get<ThreadUnsnoozedPayload>(unsnooze[0].body).updated_at, kLifecycleNow);
  // With the snooze cleared, unsnoozing still yields an event but keeps the old updated_at.
  thread().snoozed_until = support::Tristate<std::string>::null();
  auto idle = accept(ThreadUnsnoozeCommand{.command_id = cmd_id(), .thread_id = thread_id("T")});
  EXPECT_EQ(std::get<ThreadUnsnoozedPayload>(idle[0].body).updated_at, kLifecycleEarlier);
}

TEST_F(Lifecycle, PinningOverridesSettlingArchivingAndSnoozing) {
  thread().settled_override = SettledOverride::Settled;
  thread().archived_at = kLifecycleEarlier;
  thread().snoozed_until = seconds_from_now(60);
  // The pin comes first, then one event for each state that it ends: settled, archived and
  // snoozed.
  auto events = accept(ThreadPinCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .order_key = "a0"});
  EXPECT_EQ(types(events), (std::vector<std::string_view>{"thread.pinned", "thread.unsettled", "thread.unarchived",
                                                           "thread.unsnoozed"}));
  const auto& pinned = std::get<ThreadPinned>(events[0].body);
  EXPECT_EQ(pinned.pinned_at, kLifecycleNow);
  EXPECT_EQ(pinned.pin_order_key, "a0");

  // already pinned: the old pin and key stay; an active override is not unsettled
  thread().pinned_at = std::string(kLifecycleEarlier);
  thread().settled_override = SettledOverride::Active;
  thread().archived_at.reset();
  thread().snoozed_until = {};
  auto again = accept(ThreadPinCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .order_key = "b0"});
  EXPECT_EQ(types(again), (std::vector<std::string_view>{"thread.pinned"}));
  const auto& kept = std::get<ThreadPinned>(again[0].body);
  EXPECT_EQ(kept.pinned_at, kLifecycleEarlier);
  // The thread has a pin but no stored key, so the event carries none and the "b0" of the command
  // is not taken up.
  EXPECT_FALSE(kept.pin_order_key);
  EXPECT_EQ(kept.updated_at, kLifecycleEarlier);
}

TEST_F(Lifecycle, ReorderingWithTheCurrentKeyChangesNothing) {
  thread().pinned_at = std::string(kLifecycleEarlier);
  thread().pin_order_key = std::string("a0");
  auto same = accept(ThreadPinReorderCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .order_key = "a0"});
  EXPECT_EQ(std::get<ThreadPinReordered>(same[0].body).updated_at, kLifecycleEarlier);
  // The stored key is still "a0", so "a1" is a move and gets a new updated_at.
  auto moved = accept(ThreadPinReorderCommand{.command_id = cmd_id(), .thread_id = thread_id("T"), .order_key = "a1"});
  EXPECT_EQ(std::get<ThreadPinReordered>(moved[0].body).updated_at, kLifecycleNow);
  auto unpin = accept(ThreadUnpinCommand{.command_id = cmd_id(), .thread_id = thread_id("T")});
  EXPECT_EQ(std::get<ThreadUnpinnedPayload>(unpin[0].body).updated_at, kLifecycleNow);
}

}  // namespace
}  // namespace kavri::core
