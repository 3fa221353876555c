/*
 * Runs small scripts as the CLI child and checks what the launch, the two readers and the writers
 * do with them. The test thread is the only one that turns the fixture's `io_context`, so reads,
 * writes and timeouts advance only inside `run_until`, `finish` or a direct poll. A typical test
 * spawns a script, takes the event receiver once, starts operations as futures and finishes them.
 * Tests of time limits use manual timers, and must see the expected sleepers registered before
 * they advance the clock. The argument list, the answer objects and the request ids are checked
 * without a child.
 */
#include "kavri/claude/process_async.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::claude {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::filesystem::path fake(std::string_view name) {
  return std::filesystem::path(KAVRI_FIXTURES_DIR) / "claude" / "fake" / name;
}

class ClaudeProcessTest : public ::testing::Test {
 protected:
  asio::io_context io_;
  // Stands still until a test calls `advance`, so limits of many seconds are checked exactly and
  // without real waiting.
  support::process::ManualTimers timers_;

  ClaudeRuntime runtime(bool manual_time = false) {
    ClaudeRuntime rt{io_.get_executor()};
    // The runtime keeps a plain pointer, which is why the timers belong to the fixture and not to
    // this function.
    if (manual_time) rt.timers = &timers_;
    return rt;
  }

  // Returns before any output has been read: the readers make progress only once the context runs,
  // so a test can look at the initial state first.
  ClaudeProcess spawn(std::string_view script, bool manual_time = false, std::map<std::string, std::string> env = {}) {
    ClaudeLaunchConfig config;
    config.program = fake(script);
    config.cwd = std::filesystem::temp_directory_path();
    config.env = std::move(env);
    auto process = spawn_claude_process(config, runtime(manual_time));
    if (!process) ADD_FAILURE() << claude_error_display(process.error());
    return *process;
  }

  template <class T>
  std::future<T> start(asio::awaitable<T> op) {
    // Only queues the coroutine. Its future becomes ready while the context is being run, so a
    // bare `get` right after this would block the one thread able to complete it.
    return asio::co_spawn(io_, std::move(op), asio::use_future);
  }

  // Runs the context until `ready` holds (or 20 s of real time pass).
  template <class Pred>
  bool run_until(Pred ready) {
    // Real time, even in tests with manual timers: it bounds a hang, while the limits under test
    // follow `timers_`.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A context that ran out of work in an earlier call stays stopped, and would run no handler
    // now without this.
    io_.restart();
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The 5 ms bound has the predicate checked again even when no handler is due, which matters
      // for conditions outside the context such as a process disappearing.
      io_.run_one_for(5ms);
    }
    return true;
  }

  // Drives the context until the operation completes, then takes its result. `get` empties the
  // future, so each one can be finished only once.
  template <class T>
  T finish(std::future<T>& f) {
    EXPECT_TRUE(run_until([&] { return f.wait_for(0s) == std::future_status::ready; }));
    return f.get();
  }

  // Every item of the channel until it ends.
  std::vector<ClaudeProcessEvent> drain(ClaudeEventReceiver receiver) {
    // The receiver is passed as a parameter, not captured: parameters move into the coroutine
    // frame, while the lambda object itself is gone before the coroutine first runs.
    auto all = start([](ClaudeEventReceiver rx) -> asio::awaitable<std::vector<ClaudeProcessEvent>> {
      std::vector<ClaudeProcessEvent> out;
      while (auto item = co_await rx.recv()) out.push_back(std::move(*item));
      // Reached only when the channel ends, so `drain` suits a child that exits and closes its
      // error output, not one that lives on.
      co_return out;
    }(std::move(receiver)));
    return finish(all);
  }

  std::string error_text(std::future<ClaudeResult<Json>>& f) {
    auto r = finish(f);
    // The "ok " prefix keeps a successful answer from being mistaken for an error text in the
    // comparisons.
    return r ? "ok " + support::to_json_text(*r) : claude_error_display(r.error());
  }
};

ClaudeLaunchConfig bare() {
  ClaudeLaunchConfig c;
  c.program = "claude";
  return c;
}

// Both the whole expected list for a configuration without options and the prefix of every longer
// one.
const std::vector<std::string> kFixed = {"-p",
                                         "--output-format",
                                         "stream-json",
                                         "--verbose",
                                         "--input-format",
                                         "stream-json",
                                         "--include-partial-messages",
                                         "--permission-prompt-tool",
                                         "stdio"};

std::vector<std::string> with_fixed(std::vector<std::string> rest) {
  auto all = kFixed;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

TEST(ClaudeArgs, FixedArgumentsThenOptionsInOrder) {
  EXPECT_EQ(claude_cli_args(bare()), kFixed);

  // Sets every option at once. "S" is missing from the expected list because `resume` rules out
  // the session id, and the order follows the CLI list, not the order of these assignments.
  auto all = bare();
  all.model = "M";
  all.effort = "E";
  all.prompt_suggestions = true;
  all.resume = "R";
  all.resume_session_at = "U";
  all.session_id = "S";
  all.permission_mode = ClaudePermissionMode::Plan;
  all.allow_dangerously_skip_permissions = true;
  all.args = {"A1", "A2"};
  EXPECT_EQ(claude_cli_args(all),
            with_fixed({"--model", "M", "--effort", "E", "--prompt-suggestions", "--resume", "R", "--resume-session-at",
                        "U", "--permission-mode", "plan", "--allow-dangerously-skip-permissions", "A1", "A2"}));

  // Without `resume`, "U" is dropped and "S" is used. The empty model still yields `--model ""`,
  // since presence of the optional decides, not its content.
  auto session = bare();
  session.session_id = "S";
  session.resume_session_at = "U";
  session.model = "";
  EXPECT_EQ(claude_cli_args(session), with_fixed({"--model", "", "--session-id", "S"}));

  const std::vector<std::pair<ClaudePermissionMode, std::string>> modes = {
      {ClaudePermissionMode::Default, "default"},   {ClaudePermissionMode::AcceptEdits, "acceptEdits"},
      {ClaudePermissionMode::BypassPermissions, "bypassPermissions"}, {ClaudePermissionMode::Plan, "plan"},
      {ClaudePermissionMode::DontAsk, "dontAsk"},   {ClaudePermissionMode::Auto, "auto"}};
  for (const auto& [mode, text] : modes) {
    auto c = bare();
    c.permission_mode = mode;
    EXPECT_EQ(claude_cli_args(c), with_fixed({"--permission-mode", text}));
  }
}

TEST_F(ClaudeProcessTest, AMissingProgramFailsToSpawn) {
  ClaudeLaunchConfig config = bare();
  config.program = "/nonexistent/claude";
  config.cwd = std::filesystem::temp_directory_path();
  auto process = spawn_claude_process(config, runtime());
  ASSERT_FALSE(process);
  // The failure comes back from the launch call itself, before the context has run, with the
  // system's text for the error code.
  EXPECT_EQ(claude_error_display(process.error()), "spawn /nonexistent/claude: No such file or directory");
  EXPECT_EQ(io_.poll(), 0u);  // no reader task was started
}

TEST_F(ClaudeProcessTest, ReadersDeliverEveryKindOfLine) {
  // In place before the child is started, so that log lines written by the readers are captured
  // from the first one on.
  support::log::Capture logs(*support::log::Filter::parse("debug"));
  auto process = spawn("lines.sh");
  // Holds even if the script has already written its output, because no reader has run yet.
  EXPECT_EQ(current_session_id(process), std::nullopt);
  auto events = drain(take_claude_events(process));

  std::vector<std::string> seen;
  // Kept apart from `seen`: separate tasks read the two pipes, so the order between an error line
  // and a message is not fixed.
  std::vector<std::string> stderr_lines;
  for (const auto& event : events) {
    if (auto* m = std::get_if<MessageEvent>(&event)) {
      seen.push_back("message " + std::to_string(m->message.index()));
      if (auto* other = std::get_if<OtherMessage>(&m->message)) {
        // A line that is valid JSON but not an object is still delivered, with its value intact.
        EXPECT_EQ(other->raw, Json(5));
      }
      if (auto* a = std::get_if<AssistantMessage>(&m->message)) {
        // EF BF BD is U+FFFD, the replacement character, so the expected text is "caf", one of
        // them, a space and another.
        EXPECT_EQ(a->message["text"].get<std::string>(), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
      }
      if (auto* s = std::get_if<StreamEventMessage>(&m->message)) {
        // A string of 1,048,576 characters makes the line longer than any ordinary pipe buffer, so
        // it has to be put together from many reads.
        EXPECT_EQ(s->event["big"].get<std::string>().size(), 1u << 20);
      }
      if (auto* r = std::get_if<ControlRequestMessage>(&m->message)) {
        // A control request other than a permission question arrives as an ordinary message with
        // its body left raw.
        EXPECT_EQ(std::get<RawRequest>(r->body).subtype, "hook_callback");
      }
    } else if (auto* p = std::get_if<PermissionRequested>(&event)) {
      seen.push_back("permission " + p->request_id + " " + p->request.tool_name);
    } else if (auto* c = std::get_if<CancelRequested>(&event)) {
      seen.push_back("cancel " + c->request_id);
    } else if (auto* s = std::get_if<StderrLine>(&event)) {
      stderr_lines.push_back(s->line);
    } else if (auto* x = std::get_if<Exited>(&event)) {
      seen.push_back("exited " + (x->code ? std::to_string(*x->code) : std::string("none")));
    }
  }
  // The numbers are positions in the `ClaudeMessage` variant, so reordering its alternatives
  // changes this list.
  EXPECT_EQ(seen, (std::vector<std::string>{"message 8", "message 0", "message 1", "permission Q Bash", "message 5",
                                            "cancel Q", "message 3", "message 4", "exited 3"}));
  EXPECT_EQ(stderr_lines, (std::vector<std::string>{"", "warning: something"}));
  EXPECT_EQ(current_session_id(process), "s2");
  // The receiver was already moved out for `drain`. The death test makes the second call in a
  // child process, so the checks below still run.
  EXPECT_DEATH(take_claude_events(process), "events taken once");
  int unparseable = 0;
  for (const auto& line : logs.lines())
    if (line.find("claude: unparseable stdout line") != std::string::npos) ++unparseable;
  EXPECT_EQ(unparseable, 1);
}

TEST_F(ClaudeProcessTest, ControlRequestsGetTheirAnswersFailuresAndTimeLimits) {
  auto process = spawn("answer.sh", /*manual_time=*/true);
  auto events = take_claude_events(process);

  // Both requests are started before either is finished, so two can be pending together and each
  // must receive its own answer.
  auto init = start(send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s));
  auto status = start(send_claude_control_request(process, Json{{"subtype", "mcp_status"}}, 60s));
  EXPECT_EQ(error_text(init), R"(ok {"ok":true})");
  EXPECT_EQ(error_text(status), R"(ok {"mcpServers":[]})");

  auto interrupt = start(send_claude_control_request(process, Json{{"subtype", "interrupt"}}, 8s));
  EXPECT_EQ(error_text(interrupt), "control request interrupt failed: control error");
  auto failing = start(send_claude_control_request(process, Json{{"subtype", "failing"}}, 60s));
  EXPECT_EQ(error_text(failing), "control request failing failed: boom");

  // Never answered: the limit runs from the end of the write.
  auto mode = start(set_claude_permission_mode(process, ClaudePermissionMode::Plan));
  // An array has no subtype to name, so the error text calls the request "unknown".
  auto unknown = start(send_claude_control_request(process, Json::array(), 8s));
  // Advancing before both requests sleep would take time from a limit that has not started. The
  // count of exactly 2 also shows that the answered requests left no sleeper behind.
  ASSERT_TRUE(run_until([&] { return timers_.sleepers() == 2; }));
  EXPECT_EQ(pending_control_requests(process), 2u);
  timers_.advance(8s);
  EXPECT_EQ(error_text(unknown), "control request unknown timed out after 8s");
  // The mode change has now waited 8 + 51 = 59 s of its 60.
  timers_.advance(51s);
  // Runs everything that is ready, so an early timeout would show in the next check instead of
  // sitting unprocessed.
  run_until([&] { return io_.poll() == 0; });
  EXPECT_NE(mode.wait_for(0s), std::future_status::ready);
  timers_.advance(1s);
  auto mode_result = finish(mode);
  ASSERT_FALSE(mode_result);
  EXPECT_EQ(claude_error_display(mode_result.error()), "control request set_permission_mode timed out after 60s");
  // A request that times out also leaves the table of waiting ones.
  EXPECT_EQ(pending_control_requests(process), 0u);

  // Control answers, the repeated one included, never reach the channel.
  EXPECT_FALSE(events.try_recv().has_value());

  // After the input is closed nothing is written and the table stays as it was.
  auto closing = start(close_claude_stdin(process));
  finish(closing);
  auto closed = start(send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s));
  EXPECT_EQ(error_text(closed), "stdin closed");
  EXPECT_EQ(pending_control_requests(process), 0u);
  // Permission answers go through the same input as requests, so they meet the same error after
  // the close.
  auto answer = start(send_permission_answer(process, "Q", PermissionAllow{}));
  auto answered = finish(answer);
  ASSERT_FALSE(answered);
  EXPECT_EQ(claude_error_display(answered.error()), "stdin closed");
}

TEST_F(ClaudeProcessTest, WaitingRequestsFailAtOnceWhenTheOutputEnds) {
  auto process = spawn("exit_after_read.sh", /*manual_time=*/true);
  auto events = take_claude_events(process);
  auto init = start(send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s));
  // The manual clock is never advanced here, so the failure comes from the end of the output and
  // not from the 60 s limit.
  EXPECT_EQ(error_text(init), "process exited before answering initialize");
  EXPECT_EQ(pending_control_requests(process), 0u);
}

TEST_F(ClaudeProcessTest, AnUnansweredRequestFindsTheLastErrorLinesRead) {
  auto process = spawn("complain_and_exit.sh", /*manual_time=*/true);
  auto events = take_claude_events(process);
  auto init = start(send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s));
  EXPECT_EQ(error_text(init), "process exited before answering initialize");
  const std::vector<std::string> tail = recent_stderr(process);
  ASSERT_EQ(tail.size(), kStderrTailLines);
  EXPECT_EQ(tail.front(), "complaint 6");
  EXPECT_EQ(tail[18], "complaint 24");
  // The long line is cut to its first 400 characters, never inside one.
  std::string cut;
  // Each character takes two bytes, so the expected line is 800 bytes long; a limit counted in
  // bytes would stop at 200 characters.
  for (std::size_t i = 0; i < kStderrLineChars; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(tail.back(), cut);
}

TEST_F(ClaudeProcessTest, AChildThatClosesItsOutputAndLivesOnExitsWithoutCodeAfterTheWait) {
  auto process = spawn("close_stdout.sh", /*manual_time=*/true);
  // Read now because the handle is given up before the process is checked at the end.
  const int pid = claude_pid(process);
  // Shared because two coroutines read from it in turn: the first stops at `Exited`, the second
  // reads on to the end of the channel.
  auto rx = std::make_shared<ClaudeEventReceiver>(take_claude_events(process));
  // The error output stays open while the child lives, so the channel does not end: read up to `Exited`.
  auto items = start([](std::shared_ptr<ClaudeEventReceiver> rx) -> asio::awaitable<std::vector<ClaudeProcessEvent>> {
    std::vector<ClaudeProcessEvent> out;
    while (auto item = co_await rx->recv()) {
      // Decided before the item is moved into the list.
      const bool last = std::holds_alternative<Exited>(*item);
      out.push_back(std::move(*item));
      if (last) break;
    }
    co_return out;
  }(rx));
  // The error output stays open: the output's end waits a second for it, then for the exit.
  ASSERT_TRUE(run_until([&] { return timers_.sleepers() == 1; }));
  timers_.advance(1000ms);
  // Lets the reader go from its first wait to its second. Both show as one sleeper, so the count
  // alone could not tell them apart.
  run_until([&] { return io_.poll() == 0; });
  ASSERT_TRUE(run_until([&] { return timers_.sleepers() == 1; }));
  // One millisecond short of the 3000 ms exit wait, so `Exited` must not have been delivered yet.
  timers_.advance(2999ms);
  run_until([&] { return io_.poll() == 0; });
  EXPECT_NE(items.wait_for(0s), std::future_status::ready);
  timers_.advance(1ms);
  auto events = finish(items);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<MessageEvent>(events.front()));
  EXPECT_EQ(std::get<Exited>(events.back()).code, std::nullopt);
  // The last handle goes: the child's group is ended, its error output closes and the channel with it.
  process = ClaudeProcess();
  // Discards whatever is left; returning at all is the result, since the loop ends only with the
  // channel.
  auto rest = start([](std::shared_ptr<ClaudeEventReceiver> rx) -> asio::awaitable<bool> {
    while (co_await rx->recv()) {
    }
    co_return true;
  }(rx));
  EXPECT_TRUE(finish(rest));
  // Signal 0 delivers nothing and only asks whether the process exists. An ended child that has
  // not been waited for still counts as existing, so this also needs it to be reaped.
  EXPECT_TRUE(run_until([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(ClaudeProcessTest, LinesGoOutWholeAndTheEnvironmentCanOverrideTheEntryPoint) {
  auto process = spawn("echo_stdin.sh");
  // Each write is finished before the next operation starts, which fixes the order of the lines
  // and keeps the close behind both answers.
  auto answer = start(send_permission_answer(process, "Q", PermissionAllow{}));
  EXPECT_TRUE(finish(answer).has_value());
  auto deny = start(send_permission_answer(process, "R", PermissionDeny{"no", true}));
  EXPECT_TRUE(finish(deny).has_value());
  auto closing = start(close_claude_stdin(process));
  finish(closing);
  std::vector<std::string> lines;
  // The receiver is taken only now; events that arrived earlier have waited in the channel.
  for (auto& e : drain(take_claude_events(process)))
    if (auto* s = std::get_if<StderrLine>(&e)) lines.push_back(s->line);
  // Object keys come out in alphabetical order, so "response" precedes "type". An allow decision
  // without optional members shrinks to its behavior alone.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "sdk-ts",
                       R"({"response":{"request_id":"Q","response":{"behavior":"allow"},"subtype":"success"},"type":"control_response"})",
                       R"({"response":{"request_id":"R","response":{"behavior":"deny","interrupt":true,"message":"no"},"subtype":"success"},"type":"control_response"})"}));

  // The configured value replaces the default "sdk-ts" seen above, because `env` is applied after
  // it.
  auto other = spawn("echo_stdin.sh", false, {{"CLAUDE_CODE_ENTRYPOINT", "cli"}});
  auto close_other = start(close_claude_stdin(other));
  finish(close_other);
  auto first = drain(take_claude_events(other));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(std::get<StderrLine>(first.front()).line, "cli");
}

TEST(ClaudePermissionAnswer, AllowMembersAppearOnlyWhenGiven) {
  PermissionAllow allow;
  allow.updated_input = Json{{"command", "ls"}};
  allow.updated_permissions = std::vector<Json>{Json("p")};
  allow.tool_use_id = "t";
  EXPECT_EQ(support::to_json_text(permission_answer_json(allow)),
            R"({"behavior":"allow","toolUseId":"t","updatedInput":{"command":"ls"},"updatedPermissions":["p"]})");
  // An empty message is still written, while an absent `interrupt` leaves no member at all.
  EXPECT_EQ(support::to_json_text(permission_answer_json(PermissionDeny{"", std::nullopt})),
            R"({"behavior":"deny","message":""})");
}

TEST(ClaudeControlIds, AreVersionFourUuidsInLowerCaseHex) {
  // 12 + 1 + 3 + 1 + 15 = 32 digits without hyphens. Digit 13 is the version, always 4, and digit
  // 17 carries the variant bits, which leave only 8, 9, a or b.
  constexpr std::string_view form = "[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_control_request_id();
    EXPECT_TRUE(support::testing::full_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a single repeated id would make it smaller than 200.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace kavri::claude
