// The real `codex app-server` (the pinned npm package) driven offline against a loopback stand-in of the
// Responses API: a session start, a turn with streamed deltas, and an interrupt while the model's stream is
// held open.
#include <gtest/gtest.h>

#include <filesystem>

#include "kavri/codex/testing/responses_stand_in.hpp"
#include "kavri/provider/codex_session.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/interrupt.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::Json;

fs::path codex_program() { return fs::path(KAVRI_FIXTURES_DIR).parent_path() / "node_modules" / ".bin" / "codex"; }

// Records every notification, and keeps the turn state the way the full mapping does: the app-server's turn
// id from "turn/started", the open turn closed by "turn/completed".
class RecordingMapping : public CodexMessageMapper {
 public:
  std::vector<contracts::InternalCommand> map_codex_message(CodexMapper& mapper,
                                                            const codex::CodexMessage& message) override {
    if (const auto* note = std::get_if<codex::ServerNotification>(&message)) {
      notes.push_back(*note);
      if (note->method == "turn/started") mapper.codex_turn_id = note->params["turn"]["id"].get<std::string>();
      if (note->method == "turn/completed") {
        mapper.codex_turn_id.reset();
        mapper.open_turn.reset();
      }
    }
    return CodexMessageMapper::map_codex_message(mapper, message);
  }
  std::vector<std::string> deltas() const {
    std::vector<std::string> out;
    for (const auto& n : notes)
      if (n.method == "item/agentMessage/delta") out.push_back(n.params["delta"].get<std::string>());
    return out;
  }
  std::optional<Json> completed(std::size_t nth) const {
    std::size_t seen = 0;
    for (const auto& n : notes)
      if (n.method == "turn/completed" && seen++ == nth) return n.params;
    return std::nullopt;
  }
  std::vector<codex::ServerNotification> notes;
};

TEST(CodexRealPeer, TurnWithDeltasAndAnInterruptedTurn) {
  ASSERT_TRUE(fs::exists(codex_program())) << codex_program() << " is missing: run `npm ci` at the repository root";
  support::log::Capture capture;
  testing::RuntimeFixture fx;
  fx.create_thread("t1");
  server::testing::TempDir home, work;
  codex::testing::ResponsesStandIn model;
  model.push({{"Hel", "lo"}, false});
  model.push({{"Wait"}, true});

  CodexStartOptions options;
  options.launch.program = codex_program();
  options.launch.working_directory = work.path();
  options.launch.args = {"-c", "model_provider=local", "-c",
                         "model_providers.local={name=\"local\",base_url=\"" + model.base_url() +
                             "\",wire_api=\"responses\",env_key=\"OPENAI_API_KEY\"}"};
  options.launch.environment = {{"OPENAI_API_KEY", "test-key"}, {"CODEX_HOME", home.path().string()}};
  options.runtime_mode = contracts::RuntimeMode::FullAccess;
  CodexSessionParts parts;
  auto mapping = std::make_shared<RecordingMapping>();
  parts.mapping = mapping;

  auto started = fx.run(start_codex_session("t1", options, fx.runtime(), parts));
  ASSERT_TRUE(started.has_value()) << codex_session_error_display(started.error());
  CodexSession session = std::move(*started);
  ASSERT_TRUE(session.mapper->value.codex_thread_id);
  const std::string app_thread = *session.mapper->value.codex_thread_id;
  EXPECT_EQ(server::read_provider_cursor(fx.runtime(), "t1"), (server::ProviderCursor{"codex", app_thread, std::nullopt}));

  auto start_turn = [&](std::string text) {
    return fx.run([](CodexSession& s, std::string thread, std::string prompt) -> asio::awaitable<codex::CodexResult<Json>> {
      {
        auto locking = s.mapper->mutex.lock();
        auto held = co_await std::move(locking);
        (void)reset_and_open_turn(s.mapper->value);
      }
      auto locking = s.client->mutex.lock();
      auto held = co_await std::move(locking);
      Json params = Json::object();
      params["threadId"] = thread;
      params["input"] = Json::array({Json::object({{"type", "text"}, {"text", prompt}})});
      auto sending = codex::send_codex_request(s.client->value, "turn/start", std::move(params));
      co_return co_await std::move(sending);
    }(session, app_thread, std::move(text)));
  };

  // A whole turn: the deltas stream through the pump and the turn completes.
  auto first = start_turn("hi");
  ASSERT_TRUE(first.has_value()) << codex::codex_error_display(first.error());
  ASSERT_TRUE(fx.run_until([&] { return mapping->completed(0).has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ(mapping->deltas(), (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ((*mapping->completed(0))["turn"]["status"], "completed");

  // A turn whose model stream stays open, stopped through the interrupt task.
  auto second = start_turn("wait");
  ASSERT_TRUE(second.has_value()) << codex::codex_error_display(second.error());
  ASSERT_TRUE(fx.run_until([&] { return mapping->deltas().size() == 3 && model.holding() == 1; }, std::chrono::seconds(60)));
  ASSERT_TRUE(session.mapper->value.codex_turn_id);
  auto sessions = std::make_shared<SessionTable>();
  fx.run(interrupt_provider_turn(split_session_handles(LiveProviderSession{session}), "t1", fx.runtime(), sessions));
  ASSERT_TRUE(mapping->completed(1).has_value());
  EXPECT_EQ((*mapping->completed(1))["turn"]["status"], "interrupted");
  for (const auto& line : capture.lines()) EXPECT_FALSE(line.starts_with("WARN kavri_provider::reactor")) << line;
  // The read model still showed the session starting: the interrupt settled it.
  EXPECT_EQ(fx.session("t1")->last_error, std::string(kNoSessionReason));

  std::size_t posts = 0;
  for (const auto& request : model.requests()) posts += request == "POST /v1/responses";
  EXPECT_EQ(posts, 2u);

  model.release();
  fx.run(shutdown_provider_session(LiveProviderSession{session}));
  EXPECT_TRUE(fx.run_until([&] { return session.pump.finished(); }));
}

}  // namespace
}  // namespace kavri::provider
