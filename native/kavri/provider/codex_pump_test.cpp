#include "kavri/provider/codex_pump.hpp"

#include <gtest/gtest.h>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
using codex::testing::ScriptedChild;
using support::Json;

// Notification "progress" {"id","n"} → a reasoning.progress append with that activity id and n in its
// payload; "other-thread" → an append for a thread that does not exist; the rest as the default mapping.
class ProgressMapping : public CodexMessageMapper {
 public:
  std::vector<contracts::InternalCommand> map_codex_message(ProviderMapper& mapper,
                                                            const codex::CodexMessage& message) override {
    const auto* note = std::get_if<codex::ServerNotification>(&message);
    if (!note) return CodexMessageMapper::map_codex_message(mapper, message);
    ++mapped;
    contracts::ThreadActivityAppendCommand append;
    append.command_id = new_provider_command_id(mapper, "thread-activity-append");
    append.thread_id = note->method == "other-thread" ? contracts::ThreadId::trusted("missing") : mapper.thread_id;
    append.activity.id = contracts::EventId::trusted(note->params.value("id", support::new_uuid_v4()));
    append.activity.kind = "reasoning.progress";
    append.activity.summary = "Thinking";
    append.activity.payload = contracts::make_json_value(note->params);
    append.activity.created_at = core::now_iso();
    append.created_at = append.activity.created_at;
    return {append};
  }
  int mapped = 0;
};

class CodexPumpTest : public ::testing::Test {
 protected:
  CodexPumpTest() {
    fx_.create_thread("t1");
    client_ = codex::make_shared_locked<codex::CodexClient>(codex::start_codex_client(executor(), child_.streams()));
    events_ = codex::take_codex_events(client_->value);
    mapper_ = codex::make_shared_locked<ProviderMapper>(new_codex_mapper(
        contracts::ThreadId::trusted("t1"), contracts::ProviderInstanceId::trusted("codex"), contracts::RuntimeMode::Auto));
  }
  asio::any_io_executor executor() { return fx_.io().get_executor(); }

  // Lets the readers move every pushed line into the channel, then starts the pump.
  void start_pump() {
    for (int i = 0; i < 50; ++i) fx_.io().poll();
    fx_.io().restart();
    pump_ = support::async::TaskHandle::spawn(
        executor(), [this]() { return run_codex_session_pump("t1", std::move(events_), mapper_, fx_.runtime(), client_, mapping_); });
  }

  void progress(const std::string& id, int n) {
    child_.out.push(R"({"method":"progress","params":{"id":")" + id + R"(","n":)" + std::to_string(n) + "}}");
  }

  // The `n` of every stored reasoning.progress activity event, in log order.
  std::vector<int> stored_progress() {
    std::vector<int> ns;
    for (const auto& event : fx_.events()) {
      const auto* appended = std::get_if<contracts::ThreadActivityAppended>(&event.body);
      if (appended && appended->activity.kind == "reasoning.progress")
        ns.push_back(contracts::json_of(appended->activity.payload)["n"].get<int>());
    }
    return ns;
  }
  std::vector<std::string> runtime_errors() {
    std::vector<std::string> texts;
    for (const auto& a : fx_.activities("t1"))
      if (a.kind == "runtime.error") texts.push_back(contracts::json_of(a.payload)["message"].get<std::string>());
    return texts;
  }

  testing::RuntimeFixture fx_;
  ScriptedChild child_{executor()};
  codex::SharedLocked<codex::CodexClient> client_;
  codex::CodexEventReceiver events_;
  codex::SharedLocked<ProviderMapper> mapper_;
  std::shared_ptr<ProgressMapping> mapping_ = std::make_shared<ProgressMapping>();
  support::async::TaskHandle pump_;
};

TEST_F(CodexPumpTest, WaitingMessagesGoInBatchesOf256AndEachBatchIsCoalesced) {
  for (int i = 0; i < 300; ++i) progress("a1", i);
  start_pump();
  ASSERT_TRUE(fx_.run_until([&] { return mapping_->mapped == 300 && stored_progress().size() == 2; }));
  // One activity per batch survives: the 256th of the first batch, the 44th of the second.
  EXPECT_EQ(stored_progress(), (std::vector<int>{255, 299}));
  pump_.stop();
}

TEST_F(CodexPumpTest, DistinctKeysAllStayAndARejectionIsLoggedAndPassedOver) {
  support::log::Capture capture;
  progress("a1", 1);
  child_.out.push(R"({"method":"other-thread","params":{"n":2}})");
  progress("a2", 3);
  child_.err.push("stderr only");
  start_pump();
  ASSERT_TRUE(fx_.run_until([&] { return stored_progress().size() == 2; }));
  EXPECT_EQ(stored_progress(), (std::vector<int>{1, 3}));
  std::vector<std::string> warnings;
  for (const auto& line : capture.lines())
    if (line.starts_with("WARN")) warnings.push_back(line);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("WARN kavri_provider::codex: codex command rejected thread=t1 error=")) << warnings[0];
  pump_.stop();
}

TEST_F(CodexPumpTest, AnExitCodeIsReportedIntoTheThread) {
  start_pump();
  child_.out.end();
  child_.err.end();
  child_.process.exit(1);
  ASSERT_TRUE(fx_.run_until([&] { return pump_.finished(); }));
  EXPECT_EQ(runtime_errors(), std::vector<std::string>{"codex app-server exited with code 1"});
  auto session = fx_.session("t1");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, contracts::OrchestrationSessionStatus::Error);
  EXPECT_EQ(session->last_error, "codex app-server exited with code 1");
}

TEST_F(CodexPumpTest, OutputClosedWhileTheChildLivesReportsNoCodeAfterTheExitWait) {
  codex::ScopedTimeScale fast(100);
  progress("a1", 7);
  start_pump();
  child_.out.end();
  child_.err.end();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(fx_.run_until([&] { return pump_.finished(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, codex::scaled(std::chrono::seconds(3)));
  // The batch in hand went out before the exit was reported.
  EXPECT_EQ(stored_progress(), std::vector<int>{7});
  EXPECT_EQ(runtime_errors(), std::vector<std::string>{"codex app-server exited with code unknown"});
}

TEST_F(CodexPumpTest, AStoppedPumpReportsNoExit) {
  start_pump();
  fx_.io().poll();
  pump_.stop();
  fx_.run([](codex::SharedLocked<codex::CodexClient> client) -> asio::awaitable<void> {
    auto locking = client->mutex.lock();
    auto held = co_await std::move(locking);
    auto shutting = codex::shutdown_codex_client(client->value);
    co_await std::move(shutting);
  }(client_));
  child_.out.end();
  child_.err.end();
  ASSERT_TRUE(fx_.run_until([&] { return pump_.finished(); }));
  for (int i = 0; i < 20; ++i) fx_.io().poll();
  EXPECT_TRUE(runtime_errors().empty());
  EXPECT_EQ(fx_.session("t1"), std::nullopt);
}

}  // namespace
}  // namespace kavri::provider
