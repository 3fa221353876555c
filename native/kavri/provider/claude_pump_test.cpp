/*
 * Drives run_claude_session_pump on an io_context polled from the test thread, with a clock moved
 * by hand, and checks the order of what reaches a recording port. SetUp starts the pump with a
 * scripted mapping; tests then push events with send or move time with advance. Both end in
 * settle, so the expectations look at the state after the pump has gone back to waiting or has
 * ended. The last-but-one test swaps in ClaudeOutputMapping to check whole CLI lines instead of
 * scripted answers.
 */
#include "kavri/claude/process_async.hpp"
#include "kavri/provider/claude_pump.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <set>

#include "kavri/provider/claude_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::activity;
using testing::delta;

// Maps stream events to a delta, results to a completion activity, permission requests to an answer it
// decides itself, and stall checks to a warning while a turn is open.
class ScriptedMapping final : public ClaudeMapping {
 public:
  bool turn_open = true;
  std::vector<std::string> tail;
  Mapped map_claude_message(const claude::ClaudeProcessEvent& item) override {
    Mapped mapped;
    if (const auto* message = std::get_if<claude::MessageEvent>(&item)) {
      if (std::holds_alternative<claude::ResultMessage>(message->message))
        mapped.commands.push_back(activity("done", "turn.completed"));
      else
        mapped.commands.push_back(delta("m", "x"));
    } else if (const auto* asked = std::get_if<claude::PermissionRequested>(&item)) {
      // The activity and the answer are separate results: the activity is still dispatched when
      // sending the answer fails.
      mapped.commands.push_back(activity("ap", "approval.resolved"));
      mapped.answer.emplace(asked->request_id, claude::PermissionAllow{});
    } else if (std::holds_alternative<claude::Exited>(item)) {
      mapped.commands.push_back(activity("gone", "runtime.error"));
    }
    // An event none of the branches takes, such as a StderrLine, leaves this empty and so adds no
    // command.
    return mapped;
  }
  std::vector<contracts::InternalCommand> map_stall_warning(std::uint64_t minutes) override {
    if (!turn_open) return {};
    // The minutes go into the id, so a recorded "stall-10" shows which count the pump passed in.
    return {activity("stall-" + std::to_string(minutes), "runtime.warning")};
  }
  void push_stderr_tail(std::string_view line) override { tail.emplace_back(line); }
  std::optional<ProviderSessionRecord> build_claude_session_record() override {
    return ProviderSessionRecord{"claudeAgent", "sess-1", std::nullopt};
  }
};

class ClaudePumpTest : public ::testing::Test {
 protected:
  asio::io_context io_;
  // Shared by the pump and its outbox, so one advance moves both the flush deadline and the stall
  // count.
  support::process::ManualTimers timers_;
  std::shared_ptr<testing::RecordingPort> port_ = std::make_shared<testing::RecordingPort>();
  std::shared_ptr<ClaudeMapperHandle> mapper_ = std::make_shared<ClaudeMapperHandle>();
  // Borrowed from mapper_, which owns the object. Once a test replaces mapper_->mapping, this
  // pointer must not be used again.
  ScriptedMapping* mapping_ = nullptr;
  // Holds no process until a test puts one in; the pump shares this handle, so a process set after
  // SetUp is the one it answers through.
  std::shared_ptr<ClaudeProcessHandle> process_ = std::make_shared<ClaudeProcessHandle>();
  claude::ClaudeEventQueue::Sender sender_;
  std::future<void> pump_;
  support::log::Capture logs_{*support::log::Filter::parse("debug")};

  void SetUp() override {
    auto mapping = std::make_unique<ScriptedMapping>();
    // Taken before the move below, which leaves the local pointer null.
    mapping_ = mapping.get();
    mapper_->mapping = std::move(mapping);
    auto [sender, receiver] = claude::ClaudeEventQueue::create(claude::kClaudeEventCapacity);
    sender_ = std::move(sender);
    auto outbox = std::make_shared<Outbox>(timers_);
    pump_ = asio::co_spawn(io_,
                           run_claude_session_pump("t1", std::move(receiver), outbox, port_, mapper_, process_, timers_),
                           asio::use_future);
    // co_spawn only queues the coroutine. Without this first run, a test could advance the clock
    // before the pump had started to wait on it.
    settle();
  }

  // Runs everything that is ready, so the pump sits in its next wait.
  void settle() {
    // An io_context that has run out of work stays stopped, and poll would then run nothing until
    // restart.
    io_.restart();
    // Fifty rounds with 1 ms sleeps leave at least 50 ms of real time for outside work, such as a
    // child process's pipes. The manual clock does not move meanwhile.
    for (int i = 0; i < 50; ++i) {
      io_.poll();
      std::this_thread::sleep_for(1ms);
    }
  }
  void send(claude::ClaudeProcessEvent event) {
    // A failed ASSERT returns from this helper only; the calling test goes on with a failure
    // recorded.
    ASSERT_TRUE(sender_.try_send(std::move(event)));
    settle();
  }
  void advance(std::chrono::milliseconds d) {
    timers_.advance(d);
    settle();
  }
  // A zero wait asks whether the coroutine has finished without blocking the thread that has to
  // run it.
  bool pump_ended() { return pump_.wait_for(0s) == std::future_status::ready; }
  // Keeps the captured order, so tests may pick a warning by its index.
  std::vector<std::string> log_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines())
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }
};

// ScriptedMapping looks only at the kind of message, so the type alone is enough here. It becomes
// "delta:m:x".
claude::ClaudeProcessEvent stream_event() {
  return claude::MessageEvent{claude::parse_claude_message(support::Json::parse(R"({"type":"stream_event"})"))};
}
// Parses to a ResultMessage, which ScriptedMapping turns into the "done" activity.
claude::ClaudeProcessEvent result() {
  return claude::MessageEvent{claude::parse_claude_message(support::Json::parse(R"({"type":"result"})"))};
}

// Three silent spans of 300 s warn with 5, 10 and 15 minutes. The stderr line then restarts the
// count: 299 s later there are still three warnings, and one more second brings the fourth, again
// with 5.
TEST_F(ClaudePumpTest, SilenceInAnOpenTurnWarnsEveryFiveMinutesAndAnyItemRestartsTheCount) {
  for (int i = 0; i < 3; ++i) advance(300s);
  send(claude::StderrLine{"still thinking"});
  advance(299s);
  EXPECT_EQ(log_lines("no output from claude").size(), 3u);
  advance(1s);
  auto warnings = log_lines("no output from claude");
  ASSERT_EQ(warnings.size(), 4u);
  // Pairs of line index and minutes; index 3 is the warning after the restart.
  for (auto [line, minutes] : {std::pair{0, 5}, {1, 10}, {2, 15}, {3, 5}}) {
    EXPECT_NE(warnings[line].find("WARN kavri_provider::session: no output from claude"), std::string::npos);
    EXPECT_NE(warnings[line].find("minutes=" + std::to_string(minutes)), std::string::npos) << warnings[line];
  }
  EXPECT_EQ(port_->calls, (std::vector<std::string>{"dispatch activity:stall-5:runtime.warning",
                                                    "dispatch activity:stall-10:runtime.warning",
                                                    "dispatch activity:stall-15:runtime.warning",
                                                    "dispatch activity:stall-5:runtime.warning"}));
  // A stderr line reaches the mapping's tail and the log, but not the port.
  EXPECT_EQ(mapping_->tail, (std::vector<std::string>{"still thinking"}));
  EXPECT_EQ(log_lines("claude: still thinking").size(), 1u);
}

// With turn_open false the mapping gives no command for a stall, and then the pump must not log a
// warning either. It must also keep running.
TEST_F(ClaudePumpTest, WithoutAnOpenTurnSilenceDoesNothing) {
  mapping_->turn_open = false;
  advance(300s);
  advance(300s);
  EXPECT_TRUE(log_lines("no output from claude").empty());
  EXPECT_TRUE(port_->calls.empty());
  EXPECT_FALSE(pump_ended());
}

// A delta is held for 50 ms: nothing has been sent after 49 ms, and the next millisecond releases
// it. A result does not wait for that deadline. It saves the cursor, then sends the held delta and
// then its own activity, all without the clock moving.
TEST_F(ClaudePumpTest, DeltasWaitForTheDeadlineAndAResultSavesTheCursorBeforeTheFlush) {
  send(stream_event());
  advance(49ms);
  EXPECT_TRUE(port_->calls.empty());
  advance(1ms);
  EXPECT_EQ(port_->calls, (std::vector<std::string>{"dispatch delta:m:x"}));

  // Leaves only the calls of the second half for the exact comparison below.
  port_->calls.clear();
  send(stream_event());
  send(result());
  EXPECT_EQ(port_->calls, (std::vector<std::string>{"cursor sess-1", "dispatch delta:m:x",
                                                    "dispatch activity:done:turn.completed"}));
}

// The failed answer must cost one log line and nothing else: its activity is still dispatched, and
// the stream event and exit sent later are still handled.
TEST_F(ClaudePumpTest, AFailedPermissionAnswerIsLoggedOnceAndThePumpGoesOn) {
  // A process whose input is already closed: every answer fails with "stdin closed".
  auto program = std::filesystem::path(KAVRI_FIXTURES_DIR) / "claude" / "fake" / "echo_stdin.sh";
  claude::ClaudeLaunchConfig config;
  config.program = program;
  config.cwd = std::filesystem::temp_directory_path();
  // The process uses io_'s executor, so its input and output progress only while settle polls.
  auto spawned = claude::spawn_claude_process(config, claude::ClaudeRuntime{io_.get_executor()});
  ASSERT_TRUE(spawned);
  process_->process = *spawned;
  auto closing = asio::co_spawn(io_, claude::close_claude_stdin(*spawned), asio::use_future);
  settle();
  // settle must have finished the close by now: get blocks this thread, and no other thread runs
  // io_. It also rethrows an exception from the coroutine.
  closing.get();

  claude::PermissionRequest request;
  request.tool_name = "Bash";
  request.tool_use_id = "tu";
  send(claude::PermissionRequested{"Q", request});
  auto failures = log_lines("permission answer failed");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("error=\"stdin closed\""), std::string::npos) << failures[0];
  EXPECT_EQ(port_->calls, (std::vector<std::string>{"dispatch activity:ap:approval.resolved"}));

  send(stream_event());
  // The exit ends the pump. The delta held since the previous line goes out first, although the
  // clock has not moved, and the error activity follows it.
  send(claude::Exited{1});
  EXPECT_TRUE(pump_ended());
  EXPECT_EQ(port_->calls, (std::vector<std::string>{"dispatch activity:ap:approval.resolved", "dispatch delta:m:x",
                                                    "dispatch activity:gone:runtime.error"}));
  // Still one line: neither the later events nor the end of the pump tried the answer again.
  EXPECT_EQ(log_lines("permission answer failed").size(), 1u);
}

// Runs a whole turn through the real mapping: init, one text delta, ten silent minutes and the
// result.
TEST_F(ClaudePumpTest, TheOutputMappingTurnsCliLinesIntoTheThreadsCommands) {
  // Destroys the ScriptedMapping, so mapping_ is not to be used in this test.
  mapper_->mapping = std::make_unique<ClaudeOutputMapping>(mapping::new_claude_mapper(
      contracts::ThreadId::trusted("t1"), std::nullopt, contracts::RuntimeMode::FullAccess, std::nullopt));
  auto line = [](const char* text) {
    return claude::ClaudeProcessEvent(
        claude::MessageEvent{claude::parse_claude_message(support::Json::parse(text))});
  };
  send(line(R"({"type":"system","subtype":"init","session_id":"sess-9"})"));
  // The init line alone dispatches nothing; its session id shows up later in "cursor sess-9".
  EXPECT_TRUE(port_->calls.empty());
  send(line(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hello"}}})"));
  // Each silent span yields a runtime.warning followed by a turn.phase activity, hence the two
  // such pairs in the expected list.
  advance(300s);
  advance(300s);
  send(line(R"({"type":"result","subtype":"success","session_id":"sess-9"})"));
  // Activity ids and the turn id are random: keep what the command is, and the phase row's id.
  std::vector<std::string> calls;
  std::set<std::string> phase_ids;
  for (const std::string& call : port_->calls) {
    if (call.starts_with("dispatch activity:") || call.starts_with("dispatch delta:")) {
      // The text after the last colon: the kind of an activity, or the text of a delta. This
      // relies on neither containing a colon.
      const auto kind = call.substr(call.rfind(':') + 1);
      // "dispatch activity:" is 18 characters long, so this takes the first 36 characters of the
      // activity's id.
      if (kind == "turn.phase") phase_ids.insert(call.substr(18, 36));
      // Cuts the id out: "dispatch activity:<id>:turn.phase" becomes "dispatch
      // activity:turn.phase".
      calls.push_back(call.substr(0, call.find(':') + 1) + kind);
    } else {
      calls.push_back(call);
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"dispatch thread.session.set", "dispatch activity:turn.phase",
                                             "dispatch delta:hello", "dispatch activity:runtime.warning",
                                             "dispatch activity:turn.phase", "dispatch activity:runtime.warning",
                                             "dispatch activity:turn.phase", "cursor sess-9",
                                             "dispatch activity:turn.stats",
                                             "dispatch thread.message.assistant.complete",
                                             "dispatch thread.session.set"}))
      << ::testing::PrintToString(port_->calls);
  // The three turn.phase activities all carry the same id.
  EXPECT_EQ(phase_ids.size(), 1u);
}

// Dropping the sender closes the channel. The held delta must go out before the pump ends, without
// waiting for its deadline.
TEST_F(ClaudePumpTest, TheEndOfTheChannelFlushesAndEndsThePump) {
  send(stream_event());
  sender_.reset();
  settle();
  EXPECT_TRUE(pump_ended());
  EXPECT_EQ(port_->calls, (std::vector<std::string>{"dispatch delta:m:x"}));
}

}  // namespace
}  // namespace kavri::provider
