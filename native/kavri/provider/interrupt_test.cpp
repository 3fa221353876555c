/*
 * Runs interrupt_provider_turn against a scripted Claude session, a scripted Codex child and a
 * shell script standing for the CLI, and checks its outcomes: the process is ended, the thread is
 * settled, or a following turn is left running. A typical test sets what the read model shows,
 * splits the handles from a session, puts the session in the shared table where its removal
 * matters, and runs the interrupt to its end. It then compares the warnings, the table, the
 * script's counters and the thread's session. Handles are split before a session is moved into the
 * table. Waits are scaled down by the fixture.
 */
#include "kavri/claude/process_async.hpp"
#include "kavri/provider/interrupt.hpp"

#include <gtest/gtest.h>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
using contracts::OrchestrationSessionStatus;

// Keeps the order of the log, so a test can compare the whole list. An empty list means that the
// request was acknowledged or not needed, no process was ended by force and no settling failed.
std::vector<std::string> warnings(const support::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.starts_with("WARN")) out.push_back(line);
  return out;
}

// Holds one thread, "t1", and an empty session table. Tests that never call insert() rely on the
// interrupt reading the table only when it has to end the process.
class InterruptTest : public ::testing::Test {
 protected:
  InterruptTest() { fx_.create_thread("t1"); }

  // Replaces any entry under "t1". The session is taken by value, so a caller that moves it in
  // must have split its handles first.
  void insert(LiveProviderSession session) {
    sessions_->with([&](SessionMap& map) { map["t1"] = std::make_shared<LiveProviderSession>(std::move(session)); });
  }
  bool in_table() {
    return sessions_->with([](SessionMap& map) { return map.contains("t1"); });
  }

  // Declared first, so the time scale is in force before the runtime fixture is built and is
  // lifted only after that fixture is gone. The log capture likewise spans the fixture's whole
  // life.
  codex::ScopedTimeScale fast_{100};
  support::log::Capture capture_;
  testing::RuntimeFixture fx_;
  std::shared_ptr<SessionTable> sessions_ = std::make_shared<SessionTable>();
};

TEST_F(InterruptTest, ASilentClaudeCliIsEndedAfterTheGrace) {
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  auto script = std::make_shared<testing::ClaudeScript>();
  // The script leaves the interrupt unanswered and its turn open, so both waits run to their end.
  script->silent = true;
  LiveProviderSession live{testing::scripted_claude_session("t1", script)};
  LiveSessionHandles handles = split_session_handles(live);
  insert(std::move(live));

  const auto started = std::chrono::steady_clock::now();
  fx_.run(interrupt_provider_turn(handles, "t1", fx_.runtime(), sessions_));
  // The grace is counted from the end of the request, not from its start, so the two limits add
  // up: 8 s for the answer and 15 s for the turn to close, 23 s before scaling.
  EXPECT_GE(std::chrono::steady_clock::now() - started, codex::scaled(std::chrono::seconds(8 + 15)));

  EXPECT_EQ(script->requests, std::vector<std::string>{"interrupt"});
  EXPECT_EQ(script->limits, std::vector<codex::Duration>{std::chrono::seconds(8)});
  // Exactly two lines: a third would mean that settling the turn failed after the process was
  // ended.
  EXPECT_EQ(warnings(capture_),
            (std::vector<std::string>{
                "WARN kavri_provider::reactor: interrupt not acknowledged thread=t1 "
                "error=\"control request interrupt timed out after 8s\"",
                "WARN kavri_provider::reactor: turn still open after an interrupt; ending the process thread=t1 "
                "grace_secs=15"}));
  EXPECT_FALSE(in_table());
  // The input is closed once and the process ended once, through the session taken out of the
  // table.
  EXPECT_EQ(script->closed_inputs, 1);
  EXPECT_EQ(script->ended, 1);
  auto session = fx_.session("t1");
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(session->last_error, std::string(kProcessEndedReason));
  EXPECT_FALSE(session->active_turn_id);
}

TEST_F(InterruptTest, AClaudeTurnThatClosesIsSettledOnlyWhileTheThreadShowsBusy) {
  auto script = std::make_shared<testing::ClaudeScript>();
  script->open_turn = false;
  // The first pass finds no session in the read model and must pass without a warning; the second
  // finds "turn-1" running and must settle it. The status and reason checked below come from the
  // second pass.
  for (bool busy : {false, true}) {
    if (busy) fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
    LiveProviderSession live{testing::scripted_claude_session("t1", script)};
    fx_.run(interrupt_provider_turn(split_session_handles(live), "t1", fx_.runtime(), sessions_));
  }
  EXPECT_TRUE(warnings(capture_).empty());
  EXPECT_EQ(script->ended, 0);
  auto session = fx_.session("t1");
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(session->last_error, std::string(kNoSessionReason));
}

// A message sent while the turn ran waits in the CLI; stopped, the CLI ends the turn and starts that message's
// turn at once. The stop was honoured: the new turn is the user's, not one that refused to stop.
TEST_F(InterruptTest, AClaudeTurnOfAMessageThatWaitedBehindTheStoppedOneKeepsRunning) {
  // The read model already shows the next turn. Settling at this point would mark "turn-2" as
  // interrupted, which is why the interrupt looks for an open turn once more before it dispatches
  // anything.
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-2");
  auto script = std::make_shared<testing::ClaudeScript>();
  // On the interrupt the script moves on to another turn. Its id differs from the one noted before
  // the request, so the polling stops at once, and the later check finds a turn open and returns
  // without settling.
  script->next_turn_on_interrupt = true;
  LiveProviderSession live{testing::scripted_claude_session("t1", script)};
  LiveSessionHandles handles = split_session_handles(live);
  insert(std::move(live));
  fx_.run(interrupt_provider_turn(handles, "t1", fx_.runtime(), sessions_));
  EXPECT_TRUE(warnings(capture_).empty());
  EXPECT_TRUE(in_table());
  EXPECT_EQ(script->ended, 0);
  EXPECT_EQ(script->closed_inputs, 0);
  auto session = fx_.session("t1");
  EXPECT_EQ(session->status, OrchestrationSessionStatus::Running);
  ASSERT_TRUE(session->active_turn_id);
  EXPECT_EQ(session->active_turn_id->str(), "turn-2");
  EXPECT_FALSE(session->last_error);
}

// A Codex session whose client talks to a scripted child. The turn is opened without a
// `codex_turn_id`; a test that expects a request to be sent sets one, because request_stop sends
// nothing unless both ids are present.
class CodexInterruptTest : public InterruptTest {
 protected:
  CodexInterruptTest() {
    session_.thread_id = "t1";
    session_.client = codex::make_shared_locked<codex::CodexClient>(
        codex::start_codex_client(fx_.io().get_executor(), child_.streams()));
    session_.mapper = codex::make_shared_locked<ProviderMapper>(new_codex_mapper(
        contracts::ThreadId::trusted("t1"), std::nullopt, contracts::RuntimeMode::Auto));
    session_.mapper->value.codex_thread_id = "thr_1";
    (void)reset_and_open_turn(session_.mapper->value);
  }
  // Declared before `session_`, so the child's streams are still there when the session and its
  // client are destroyed.
  codex::testing::ScriptedChild child_{fx_.io().get_executor()};
  CodexSession session_;
};

TEST_F(CodexInterruptTest, WithoutARunningTurnIdNothingIsSent) {
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  session_.mapper->value.open_turn.reset();  // the turn has closed
  // Copying `session_` copies the pointers to its client and mapper, so these handles act on the
  // same state that the fixture changes and inspects.
  fx_.run(interrupt_provider_turn(split_session_handles(LiveProviderSession{session_}), "t1", fx_.runtime(), sessions_));
  EXPECT_TRUE(child_.input->snapshot().empty());
  EXPECT_TRUE(warnings(capture_).empty());
  // The read model still showed the turn: it is settled.
  EXPECT_EQ(fx_.session("t1")->last_error, std::string(kNoSessionReason));
}

TEST_F(CodexInterruptTest, TheRunningTurnIsInterruptedByItsIds) {
  session_.mapper->value.codex_turn_id = "turn_a";
  auto mapper = session_.mapper;
  // The reply repeats the request's own id, by which the client matches it to the waiting call.
  // Closing the turn in the same step means the first poll already finds it closed.
  child_.input->on_line = [this, mapper](const std::string& line) {
    auto request = *support::parse_json(line);
    child_.out.push(R"({"id":)" + request["id"].dump() + R"(,"result":{}})");
    mapper->value.open_turn.reset();  // as the app-server's turn/completed would
  };
  fx_.run(interrupt_provider_turn(split_session_handles(LiveProviderSession{session_}), "t1", fx_.runtime(), sessions_));
  EXPECT_EQ(child_.input->snapshot(),
            std::vector<std::string>{
                R"({"id":1,"jsonrpc":"2.0","method":"turn/interrupt","params":{"threadId":"thr_1","turnId":"turn_a"}})"});
  EXPECT_TRUE(warnings(capture_).empty());
  EXPECT_EQ(fx_.session("t1"), std::nullopt);  // not busy: nothing dispatched
}

TEST_F(CodexInterruptTest, AFailedRequestIsLoggedAndAnOpenTurnEndsTheProcess) {
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  session_.mapper->value.codex_turn_id = "turn_a";
  // The child refuses the request and leaves the turn open. The refusal arrives without the 8 s
  // wait, but the full grace still follows: a failed request alone does not end the process.
  child_.input->on_line = [this](const std::string& line) {
    auto request = *support::parse_json(line);
    child_.out.push(R"({"id":)" + request["id"].dump() + R"(,"error":{"message":"no active turn"}})");
  };
  insert(LiveProviderSession{session_});
  fx_.run(interrupt_provider_turn(split_session_handles(LiveProviderSession{session_}), "t1", fx_.runtime(), sessions_));
  EXPECT_EQ(warnings(capture_),
            (std::vector<std::string>{
                "WARN kavri_provider::reactor: interrupt not acknowledged thread=t1 "
                "error=\"codex request turn/interrupt failed: no active turn\"",
                "WARN kavri_provider::reactor: turn still open after an interrupt; ending the process thread=t1 "
                "grace_secs=15"}));
  EXPECT_FALSE(in_table());
  // The table's copy of the session shares the client with the handles, so ending it terminates
  // this child, once.
  EXPECT_EQ(child_.process.state()->terminations, 1);
  EXPECT_TRUE(child_.input->closed);
  EXPECT_EQ(fx_.session("t1")->last_error, std::string(kProcessEndedReason));
}

// The Codex counterpart of the waiting message: the turn opened in the reply must not compare
// equal to the one noted before the request, or the process would be ended under it.
TEST_F(CodexInterruptTest, TheTurnThatFollowsTheInterruptedOneKeepsRunning) {
  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-2");
  session_.mapper->value.codex_turn_id = "turn_a";
  auto mapper = session_.mapper;
  child_.input->on_line = [this, mapper](const std::string& line) {
    auto request = *support::parse_json(line);
    child_.out.push(R"({"id":)" + request["id"].dump() + R"(,"result":{}})");
    // the interrupted turn completes and the next one opens before the first look
    (void)reset_and_open_turn(mapper->value);
  };
  insert(LiveProviderSession{session_});
  fx_.run(interrupt_provider_turn(split_session_handles(LiveProviderSession{session_}), "t1", fx_.runtime(), sessions_));
  EXPECT_TRUE(warnings(capture_).empty());
  EXPECT_TRUE(in_table());
  EXPECT_EQ(child_.process.state()->terminations, 0);
  EXPECT_EQ(fx_.session("t1")->status, OrchestrationSessionStatus::Running);
  EXPECT_FALSE(fx_.session("t1")->last_error);
}

}  // namespace
}  // namespace kavri::provider

#include <sys/stat.h>

#include <csignal>

#include <fstream>

#include "kavri/provider/claude_session_process.hpp"

namespace kavri::provider {
namespace {

// The Claude driver's own process running a shell script as the CLI; null when it cannot start.
class DriverInterruptTest : public InterruptTest {
 protected:
  // `dir` holds both the program and the working directory, so it must outlive the child. Callers
  // assert on the result before using it.
  std::shared_ptr<ClaudeProcessHandle> spawn_fake_claude(const server::testing::TempDir& dir, std::string_view body) {
    const auto program = dir.path() / "claude";
    // The temporary stream closes at the end of this statement. The script must be closed before
    // it is started, as Linux refuses to execute a file still open for writing, and the stream
    // creates it without execute permission.
    std::ofstream(program) << "#!/bin/sh\n" << body;
    ::chmod(program.c_str(), 0755);
    claude::ClaudeLaunchConfig config;
    config.program = program;
    config.cwd = dir.path();
    auto spawned = claude::spawn_claude_process(config, claude::ClaudeRuntime{fx_.io().get_executor()});
    if (!spawned) return nullptr;
    auto handle = std::make_shared<ClaudeProcessHandle>();
    handle->process = *spawned;
    return handle;
  }
};

// The Claude driver's own process against a CLI that reads its input and never answers.
TEST_F(DriverInterruptTest, ASilentClaudeCliThroughTheDriverTimesOutAfterEightSeconds) {
  server::testing::TempDir dir;
  // The script drains its input, so the request is written without trouble and only the answer is
  // lacking. `read` fails at the end of input, so closing stdin is enough to make this script
  // exit.
  auto handle = spawn_fake_claude(dir, "while read -r line; do :; done\n");
  ASSERT_TRUE(handle);

  fx_.set_session("t1", OrchestrationSessionStatus::Running, "turn-1");
  auto script = std::make_shared<testing::ClaudeScript>();
  ClaudeSession session = testing::scripted_claude_session("t1", script);
  // The driver's process replaces the scripted one, so the 8 s limit is kept by the driver itself.
  // Nothing clears the script's open turn, and the grace runs out as well.
  session.process->value = claude_session_process(handle);
  LiveProviderSession live{std::move(session)};
  auto handles = split_session_handles(live);
  insert(std::move(live));
  fx_.run(interrupt_provider_turn(handles, "t1", fx_.runtime(), sessions_));
  auto lines = warnings(capture_);
  // Asserted rather than expected, because the next check indexes into the list.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "WARN kavri_provider::reactor: interrupt not acknowledged thread=t1 "
            "error=\"control request interrupt timed out after 8s\"");
  EXPECT_FALSE(in_table());
  EXPECT_EQ(fx_.session("t1")->last_error, std::string(kProcessEndedReason));
}

// Ending the session's process reaches the driver's child, even one that ignores SIGTERM and its input's end.
TEST_F(DriverInterruptTest, EndingAClaudeSessionProcessKillsTheCliGroup) {
  server::testing::TempDir dir;
  // The shell ignores SIGTERM, and the `sleep` it starts inherits that. The loop never reads
  // stdin, so closing the input has no effect either.
  auto handle = spawn_fake_claude(dir, "trap '' TERM\nwhile :; do sleep 1; done\n");
  ASSERT_TRUE(handle);
  auto process = claude_session_process(handle);
  fx_.run(process->close_input());
  fx_.run(process->end_process());
  auto child = claude::claude_child(handle->process);
  ASSERT_TRUE(child);
  // A status without waiting shows that the child had already exited when end_process returned;
  // the signal shows that it took SIGKILL.
  auto status = child->child.try_wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, std::optional<int>(SIGKILL));
}

}  // namespace
}  // namespace kavri::provider
