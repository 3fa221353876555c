// One whole turn through the real claude CLI, offline against the loopback Messages API stand-in: the
// initialize request, a user line, streamed text, a Bash tool use asked as can_use_tool and allowed, the tool
// result, the final text and the result with its session id.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "kavri/claude/process_async.hpp"
#include "kavri/claude/testing/messages_api_standin.hpp"
#include "kavri/support/async/queue_async.hpp"

namespace kavri::claude {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Holds what one turn produced, so that the test can check it after run_turn has ended. The
// optionals stay empty when an event never came, which keeps a missing result apart from an empty
// one.
struct Turn {
  std::optional<std::string> init_error;
  std::string streamed_text;
  std::vector<std::string> permission_tools;
  std::string tool_result;
  std::string final_text;
  std::optional<std::string> result_subtype;
  std::optional<std::string> result_session_id;
  std::optional<std::string> current_session;
  std::optional<int> exit_code;
  bool exited = false;
};

// Plays the client's side of one turn and returns what it saw. Process and events are taken by
// value, so both live in the coroutine frame while the io_context resumes it.
asio::awaitable<Turn> run_turn(ClaudeProcess process, ClaudeEventReceiver events) {
  Turn turn;
  auto initializing = send_claude_control_request(process, Json{{"subtype", "initialize"}}, 60s);
  auto initialized = co_await std::move(initializing);
  // A failure is noted and the turn goes on; a failed write below lands in the same field, so an
  // empty init_error means that both steps succeeded.
  if (!initialized) turn.init_error = claude_error_display(initialized.error());
  Json content = Json::array({Json{{"type", "text"}, {"text", "Run the marker command."}}});
  auto writing = write_claude_line(process, user_message_json(std::move(content), std::nullopt));
  auto written = co_await std::move(writing);
  if (!written) turn.init_error = claude_error_display(written.error());
  // Runs until recv yields nothing, not just until the result message, because the exit is still
  // to be collected after it.
  while (auto item = co_await events.recv()) {
    if (auto* asked = std::get_if<PermissionRequested>(&*item)) {
      turn.permission_tools.push_back(asked->request.tool_name);
      PermissionAllow allow;
      allow.updated_input = asked->request.input;
      auto answering = send_permission_answer(process, asked->request_id, allow);
      co_await std::move(answering);
    } else if (auto* event = std::get_if<MessageEvent>(&*item)) {
      if (auto* stream = std::get_if<StreamEventMessage>(&event->message)) {
        const Json& e = stream->event;
        if (e.value("type", "") == "content_block_delta" && e["delta"].value("type", "") == "text_delta")
          turn.streamed_text += e["delta"].value("text", "");
      } else if (auto* user = std::get_if<UserMessage>(&event->message)) {
        for (const auto& block : user->message.value("content", Json::array()))
          if (block.value("type", "") == "tool_result" && block.contains("content") && block["content"].is_string())
            turn.tool_result = block["content"].get<std::string>();
      } else if (auto* assistant = std::get_if<AssistantMessage>(&event->message)) {
        // Each text block overwrites the one before it, so the last text of the turn is left in
        // final_text, whereas streamed_text gathers the deltas of the whole turn.
        for (const auto& block : assistant->message.value("content", Json::array()))
          if (block.value("type", "") == "text") turn.final_text = block.value("text", "");
      } else if (auto* result = std::get_if<ResultMessage>(&event->message)) {
        turn.result_subtype = result->subtype;
        turn.result_session_id = result->session_id;
        turn.current_session = current_session_id(process);
        // Closing the CLI's input after the result tells it that no further user line follows; the
        // loop then goes on reading to pick up the exit.
        auto closing = close_claude_stdin(process);
        co_await std::move(closing);
      }
    } else if (auto* exited = std::get_if<Exited>(&*item)) {
      turn.exited = true;
      turn.exit_code = exited->code;
    }
  }
  co_return turn;
}

TEST(RealClaudeCli, OneWholeTurnWithAnAllowedBashTool) {
  const auto program = testing::real_claude_program();
  ASSERT_TRUE(std::filesystem::exists(program)) << program << " is missing: run npm ci first";

  // The process id keeps parallel runs apart, and remove_all clears what an earlier run with the
  // same id may have left.
  const auto dir = std::filesystem::temp_directory_path() / ("kavri-claude-real-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "home" / ".claude");
  std::filesystem::create_directories(dir / "work");

  asio::io_context io;
  // Nothing else runs this io_context, so the loop must pump it; calling get() before the future
  // is ready would block for good.
  auto started = asio::co_spawn(io, testing::start_messages_api_standin(dir / "requests.jsonl"), asio::use_future);
  while (started.wait_for(0s) != std::future_status::ready) io.run_one_for(100ms);
  // Rethrows if the start failed. The result owns the node process, so it has to stay in scope for
  // the whole turn.
  auto standin = started.get();

  ClaudeLaunchConfig config;
  config.program = program;
  config.cwd = dir / "work";
  // The base URL leads the CLI to the loopback server, while HOME and CLAUDE_CONFIG_DIR point into
  // the temporary folder and keep the developer's own settings out of the run.
  config.env = {{"ANTHROPIC_BASE_URL", standin.base_url},
                {"ANTHROPIC_API_KEY", "sk-kavri-test"},
                {"DISABLE_TELEMETRY", "1"},
                {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                {"HOME", (dir / "home").string()},
                {"CLAUDE_CONFIG_DIR", (dir / "home" / ".claude").string()}};
  auto process = spawn_claude_process(config, ClaudeRuntime{io.get_executor()});
  ASSERT_TRUE(process) << claude_error_display(process.error());
  auto events = take_claude_events(*process);
  auto done = asio::co_spawn(io, run_turn(*process, std::move(events)), asio::use_future);
  const auto limit = std::chrono::steady_clock::now() + 120s;
  while (done.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < limit)
    io.run_one_for(100ms);
  // Must be fatal: get() on an unfinished turn would wait forever, as the io_context is no longer
  // being run.
  ASSERT_EQ(done.wait_for(0s), std::future_status::ready) << "the turn did not end within 120 s";
  Turn turn = done.get();

  EXPECT_EQ(turn.init_error, std::nullopt);
  EXPECT_NE(turn.streamed_text.find("Running the command now."), std::string::npos) << turn.streamed_text;
  EXPECT_EQ(turn.permission_tools, (std::vector<std::string>{"Bash"}));
  EXPECT_EQ(turn.tool_result, "kavri-tool-ran");
  EXPECT_TRUE(std::filesystem::exists(dir / "work" / "kavri-marker"));
  EXPECT_EQ(turn.final_text, "The command printed kavri-tool-ran.");
  EXPECT_EQ(turn.result_subtype, "success");
  // Needed before the comparison below, since two empty optionals would compare equal.
  ASSERT_TRUE(turn.result_session_id.has_value());
  EXPECT_EQ(turn.current_session, turn.result_session_id);
  EXPECT_TRUE(turn.exited);
  EXPECT_EQ(turn.exit_code, 0);

  // The stand-in saw the CLI's model requests, the answered tool result among them.
  std::ifstream record(standin.record);
  std::string line;
  int messages = 0;
  bool saw_tool_result = false;
  while (std::getline(record, line)) {
    auto request = Json::parse(line);
    if (request["method"] == "POST" && request["url"].get<std::string>().starts_with("/v1/messages")) ++messages;
    if (line.find("tool_result") != std::string::npos) saw_tool_result = true;
  }
  // One request leads to the tool use and a second carries its result back; more are allowed.
  EXPECT_GE(messages, 2);
  EXPECT_TRUE(saw_tool_result);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavri::claude
