/*
 * Checks that turns and requests left without an agent are settled, and that the event loop
 * recovers from a lag, reports failures and ends on close. A test writes session records and
 * request rows through the runtime fixture, puts scripted sessions into the reactor's table where
 * an agent should be alive, runs one pass or the whole loop, and compares statuses, stored events
 * and captured log lines. The records carry a fixed time, so a directly called periodic pass is
 * given its "now" relative to that time, while the loop uses the real clock.
 */
#include "kavri/provider/reactor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

using contracts::OrchestrationSessionStatus;

// The whole line logged when a turn start needs codex and none is found. The fixture's threads are
// codex threads, so each message sent in the loop tests ends in this line.
constexpr std::string_view kCodexNotFoundLine =
    "WARN kavri_provider::reactor: provider reactor error=\"codex CLI not found; install codex or set its path in "
    "settings\"";

// The reactor's own lines (opening the runtime logs lines of its own).
std::vector<std::string> provider_lines(const support::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.find(" kavri_provider::") != std::string::npos) out.push_back(line);
  return out;
}

// A captured line begins with its level, so a prefix is enough to pick it out. Lines from any
// target count here, not just the provider's.
std::vector<std::string> with_level(const support::log::Capture& capture, std::string_view level) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.starts_with(level)) out.push_back(line);
  return out;
}

// Gives each test four threads and an empty-handed start: a thread has a live agent only after
// live() and an open request only after ask(). The helpers write through the same table and
// dispatch that the passes read, so a pass sees what it would see in a running server.
class ReactorTest : public ::testing::Test {
 protected:
  ReactorTest() {
    for (const char* thread : {"t1", "t2", "t3", "t4"}) rx_.create_thread(thread, "codex", "gpt-5");
  }
  // A live Claude session for `thread` whose turn is open or not.
  std::shared_ptr<testing::ClaudeScript> live(const std::string& thread, bool open_turn) {
    // The script is shared between the session in the table and the caller. Its `open_turn` is the
    // answer the periodic pass gets when it asks whether the turn is still open; the start-up pass
    // looks only at whether the thread is in the table.
    auto script = std::make_shared<testing::ClaudeScript>();
    script->open_turn = open_turn;
    rx_.reactor()->sessions->with([&](SessionMap& map) {
      map[thread] = std::make_shared<LiveProviderSession>(LiveProviderSession{testing::scripted_claude_session(thread, script)});
    });
    return script;
  }
  // The thread must already have a session record, as the result is dereferenced unchecked.
  OrchestrationSessionStatus status(const std::string& thread) { return rx_.fx().session(thread)->status; }
  // A request row of `kind` ("approval.requested", "approval.resolved", "user-input.requested") in the log.
  void ask(const std::string& thread, std::string_view kind, const std::string& id, std::string_view turn) {
    contracts::ThreadActivityAppendCommand command;
    // Kind and id together keep the rows of one request apart: "approval.requested-a-open" and
    // "approval.resolved-a-open" are two commands and two events. The thread is not part of the
    // key, so request ids must differ between threads within a test.
    const std::string key = std::string(kind) + "-" + id;
    command.command_id = contracts::CommandId::trusted("c-" + key);
    command.thread_id = contracts::ThreadId::trusted(thread);
    command.activity.id = contracts::EventId::trusted("ev-" + key);
    command.activity.kind = std::string(kind);
    command.activity.summary = std::string(kind);
    // The request id in the payload is what ties a resolution row to the row that asked.
    support::Json payload = support::Json::object({{"requestId", id}});
    // A resolution written by a pass repeats the request kind and type but not the tool name, as
    // the expected rows below show.
    if (kind == "approval.requested") {
      payload["requestKind"] = "command";
      payload["requestType"] = "command_execution_approval";
      payload["toolName"] = "Bash";
    }
    command.activity.payload = contracts::make_json_value(std::move(payload));
    command.activity.turn_id = contracts::TurnId::trusted(std::string(turn));
    // This is the real time, unlike the session records' fixed one. The 90 second rule looks at
    // the session record, so the age of a request row does not matter.
    command.activity.created_at = command.created_at = core::now_iso();
    rx_.fx().dispatch(command);
  }
  // In `turn`: an approval asked and answered ("a-answered"), then an approval ("a-open") and a question
  // ("q-open") still open.
  void ask_answered_and_open(const std::string& thread, std::string_view turn) {
    ask(thread, "approval.requested", "a-answered", turn);
    ask(thread, "approval.resolved", "a-answered", turn);
    ask(thread, "approval.requested", "a-open", turn);
    ask(thread, "user-input.requested", "q-open", turn);
  }
  // "thread kind turn payload" of each resolution row written after the event `sequence`.
  std::vector<std::string> resolved_after(std::uint64_t sequence) {
    // Passing the last sequence from before a pass leaves out the ".resolved" rows that ask()
    // wrote itself. The suffix matches approvals and questions alike, and "-" stands for a row
    // without a turn.
    std::vector<std::string> closed;
    for (const auto& event : rx_.fx().events()) {
      const auto* appended = std::get_if<contracts::ThreadActivityAppended>(&event.body);
      if (event.sequence <= sequence || !appended || !appended->activity.kind.ends_with(".resolved")) continue;
      closed.push_back(appended->thread_id.str() + " " + appended->activity.kind + " " +
                       (appended->activity.turn_id ? appended->activity.turn_id->str() : "-") + " " +
                       support::to_json_text(contracts::json_of(appended->activity.payload)));
    }
    return closed;
  }

  // Declared before the fixture, so it is already capturing while the runtime opens and is
  // destroyed after it. That is why the line filters above are needed.
  support::log::Capture capture_;
  testing::ReactorFixture rx_;
  // A pass at `base_ + 90'000` sees these records as exactly 90 seconds old.
  const std::int64_t base_ = *core::parse_timestamp_ms("2026-02-01T00:00:00.000Z");  // the records' updatedAt
};

TEST_F(ReactorTest, StartUpSettlesRunningTurnsThatNoLiveSessionServes) {
  auto& fx = rx_.fx();
  fx.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  fx.set_session("t2", OrchestrationSessionStatus::Running, "turn-2");
  // Being in the table is enough for the start-up pass to leave the turn alone.
  live("t2", true);
  fx.set_session("t3", OrchestrationSessionStatus::Ready, "turn-3");  // an active turn alone is not enough
  fx.set_session("t4", OrchestrationSessionStatus::Running);           // nor is running without a turn
  fx.run(settle_stranded_turns(rx_.reactor()));

  auto settled = fx.session("t1");
  EXPECT_EQ(settled->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(settled->last_error, "The turn was interrupted: the server restarted while it was running.");
  EXPECT_FALSE(settled->active_turn_id);
  // The turn itself says it was the restart, not the user, that ended it.
  ASSERT_EQ(fx.activities("t1").size(), 1u);
  EXPECT_EQ(fx.activities("t1")[0].kind, "turn.aborted");
  EXPECT_EQ(fx.activities("t1")[0].summary, "Interrupted by a server restart");
  EXPECT_EQ(fx.activities("t1")[0].turn_id->str(), "turn-1");
  // Neither a live session, nor an active turn without a running status, nor a running status
  // without a turn may produce an abort row.
  for (const char* untouched : {"t2", "t3", "t4"}) EXPECT_TRUE(fx.activities(untouched).empty()) << untouched;
  EXPECT_EQ(status("t2"), OrchestrationSessionStatus::Running);
  EXPECT_EQ(status("t3"), OrchestrationSessionStatus::Ready);
  EXPECT_EQ(status("t4"), OrchestrationSessionStatus::Running);
  // Comparing the whole list also proves that the three other threads caused no log line.
  EXPECT_EQ(provider_lines(capture_), std::vector<std::string>{
                                  "INFO kavri_provider::reactor: settled a turn stranded without a live session "
                                  "thread_id=t1"});
}

// Closing requests is a step of its own after the turns are settled, and goes by the missing live
// session rather than by what was just settled. So t3, already interrupted and with no turn to
// settle, has its question closed too.
TEST_F(ReactorTest, StartUpClosesTheRequestsNoAgentIsLeftToAnswer) {
  auto& fx = rx_.fx();
  // What the agents of the last run had asked: t1 and t3 were stopped by the restart, t2's session lives.
  ask_answered_and_open("t1", "turn-1");
  ask("t2", "approval.requested", "a-live", "turn-2");
  ask("t3", "user-input.requested", "q-earlier", "turn-0");  // its turn was settled before this fix
  fx.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  fx.set_session("t2", OrchestrationSessionStatus::Running, "turn-2");
  live("t2", true);
  fx.set_session("t3", OrchestrationSessionStatus::Interrupted);
  // Everything up to here was written by the test; rows above this sequence come from the pass.
  const std::uint64_t before = fx.events().back().sequence;

  fx.run(settle_stranded_turns(rx_.reactor()));

  // An open approval is closed with the decision "cancel" and an open question with empty answers,
  // each under the turn that asked it. "a-answered" is missing because it already had its
  // resolution. The payload keys are listed alphabetically, and the comparison is on text, so
  // their order matters.
  EXPECT_EQ(resolved_after(before), (std::vector<std::string>{
                        R"(t1 approval.resolved turn-1 {"decision":"cancel","requestId":"a-open",)"
                        R"("requestKind":"command","requestType":"command_execution_approval"})",
                        R"(t1 user-input.resolved turn-1 {"answers":{},"requestId":"q-open"})",
                        R"(t3 user-input.resolved turn-0 {"answers":{},"requestId":"q-earlier"})",
                    }));
  EXPECT_EQ(status("t1"), OrchestrationSessionStatus::Interrupted);
  const auto t2 = fx.activities("t2");
  EXPECT_EQ(t2.back().kind, "approval.requested");  // a live agent may still get its answer

  // Nothing is left open, so a second start-up closes nothing more.
  const std::uint64_t settled = fx.events().back().sequence;
  fx.run(settle_stranded_turns(rx_.reactor()));
  // An unchanged last sequence means that no event of any kind was stored, not merely no
  // resolution.
  EXPECT_EQ(fx.events().back().sequence, settled);
}

// Covers the outcomes side by side: t1 has no live session, t2 has one with an open turn, t3 has
// one whose turn is over, and t4 is ready with a turn still recorded but no session.
TEST_F(ReactorTest, PeriodicPassTakesRecordsNinetySecondsOldAndNeverAnOpenTurn) {
  auto& fx = rx_.fx();
  fx.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  fx.set_session("t2", OrchestrationSessionStatus::Running, "turn-2");
  live("t2", true);
  fx.set_session("t3", OrchestrationSessionStatus::Running, "turn-3");
  live("t3", false);
  fx.set_session("t4", OrchestrationSessionStatus::Ready, "turn-4");

  // The cutoff is "now" minus 90 seconds. Here it falls at `base_ - 1`, just before the records'
  // time, so none is old enough; in the next pass it equals `base_`, and a record exactly at the
  // cutoff is taken.
  fx.run(settle_stale_turns(rx_.reactor(), base_ + 90'000 - 1));  // one millisecond too young
  for (const char* thread : {"t1", "t2", "t3"}) EXPECT_EQ(status(thread), OrchestrationSessionStatus::Running);
  EXPECT_TRUE(provider_lines(capture_).empty());

  fx.run(settle_stale_turns(rx_.reactor(), base_ + 90'000));
  EXPECT_EQ(status("t1"), OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(fx.session("t1")->last_error, "The turn was interrupted: its provider session was no longer running.");
  EXPECT_EQ(fx.activities("t1").back().summary, "Interrupted by a lost agent session");
  EXPECT_EQ(status("t2"), OrchestrationSessionStatus::Running);  // the agent is still on it
  EXPECT_EQ(status("t3"), OrchestrationSessionStatus::Ready);
  // The provider had finished this turn normally, so the thread goes back to ready without an
  // error text.
  EXPECT_EQ(fx.session("t3")->last_error, std::nullopt);
  // The periodic pass takes a ready record that still names a turn, whereas the start-up pass
  // leaves the same record as it is.
  EXPECT_EQ(status("t4"), OrchestrationSessionStatus::Interrupted);
  // The pass logs each settled turn as a warning, where start-up logs plain information. t2 has no
  // line, since a turn that is still open is skipped silently.
  EXPECT_EQ(provider_lines(capture_),
            (std::vector<std::string>{
                "WARN kavri_provider::reactor: settled a turn whose provider session was gone thread_id=t1",
                "WARN kavri_provider::reactor: settled a turn the provider had already finished thread_id=t3",
                "WARN kavri_provider::reactor: settled a turn whose provider session was gone thread_id=t4"}));

  // A year later the open turn is still left alone.
  fx.run(settle_stale_turns(rx_.reactor(), base_ + 365LL * 24 * 3600 * 1000));
  // Once the session reports an open turn, age plays no part. A year is 31,536,000,000 ms, more
  // than a 32-bit int holds, so the LL on the first factor above keeps the whole product in 64
  // bits.
  EXPECT_EQ(status("t2"), OrchestrationSessionStatus::Running);
}

TEST_F(ReactorTest, PeriodicPassClosesTheRequestsOfATurnWhoseSessionIsGone) {
  auto& fx = rx_.fx();
  // t1's agent died while it waited on an approval and a question; t2's agent lives and still waits.
  ask_answered_and_open("t1", "turn-1");
  ask("t2", "approval.requested", "a-live", "turn-2");
  ask("t2", "user-input.requested", "q-live", "turn-2");
  fx.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  fx.set_session("t2", OrchestrationSessionStatus::Running, "turn-2");
  live("t2", true);
  const std::uint64_t before = fx.events().back().sequence;

  fx.run(settle_stale_turns(rx_.reactor(), base_ + 90'000 - 1));  // not settled yet, so still asked
  // No event at all was stored: requests are closed only for threads that this pass found lost,
  // and at 89,999 ms there are none.
  EXPECT_EQ(fx.events().back().sequence, before);

  fx.run(settle_stale_turns(rx_.reactor(), base_ + 90'000));
  EXPECT_EQ(status("t1"), OrchestrationSessionStatus::Interrupted);
  // Only t1's requests are closed. The periodic pass passes on the set of lost threads, so t2's
  // equally old requests are not touched.
  EXPECT_EQ(resolved_after(before), (std::vector<std::string>{
                                        R"(t1 approval.resolved turn-1 {"decision":"cancel","requestId":"a-open",)"
                                        R"("requestKind":"command","requestType":"command_execution_approval"})",
                                        R"(t1 user-input.resolved turn-1 {"answers":{},"requestId":"q-open"})",
                                    }));
  EXPECT_EQ(status("t2"), OrchestrationSessionStatus::Running);
  EXPECT_EQ(fx.activities("t2").back().kind, "user-input.requested");  // the live agent may still get its answers

  // The next pass finds nothing more to settle or close.
  const std::uint64_t settled = fx.events().back().sequence;
  // This is one settle period of 30 seconds after the last pass. t1 no longer has a turn to
  // settle, and t2 is stale but still open.
  fx.run(settle_stale_turns(rx_.reactor(), base_ + 120'000));
  EXPECT_EQ(fx.events().back().sequence, settled);
}

TEST_F(ReactorTest, TheLoopReportsHandlerFailuresAndEndsWhenTheBroadcastCloses) {
  auto& runtime = rx_.fx().runtime();
  // Subscribed before anything is sent, so that the receiver gets the events below.
  auto receiver = runtime.event_broadcast->subscribe();
  // The loop skips events up to this sequence as already handled. Taken after the send, it would
  // make the loop pass over the turn start of "m1".
  rx_.reactor()->subscribed_after = rx_.fx().events().back().sequence;
  rx_.send("t1", "m1", "hello");
  // A turn start whose thread the read model does not know.
  contracts::OrchestrationEvent ghost = rx_.fx().events().back();
  // The copy needs a sequence above the original's, or the loop would drop it as a duplicate.
  ghost.sequence += 100;
  // This relies on the last stored event being a turn start; std::get throws otherwise. Only the
  // body's thread changes: the aggregate id still says t1, so both events share t1's lane and
  // their two warnings come in a fixed order.
  std::get<contracts::ThreadTurnStartRequested>(ghost.body).thread_id = contracts::ThreadId::trusted("ghost");
  runtime.event_broadcast->send(std::make_shared<const contracts::OrchestrationEvent>(ghost));
  // Closed before the loop even starts: what is already queued is still received first, and the
  // lanes are drained before the loop returns, so run() ends by itself.
  runtime.event_broadcast->close();

  rx_.fx().run(run_provider_reactor(rx_.reactor(), std::move(receiver)));
  EXPECT_EQ(with_level(capture_, "WARN"),
            (std::vector<std::string>{std::string(kCodexNotFoundLine),
                                      "WARN kavri_provider::reactor: provider reactor error=\"thread not found\""}));
}

TEST_F(ReactorTest, EventsLostToALagAreReadBackFromTheLogAndHandledOnce) {
  auto& runtime = rx_.fx().runtime();
  // Room for two events, so the three messages sent before the loop runs push out the oldest.
  auto small = std::make_shared<server::EventBroadcast>(2);
  runtime.event_broadcast = small;
  // The reactor holds its own copy of the runtime, so the broadcast must be replaced there as well
  // as in the fixture's runtime.
  rx_.reactor()->port.event_broadcast = small;
  auto receiver = small->subscribe();
  rx_.reactor()->subscribed_after = rx_.fx().events().back().sequence;
  for (int i = 1; i <= 3; ++i) rx_.send("t1", "m" + std::to_string(i), "hello");
  small->close();

  rx_.fx().run(run_provider_reactor(rx_.reactor(), std::move(receiver)));
  const auto warnings = with_level(capture_, "WARN");
  ASSERT_FALSE(warnings.empty());
  // Only the beginning is compared, which leaves the number of lost events open.
  EXPECT_TRUE(warnings[0].starts_with("WARN kavri_provider::reactor: provider reactor lagged skipped=")) << warnings[0];
  // Each failed start is handled once; the failures the starts record pass through the small broadcast too and
  // may make it lag again, which is only reported.
  EXPECT_EQ(std::ranges::count(warnings, std::string(kCodexNotFoundLine)), 3);
  // Any other warning, such as a failed read of the log, fails the test.
  for (const std::string& warning : warnings)
    EXPECT_TRUE(warning == kCodexNotFoundLine || warning.starts_with("WARN kavri_provider::reactor: provider reactor lagged skipped="))
        << warning;
  EXPECT_EQ(status("t1"), OrchestrationSessionStatus::Error);
}

TEST_F(ReactorTest, ThePeriodicPassRunsBetweenEvents) {
  // The start-up pass inside the loop leaves this record alone, so only a periodic pass can turn
  // it to interrupted.
  rx_.fx().set_session("t1", OrchestrationSessionStatus::Ready, "turn-1");  // stale, but not stranded
  // With the default of 30 seconds the first tick would come far too late for a test.
  rx_.reactor()->settle_period = std::chrono::milliseconds(20);
  auto& runtime = rx_.fx().runtime();
  auto receiver = runtime.event_broadcast->subscribe();
  // Spawned rather than run to its end, because the loop returns only after the broadcast closes,
  // and the status has to be watched while it is still going.
  auto loop = support::async::TaskHandle::spawn(rx_.fx().io().get_executor(),
                                               run_provider_reactor(rx_.reactor(), std::move(receiver)));
  EXPECT_TRUE(rx_.fx().run_until([&] { return status("t1") == OrchestrationSessionStatus::Interrupted; }));
  runtime.event_broadcast->close();
  // Waiting for the end lets the coroutine finish while the fixture and its io context still
  // exist.
  EXPECT_TRUE(rx_.fx().run_until([&] { return loop.finished(); }));
}

}  // namespace
}  // namespace kavri::provider
