/*
 * Follows commands through the outbox: how a batch is coalesced, when it falls due, and what a
 * flush does with a refused command. The test helpers build the commands, which are mostly
 * compared as short texts such as "delta:m:ab", so one expectation checks both content and order.
 * Coalescing and the waiting rule are checked on plain values and the deadline on a hand-moved
 * clock, while the flush tests run coroutines against a runtime fixture or a recording port.
 */
#include "kavri/provider/outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "kavri/provider/claude_test_support.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::activity;
using testing::delta;
using testing::describe;
using testing::session_set;

// Order is kept, so comparisons also check it. The text carries neither thread nor command id:
// rows of two threads look alike here.
std::vector<std::string> names(const std::vector<contracts::InternalCommand>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back(describe(c));
  return out;
}

std::vector<std::string> coalesced(std::vector<contracts::InternalCommand> commands) {
  return names(coalesce_outbox_items(std::move(commands)));
}

TEST(OutboxCoalescing, LaterProgressReplacesEarlierAndDeltasOfOneMessageJoin) {
  // One command is never touched.
  EXPECT_EQ(coalesced({activity("a", "task.progress")}), (std::vector<std::string>{"activity:a:task.progress"}));
  // Three progress rows with one key, a session record between the second and the third.
  EXPECT_EQ(coalesced({activity("a", "task.progress"), activity("a", "task.progress"), session_set(),
                       activity("a", "task.progress")}),
            (std::vector<std::string>{"thread.session.set", "activity:a:task.progress"}));
  // The key is (thread, activity id, kind): another thread, id or kind stays; other kinds have no key.
  EXPECT_EQ(coalesced({activity("a", "turn.phase"), activity("a", "turn.phase", "t2"), activity("b", "turn.phase"),
                       activity("a", "turn.stats"), activity("a", "tool.started"), activity("a", "tool.started")}),
            (std::vector<std::string>{"activity:a:turn.phase", "activity:a:turn.phase", "activity:b:turn.phase",
                                      "activity:a:turn.stats", "activity:a:tool.started", "activity:a:tool.started"}));
  // Adjacent deltas of one message join; an activity that stays between them keeps them apart; one that is
  // dropped by its key lets them join.
  EXPECT_EQ(coalesced({delta("m", "Hel"), delta("m", "lo")}), (std::vector<std::string>{"delta:m:Hello"}));
  // Joining across the row that stays would put "b" ahead of an activity that was queued before
  // it.
  EXPECT_EQ(coalesced({delta("m", "a"), activity("x", "tool.started"), delta("m", "b")}),
            (std::vector<std::string>{"delta:m:a", "activity:x:tool.started", "delta:m:b"}));
  // Four commands become two: the first "turn.phase" gives way to the second, which leaves "a" and
  // "b" adjacent. Judging adjacency before dropping rows would leave the deltas apart.
  EXPECT_EQ(coalesced({delta("m", "a"), activity("p", "turn.phase"), delta("m", "b"), activity("p", "turn.phase")}),
            (std::vector<std::string>{"delta:m:ab", "activity:p:turn.phase"}));
  // The message is the same but the first delta has no turn, so the message id alone does not
  // decide a join.
  EXPECT_EQ(coalesced({delta("m", "a", std::nullopt), delta("m", "b")}),
            (std::vector<std::string>{"delta:m:a", "delta:m:b"}));
  EXPECT_EQ(coalesced({delta("m", "a"), delta("n", "b")}), (std::vector<std::string>{"delta:m:a", "delta:n:b"}));

  // The joined command keeps the first one's id.
  auto joined = coalesce_outbox_items({delta("m", "a", "turn-1", "first"), delta("m", "b", "turn-1", "second")});
  // The id does not show in the described text, so it is read from the command itself.
  EXPECT_EQ(std::get<contracts::ThreadMessageAssistantDeltaCommand>(joined[0]).command_id.str(), "first");
}

TEST(OutboxDeadline, DeltasWaitFiftyMillisecondsAndAnApprovalMakesTheBatchDue) {
  // Time moves only through advance(), which lets the deadlines be compared exactly.
  support::process::ManualTimers timers;
  Outbox outbox(timers);
  EXPECT_EQ(next_outbox_deadline(outbox), std::nullopt);
  const auto first = timers.now();
  push_outbox_items(outbox, {delta("m", "a")});
  timers.advance(10ms);
  push_outbox_items(outbox, {delta("m", "b")});
  // The oldest item sets the deadline: the second push, at 10 ms, does not move it to 60 ms, so a
  // steady stream cannot postpone a flush for ever.
  EXPECT_EQ(next_outbox_deadline(outbox), first + 50ms);
  push_outbox_items(outbox, {activity("ap", "approval.requested")});
  // One item that may not wait makes the deadline the oldest item's push time. That is 10 ms in
  // the past by now, so the whole batch is due, deltas included.
  EXPECT_EQ(next_outbox_deadline(outbox), first);
  EXPECT_EQ(names(take_outbox_items(outbox)), (std::vector<std::string>{"delta:m:ab", "activity:ap:approval.requested"}));
  EXPECT_EQ(next_outbox_deadline(outbox), std::nullopt);
  // An empty push must not start a wait, or there would be a deadline with nothing to send.
  push_outbox_items(outbox, {});
  EXPECT_EQ(next_outbox_deadline(outbox), std::nullopt);
}

TEST(OutboxDeadline, WhichCommandsMayWait) {
  EXPECT_TRUE(is_deferrable_outbox_item(delta("m", "a")));
  EXPECT_TRUE(is_deferrable_outbox_item(activity("a", "tool.started")));
  for (auto kind : {"approval.requested", "approval.resolved", "user-input.requested", "user-input.resolved"})
    EXPECT_FALSE(is_deferrable_outbox_item(activity("a", kind))) << kind;
  EXPECT_FALSE(is_deferrable_outbox_item(session_set()));
}

TEST(OutboxFlush, ARefusedCommandIsLoggedOnceAndTheOthersAreStored) {
  testing::RuntimeFixture fx;
  fx.create_thread("t1");
  support::log::Capture logs;
  auto outbox = std::make_shared<Outbox>();
  // The second names a thread that does not exist, so the central dispatch refuses it.
  push_outbox_items(*outbox, {activity("a1", "tool.started", "t1", "cmd-1"), activity("a2", "tool.started", "ghost", "cmd-2"),
                              activity("a3", "tool.started", "t1", "cmd-3")});
  fx.run(flush_outbox(outbox, runtime_session_port(fx.runtime()), "t1"));
  std::vector<std::string> stored;
  for (const auto& a : fx.activities("t1")) stored.push_back(a.id.str());
  // "a3" was queued behind the refused command, so a refusal does not end the flush.
  EXPECT_EQ(stored, (std::vector<std::string>{"a1", "a3"}));
  int warnings = 0;
  for (const auto& line : logs.lines()) {
    if (line.find("provider command rejected") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("WARN"), std::string::npos);
      // The warning names the thread the flush was called for, not "ghost", which the refused
      // command named.
      EXPECT_NE(line.find("thread=t1"), std::string::npos);
    }
  }
  EXPECT_EQ(warnings, 1);
}

TEST(OutboxFlush, TheExtraCommandFollowsTheFlushedOnesAndReportsItsOwnFailure) {
  asio::io_context io;
  auto port = std::make_shared<testing::RecordingPort>();
  port->refused.insert("thread.session.set");
  auto outbox = std::make_shared<Outbox>();
  push_outbox_items(*outbox, {delta("m", "a"), delta("m", "b")});
  auto done = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<std::optional<std::string>> {
        // The flush lock is taken first and its guard handed on, so the flush and the extra
        // command run under one hold of the lock.
        auto guard = co_await lock_outbox_flush(outbox);
        co_return co_await flush_outbox_then_dispatch(std::move(guard), session_set(), port, "t1");
      },
      asio::use_future);
  // run() returns once the coroutine has ended, so the future is ready and get() does not block.
  io.run();
  EXPECT_EQ(done.get(), "refused thread.session.set");
  // The port records a command even when it refuses it. The two deltas went out as one, ahead of
  // the extra command.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"dispatch delta:m:ab", "dispatch thread.session.set"}));
}

}  // namespace
}  // namespace kavri::provider
