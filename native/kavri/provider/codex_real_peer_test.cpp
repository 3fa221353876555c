// The real `codex app-server` (the pinned npm package) driven offline against a loopback stand-in of the
// Responses API: a session start, a turn with streamed deltas, and an interrupt while the model's stream is
// held open; and a session routed through the account pool's proxy.
#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <filesystem>

#include "kavri/codex/testing/responses_stand_in.hpp"
#include "kavri/provider/codex_session.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/interrupt.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/qlix/codex_pool.hpp"
#include "kavri/server/qlix/runtime_hooks.hpp"
#include "kavri/server/qlix/testing/qlix_places.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::Json;
using server::ServerRuntime;

fs::path codex_program() { return fs::path(KAVRI_FIXTURES_DIR).parent_path() / "node_modules" / ".bin" / "codex"; }

// Records every notification on its way through the session's mapping.
class RecordingMapping : public CodexMessageMapper {
 public:
  std::vector<contracts::InternalCommand> map_codex_message(ProviderMapper& mapper,
                                                            const codex::CodexMessage& message) override {
    if (const auto* note = std::get_if<codex::ServerNotification>(&message)) notes.push_back(*note);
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
  // The session's mapping reported the stopped turn into the thread.
  ASSERT_TRUE(fx.run_until([&] { return fx.session("t1")->status == contracts::OrchestrationSessionStatus::Interrupted; }));
  EXPECT_FALSE(fx.session("t1")->last_error);

  std::size_t posts = 0;
  for (const auto& request : model.requests()) posts += request == "POST /v1/responses";
  EXPECT_EQ(posts, 2u);

  model.release();
  fx.run(shutdown_provider_session(LiveProviderSession{session}));
  EXPECT_TRUE(fx.run_until([&] { return session.pump.finished(); }));
}

// A turn in which the model streams text and then asks to run a command, under a policy that asks the user:
// the approval request reaches the thread, is answered through the mapping, and the command item and the
// rest of the turn follow.
TEST(CodexRealPeer, ACommandApprovalAnsweredThroughTheMapping) {
  ASSERT_TRUE(fs::exists(codex_program())) << codex_program() << " is missing: run `npm ci` at the repository root";
  testing::RuntimeFixture fx;
  fx.create_thread("t1", contracts::RuntimeMode::ApprovalRequired);
  server::testing::TempDir home, work;
  codex::testing::ResponsesStandIn model;
  model.push({{"Run", "ning it."}, false, "touch made.txt"});
  model.push({{"Done"}, false});

  CodexStartOptions options;
  options.launch.program = codex_program();
  options.launch.working_directory = work.path();
  options.launch.args = {"-c", "model_provider=local", "-c",
                         "model_providers.local={name=\"local\",base_url=\"" + model.base_url() +
                             "\",wire_api=\"responses\",env_key=\"OPENAI_API_KEY\"}"};
  options.launch.environment = {{"OPENAI_API_KEY", "test-key"}, {"CODEX_HOME", home.path().string()}};
  options.runtime_mode = contracts::RuntimeMode::ApprovalRequired;
  auto started = fx.run(start_codex_session("t1", options, fx.runtime()));
  ASSERT_TRUE(started.has_value()) << codex_session_error_display(started.error());
  CodexSession session = std::move(*started);
  const std::string app_thread = *session.mapper->value.codex_thread_id;

  auto sent = fx.run([](CodexSession& s, ServerRuntime& port, std::string thread) -> asio::awaitable<codex::CodexResult<Json>> {
    {
      auto locking = s.mapper->mutex.lock();
      auto held = co_await std::move(locking);
      for (auto& command : reset_and_open_turn(s.mapper->value)) (void)server::dispatch_internal_via_port(port, command);
    }
    auto locking = s.client->mutex.lock();
    auto held = co_await std::move(locking);
    Json params = Json::object();
    params["threadId"] = thread;
    params["input"] = Json::array({Json::object({{"type", "text"}, {"text", "run it"}})});
    auto sending = codex::send_codex_request(s.client->value, "turn/start", std::move(params));
    co_return co_await std::move(sending);
  }(session, fx.runtime(), app_thread));
  ASSERT_TRUE(sent.has_value()) << codex::codex_error_display(sent.error());

  auto find = [&](std::string_view kind) -> std::optional<contracts::OrchestrationThreadActivity> {
    for (const auto& a : fx.activities("t1"))
      if (a.kind == kind) return a;
    return std::nullopt;
  };
  ASSERT_TRUE(fx.run_until([&] { return find("approval.requested").has_value(); }, std::chrono::seconds(60)));
  const Json asked = contracts::json_of(find("approval.requested")->payload);
  EXPECT_EQ(asked["requestKind"], "command");
  EXPECT_EQ(asked["toolUseId"], "call_1");
  EXPECT_NE(asked["detail"].get<std::string>().find("touch made.txt"), std::string::npos);

  auto answered = fx.run([](CodexSession& s, ServerRuntime& port, std::string id) -> asio::awaitable<bool> {
    std::optional<mapping::CodexRequestResolution> resolved;
    {
      auto locking = s.mapper->mutex.lock();
      auto held = co_await std::move(locking);
      resolved = mapping::map_codex_approval_resolved(s.mapper->value, id, contracts::ProviderApprovalDecision::Accept);
    }
    if (!resolved) co_return false;
    (void)server::dispatch_internal_via_port(port, resolved->command);
    auto locking = s.client->mutex.lock();
    auto held = co_await std::move(locking);
    auto sending = codex::send_codex_response(s.client->value, resolved->request.id, resolved->result);
    co_return (co_await std::move(sending)).has_value();
  }(session, fx.runtime(), asked["requestId"].get<std::string>()));
  EXPECT_TRUE(answered);

  ASSERT_TRUE(fx.run_until([&] { return fx.session("t1")->status == contracts::OrchestrationSessionStatus::Ready; },
                           std::chrono::seconds(60)));
  EXPECT_EQ(contracts::json_of(find("approval.resolved")->payload)["decision"], "accept");
  const auto command = find("tool.completed");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->id.str(), "tool:t1:call_1");
  EXPECT_EQ(contracts::json_of(command->payload)["itemType"], "command_execution");
  std::vector<std::string> texts;
  auto thread = server::run_read_model_query(fx.runtime(), [](const contracts::OrchestrationReadModel& model) {
    return *core::find_thread(model, "t1");
  });
  for (const auto& message : thread.messages)
    if (message.role == contracts::OrchestrationMessageRole::Assistant) texts.push_back(message.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Running it.", "Done"}));

  fx.run(shutdown_provider_session(LiveProviderSession{session}));
  EXPECT_TRUE(fx.run_until([&] { return session.pump.finished(); }));
}

// A linked machine whose pool has a serving Codex account: the session's route sends the real app-server's
// model request to the pool's proxy path, with the proxy token as its credential.
TEST(CodexRealPeer, ASessionRoutedThroughTheAccountPoolReachesItsProxy) {
  ASSERT_TRUE(fs::exists(codex_program())) << codex_program() << " is missing: run `npm ci` at the repository root";
  testing::RuntimeFixture fx;
  fx.create_thread("t1");
  server::testing::TempDir home, work;
  // the pool server: its Codex accounts and, under the machine's proxy token, the Responses API
  codex::testing::ResponsesStandIn pool("/codex/px-1/v1");
  pool.answer_get("/codex/accounts", R"({"ok":true,"data":{"accounts":[{"id":"c1","slot":1}]}})");
  pool.push({{"Rou", "ted"}, false});

  server::qlix::testing::QlixPlacesFixture places(pool.root_url());
  ASSERT_TRUE(server::qlix::write_qlix_link(places.places(), {pool.root_url(), "master-tok", "m-1", "px-1", "kavri"}));
  server::qlix::QlixContext context;
  context.places = places.places();
  context.getenv = [codex_home = home.path().string()](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "CODEX_HOME") return codex_home;
    return std::nullopt;
  };
  context.codex_cache = std::make_shared<server::qlix::CodexUsableCache>();
  server::qlix::QlixRuntimeHooks hooks(context);
  const auto route = hooks.resolve_codex_pool_route();
  ASSERT_TRUE(route);
  EXPECT_EQ(*route, (server::CodexRoute{server::CodexRoute::Kind::account_proxy, pool.root_url() + "/codex/px-1/v1",
                                        "px-1"}));

  CodexStartOptions options;
  options.launch.program = codex_program();
  options.launch.working_directory = work.path();
  options.launch.codex_route = *route;
  options.launch.environment = {{"CODEX_HOME", home.path().string()}};
  options.runtime_mode = contracts::RuntimeMode::FullAccess;
  CodexSessionParts parts;
  auto mapping = std::make_shared<RecordingMapping>();
  parts.mapping = mapping;
  auto started = fx.run(start_codex_session("t1", options, fx.runtime(), parts));
  ASSERT_TRUE(started.has_value()) << codex_session_error_display(started.error());
  CodexSession session = std::move(*started);
  const std::string app_thread = *session.mapper->value.codex_thread_id;

  auto sent = fx.run([](CodexSession& s, std::string thread) -> asio::awaitable<codex::CodexResult<Json>> {
    {
      auto locking = s.mapper->mutex.lock();
      auto held = co_await std::move(locking);
      (void)reset_and_open_turn(s.mapper->value);
    }
    auto locking = s.client->mutex.lock();
    auto held = co_await std::move(locking);
    Json params = Json::object();
    params["threadId"] = thread;
    params["input"] = Json::array({Json::object({{"type", "text"}, {"text", "hi"}})});
    auto sending = codex::send_codex_request(s.client->value, "turn/start", std::move(params));
    co_return co_await std::move(sending);
  }(session, app_thread));
  ASSERT_TRUE(sent.has_value()) << codex::codex_error_display(sent.error());
  ASSERT_TRUE(fx.run_until([&] { return mapping->completed(0).has_value(); }, std::chrono::seconds(60)));
  EXPECT_EQ((*mapping->completed(0))["turn"]["status"], "completed");
  EXPECT_EQ(mapping->deltas(), (std::vector<std::string>{"Rou", "ted"}));

  const auto requests = pool.requests();
  const auto bearers = pool.bearers();
  std::size_t posts = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i] == "GET /codex/accounts") EXPECT_EQ(bearers[i], "master-tok");
    if (requests[i] != "POST /codex/px-1/v1/responses") continue;
    ++posts;
    EXPECT_EQ(bearers[i], "px-1") << "the proxy token reaches the pool as the model credential";
  }
  EXPECT_EQ(posts, 1u);

  fx.run(shutdown_provider_session(LiveProviderSession{session}));
  EXPECT_TRUE(fx.run_until([&] { return session.pump.finished(); }));
}

}  // namespace
}  // namespace kavri::provider
