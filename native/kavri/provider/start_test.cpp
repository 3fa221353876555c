/*
 * Checks what start_provider_reactor sets up, and how the real reactor loop reports lost events.
 * The fixture builds a server state over a temporary directory with a recording account pool, and
 * its io_context runs spawned tasks only once a test calls run(). Tests can therefore act between
 * the start and the task's first step. Most pass a small loop of their own in place of the real
 * one; the last test needs no server state and runs run_provider_reactor directly on its own
 * broadcast.
 */
#include "kavri/provider/start.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using server::testing::TempDir;

// Puts a directory holding an executable `codex` first on PATH for the test's duration.
class FakeCodexOnPath {
 public:
  explicit FakeCodexOnPath(const fs::path& dir) : program_(dir / "codex") {
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before it is made executable.
    std::ofstream(program_) << "#!/bin/sh\n";
    ::chmod(program_.c_str(), 0755);
    const char* old = std::getenv("PATH");
    // Copied before PATH is changed, because setenv may invalidate the pointer that getenv
    // returned.
    old_ = old ? old : "";
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~FakeCodexOnPath() { ::setenv("PATH", old_.c_str(), 1); }
  const fs::path& program() const { return program_; }

 private:
  fs::path program_;
  std::string old_;
};

// Stands in for the account pool: it keeps each pin request it is handed and answers route lookups
// with a fixed proxy route, or throws once `fail` is set.
class RecordingPool : public server::RuntimeHooks {
 public:
  void assert_session_pin(const SessionPinRequest& request) override { pins.push_back(request); }
  std::optional<CodexRoute> resolve_codex_pool_route() override {
    if (fail) throw std::runtime_error("pool unreachable");
    return CodexRoute{.kind = CodexRoute::Kind::account_proxy, .base_url = "http://127.0.0.1:9/v1", .token = "t"};
  }
  // Filled by the job the prelaunch hook passes to run_blocking. There is no lock, so read it only
  // after the hook's coroutine has finished.
  std::vector<SessionPinRequest> pins;
  bool fail = false;
};

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "state");
    auto runtime = server::open_server_runtime(dir_.path() / "state");
    ASSERT_TRUE(runtime.has_value());
    // Must be set before the runtime moves into the server state, since start_provider_reactor
    // takes its hooks from there.
    runtime->hooks = pool_;
    server::ServerIdentity identity;
    identity.state_dir = dir_.path() / "state";
    state_ = server::build_server_state(std::move(*runtime), identity);
  }
  // Declared first and so destroyed last: the directory outlives the state and the io_context that
  // use it.
  TempDir dir_;
  std::shared_ptr<RecordingPool> pool_ = std::make_shared<RecordingPool>();
  std::shared_ptr<server::AppState> state_;
  asio::io_context io_;
};

// Returns at once, so io_.run() runs out of work and comes back. It suits tests that look only at
// what the start set up.
ReactorLoop idle_loop() {
  return [](std::shared_ptr<ProviderReactor>, server::EventBroadcast::Receiver) -> asio::awaitable<void> { co_return; };
}

TEST_F(StartTest, BuildsTheReactorAndTheFirstStartStaysInTheCell) {
  FakeCodexOnPath codex(dir_.path() / "bin");
  EXPECT_FALSE(state_->provider_reactor.get().has_value());
  start_provider_reactor(io_.get_executor(), state_, "/opt/claude/bin/claude", idle_loop());
  // The second start runs its task too, but the cell already holds a reactor, so both the cell and
  // the method hooks must still name the first program.
  start_provider_reactor(io_.get_executor(), state_, "/somewhere/else/claude", idle_loop());
  io_.run();

  const auto reactor = state_->provider_reactor.get().value();
  EXPECT_EQ(reactor->claude_program, fs::path("/opt/claude/bin/claude"));
  EXPECT_EQ(server::methods::method_hooks_of(*state_)->claude_program, fs::path("/opt/claude/bin/claude"));
  EXPECT_EQ(reactor->codex_program, codex.program());
  EXPECT_EQ(reactor->settings_path, dir_.path() / "state" / "settings.json");
  EXPECT_FALSE(reactor->sandboxed);
  EXPECT_EQ(reactor->port.engine, state_->runtime.engine);
  EXPECT_EQ(reactor->port.mcp, state_->runtime.mcp);
  EXPECT_TRUE(reactor->sessions->with([](SessionMap& sessions) { return sessions.empty(); }));
}

TEST_F(StartTest, TheReactorSeesEventsStoredBeforeItsTaskFirstRuns) {
  std::vector<std::uint64_t> seen;
  // Stops after two events, which lets io_.run() return. Anything received that is not a stored
  // event is passed over.
  ReactorLoop recording = [&seen](std::shared_ptr<ProviderReactor>,
                                  server::EventBroadcast::Receiver receiver) -> asio::awaitable<void> {
    while (seen.size() < 2) {
      auto receiving = server::async_recv<server::StoredEvent>(receiver);
      auto next = co_await std::move(receiving);
      if (auto* event = std::get_if<server::StoredEvent>(&next)) seen.push_back((*event)->sequence);
    }
  };
  start_provider_reactor(io_.get_executor(), state_, "claude", recording);
  // The task has not run yet: the io_context is idle until run() below.
  ASSERT_TRUE(server::dispatch_command(state_->runtime, server::testing::project_create("c1", "p1"),
                                       contracts::OrchestrationActorKind::Client));
  ASSERT_TRUE(server::dispatch_command(state_->runtime, server::testing::thread_create("c2", "t1", "p1"),
                                       contracts::OrchestrationActorKind::Client));
  io_.run();
  // Both commands were stored before the task ran, so their events can only have come from a
  // receiver subscribed during the start call itself.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(StartTest, HooksReachTheAccountPool) {
  start_provider_reactor(io_.get_executor(), state_, "claude", idle_loop());
  io_.run();
  const auto reactor = state_->provider_reactor.get().value();

  const SessionPinRequest request{.thread_id = "t1", .conversation_id = "c-1", .pinned_account_id = "acct-7",
                                  .pinned_account_label = std::nullopt};
  // The hook waits for the pool call to end, so the pin is already recorded when this returns.
  server::testing::run_coroutine(reactor->claude_prelaunch_hook(request));
  EXPECT_EQ(pool_->pins, std::vector<SessionPinRequest>{request});

  EXPECT_EQ(server::testing::run_coroutine(reactor->codex_route_hook()).kind, CodexRoute::Kind::account_proxy);
  pool_->fail = true;  // a failing lookup leaves Codex on its own configuration
  // The exception from the pool is caught inside the hook, which then returns a default route
  // instead of failing the launch.
  EXPECT_EQ(server::testing::run_coroutine(reactor->codex_route_hook()), CodexRoute{});
}

TEST(ReactorLoopTest, ReportsLostEventsOnceAndEndsWhenTheBroadcastCloses) {
  support::log::Capture capture;
  TempDir dir;
  auto runtime = server::open_server_runtime(dir.path());
  ASSERT_TRUE(runtime.has_value());
  auto reactor = std::make_shared<ProviderReactor>();
  reactor->port = std::move(*runtime);  // an empty log: nothing lost is found there to handle
  // Room for two events: of the five sent below before anything is received, the oldest three are
  // lost, hence skipped=3 in a single warning.
  server::EventBroadcast broadcast(2);
  auto receiver = broadcast.subscribe();
  for (int i = 0; i < 5; ++i) broadcast.send(nullptr);
  // Closed before the loop starts, so the loop drains what is left and then returns; otherwise
  // run_coroutine would keep waiting for more events.
  broadcast.close();
  server::testing::run_coroutine(run_provider_reactor(reactor, std::move(receiver)));
  // Keeps only the provider's own log lines, so that output from other parts, such as opening the
  // runtime, cannot upset the exact comparison.
  std::vector<std::string> lines;
  for (const auto& line : capture.lines())
    if (line.find(" kavri_provider::") != std::string::npos) lines.push_back(line);
  EXPECT_EQ(lines,
            std::vector<std::string>{"WARN kavri_provider::reactor: provider reactor lagged skipped=3"});
}

}  // namespace
}  // namespace kavri::provider
