/*
 * Checks which names start a stream, what items each stream sends and whether it then ends or
 * stays open. The fixture starts a stream through the dispatcher, drives an io_context by hand and
 * turns the queued items into short strings that tests compare with expected lists. Nothing runs
 * until a test polls the context, so a test first starts a method, then reads its items, then asks
 * whether the stream has ended. Two further tests cover unary methods and the project name shown
 * in the lifecycle welcome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <filesystem>

#include "kavri/net/rpc/dispatch.hpp"
#include "kavri/net/testing/native_harness.hpp"
#include "kavri/server/methods/streams/status_streams.hpp"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
using support::Json;

class StreamDispatchTest : public ::testing::Test {
 protected:
  // The project is created first because the thread command names it. Tests rely on thread `t1`
  // being there.
  void SetUp() override {
    const auto& runtime = env_.state()->runtime;
    ASSERT_TRUE(server::dispatch_command(runtime, server::testing::project_create("c1", "p1"),
                                         contracts::OrchestrationActorKind::Client));
    ASSERT_TRUE(server::dispatch_command(runtime, server::testing::thread_create("c2", "t1", "p1"),
                                         contracts::OrchestrationActorKind::Client));
  }

  // Starts `method` and answers whether a task was started.
  bool start(const std::string& method, std::string_view params_text) {
    auto params = support::parse_json(params_text);
    EXPECT_TRUE(params) << params_text;
    // Each start makes a fresh channel and replaces the previous receiver and handle, so one test
    // can go through many cases. `values_` is not cleared and keeps growing across starts.
    auto [sender, receiver] = StreamItems::create(kStreamItemCapacity);
    items_ = std::move(receiver);
    task_ = dispatch_stream_method(env_.state(), method, std::move(*params), std::move(sender), io_.get_executor());
    return task_.has_value();
  }

  // Items queued so far, as "kind"/"type", or "error <code>: <message>".
  std::vector<std::string> items() {
    // Runs only handlers that are ready now. Work on another thread may still be pending
    // afterwards, and such tests poll through `run_until`.
    testing::settle(io_);
    std::vector<std::string> out;
    while (auto item = items_.try_recv()) {
      // Errors are reported as text and skip `values_`, so indexes into `values_` count only the
      // items that carry a value.
      if (auto* error = std::get_if<server::RpcError>(&*item)) {
        out.push_back("error " + std::string(server::rpc_error_code_text(error->code)) + ": " + error->message);
        continue;
      }
      // An encoded item is parsed back into JSON, so the tests need not know which form a stream
      // chose to send.
      if (auto* encoded = std::get_if<EncodedItem>(&*item)) values_.push_back(*support::parse_json(*encoded->text));
      else values_.push_back(std::get<Json>(*item));
      const Json& value = values_.back();
      // `kind` wins over `type`: an item with `"kind":"snapshot"` reads as "snapshot" whatever its
      // type, and one whose `type` is a number and has no `kind` reads as "value".
      if (value.contains("kind")) out.push_back(value["kind"].get<std::string>());
      else if (value.contains("type") && value["type"].is_string()) out.push_back(value["type"].get<std::string>());
      else out.push_back("value");
    }
    return out;
  }
  bool ended() {
    // Polls first, so a task that is about to finish or was just stopped gets the chance to
    // release its sender.
    testing::settle(io_);
    return items_.finished();
  }

  // Members are destroyed in reverse order: the task handle and the receiver go before the
  // io_context, and the context goes before the server state that the streams use.
  testing::NativeTestState env_;
  asio::io_context io_;
  StreamItems::Receiver items_;
  std::optional<support::async::TaskHandle> task_;
  std::vector<Json> values_;
};

using Items = std::vector<std::string>;

TEST_F(StreamDispatchTest, StartsExactlyTheFourteenNames) {
  // Besides names missing from the table, this tries a different case, a trailing space and the
  // empty string, none of which may match.
  for (const char* method : {"subscribeVcsStatus", "subscribeServerConfig", "subscribeAuthAccess",
                             "orchestration.SubscribeShell", "orchestration.subscribeShell ", ""}) {
    EXPECT_FALSE(start(method, "{}")) << method;
    EXPECT_TRUE(ended()) << method;  // the sender was let go
  }
  for (const char* method :
       {"orchestration.subscribeShell", "orchestration.subscribeThread", "terminal.attach", "subscribeTerminalEvents",
        "subscribeTerminalMetadata", "subscribePreviewEvents", "previewAutomation.connect",
        "subscribeResourceTelemetry", "subscribeDiscoveredLocalServers", "subscribeBackgroundPolicy",
        "subscribeServerLifecycle", "git.runStackedAction", "server.updateServerWithProgress",
        "integration.subscribe"}) {
    // The thread id lets the thread subscription decode, but the handle does not depend on it: bad
    // params would start an error task and still return true.
    EXPECT_TRUE(start(method, R"({"threadId":"t1"})")) << method;
    // The context is not polled in this loop, so it checks the name lookup and not what the
    // streams send.
    task_->stop();
  }
}

TEST_F(StreamDispatchTest, DecodesTheOrchestrationSubscriptionParams) {
  struct Case {
    const char* method;
    const char* params;
    Items items;
  };
  // Params may be an object or a positional array. `[2,true]` gives `synchronized` with no
  // snapshot before it, where `{}` gives a snapshot, and an unknown key such as `other` is
  // ignored. Numbers are not coerced: both -1 and 1.5 are refused for a u64.
  const Case cases[] = {
      {"orchestration.subscribeShell", "{}", {"snapshot"}},
      {"orchestration.subscribeShell", R"({"requestCompletionMarker":true,"other":1})", {"snapshot", "synchronized"}},
      {"orchestration.subscribeShell", "[2,true]", {"synchronized"}},
      {"orchestration.subscribeShell", "null",
       {"error invalid_params: invalid type: null, expected struct OrchestrationSubscribeShellInput"}},
      {"orchestration.subscribeShell", R"({"afterSequence":-1})",
       {"error invalid_params: invalid value: integer `-1`, expected u64"}},
      {"orchestration.subscribeShell", R"({"afterSequence":1.5})",
       {"error invalid_params: invalid type: floating point `1.5`, expected u64"}},
      {"orchestration.subscribeShell", R"({"requestCompletionMarker":"yes"})",
       {"error invalid_params: invalid type: string \"yes\", expected a boolean"}},
      {"orchestration.subscribeThread", R"({"threadId":"   "})",
       {"error invalid_params: ThreadId must be a non-empty string"}},
      {"orchestration.subscribeThread", R"({"threadId":"t1","turnLimit":3})", {"snapshot"}},
      {"orchestration.subscribeThread", R"(["t1",5,true])", {"snapshot", "synchronized"}},
      {"orchestration.subscribeThread", R"(["t1",5,true,1])",
       {"error invalid_params: invalid length 4, expected 3 elements in sequence"}},
      {"orchestration.subscribeThread", "[]",
       {"error invalid_params: invalid length 0, expected struct OrchestrationSubscribeThreadInput with 3 elements"}},
      {"orchestration.subscribeThread", R"({"afterSequence":null})", {"error invalid_params: missing field `threadId`"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(start(c.method, c.params)) << c.params;
    EXPECT_EQ(items(), c.items) << c.method << " " << c.params;
    // Only the error rows must end by themselves; the others are stopped below without a check.
    if (c.items.front().starts_with("error")) {
      EXPECT_TRUE(ended()) << c.params;
    }
    task_->stop();
  }
}

TEST_F(StreamDispatchTest, RunsTheTerminalStreams) {
  struct Case {
    const char* method;
    const char* params;
    Items items;
    bool ends;
  };
  // An empty item list with `ends` false means an open stream that has nothing to say yet, which
  // is different from one that failed.
  const Case cases[] = {
      {"terminal.attach", "null", {"error invalid_params: threadId is required"}, true},
      {"terminal.attach", R"({"threadId":"t1"})", {"error rejected: terminal term-1 on thread t1 not found"}, true},
      {"subscribeTerminalMetadata", "null", {"snapshot"}, false},
      {"subscribeTerminalEvents", "null", {}, false},
      {"integration.subscribe", "null", {"ready"}, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(start(c.method, c.params)) << c.method;
    EXPECT_EQ(items(), c.items) << c.method << " " << c.params;
    EXPECT_EQ(ended(), c.ends) << c.method << " " << c.params;
    task_->stop();
  }
}

TEST_F(StreamDispatchTest, AnswersTheRowsOfSubsystemsNotBuiltWithOneUnavailableItem) {
  for (const char* method : {"server.updateServerWithProgress"}) {
    // The name is in the table, so a handle comes back; the item is what tells the client that no
    // body is installed.
    ASSERT_TRUE(start(method, "null")) << method;
    EXPECT_EQ(items(), Items{"error unavailable: " + std::string(method) + " is not available on this server yet"});
    EXPECT_TRUE(ended()) << method;
  }
}

TEST_F(StreamDispatchTest, RefusesAPreviewHostWithoutClientAndEnvironment) {
  // A missing object, a blank string and a number in place of a string all get the same message.
  for (const char* params : {"null", R"({"clientId":"  ","environmentId":"e"})", R"({"clientId":1,"environmentId":"e"})"}) {
    ASSERT_TRUE(start("previewAutomation.connect", params));
    EXPECT_EQ(items(), Items{"error invalid_params: clientId and environmentId are required"}) << params;
    EXPECT_TRUE(ended());
  }
}

TEST_F(StreamDispatchTest, RunsTheGitActionOnlyInAProjectDirectory) {
  ASSERT_TRUE(start("git.runStackedAction", "null"));
  // The folder check runs on the blocking pool.
  Items got;
  // `items()` empties the receiver on each call, so results are gathered across polls until the
  // first one arrives.
  ASSERT_TRUE(testing::run_until(io_, [&] {
    for (auto& item : items()) got.push_back(std::move(item));
    return !got.empty();
  }));
  EXPECT_EQ(got, Items{"error rejected: . is not a project directory of this server"});
  EXPECT_TRUE(ended());
}

TEST_F(StreamDispatchTest, SendsTheBackgroundPolicyOnceAndStaysOpen) {
  for (const char* params : {"null", "{}", "[1]"}) {
    ASSERT_TRUE(start("subscribeBackgroundPolicy", params));
    // The params differ in shape and one is not even an object, yet each run sends exactly one
    // item.
    EXPECT_EQ(items().size(), 1u) << params;
    EXPECT_EQ(values_.back()["activeForegroundLeaseCount"], 1);
    EXPECT_FALSE(ended());
    task_->stop();
    // The poll inside `ended()` lets the stopped coroutine unwind, and only then is its sender
    // gone.
    EXPECT_TRUE(ended());
  }
}

TEST_F(StreamDispatchTest, WelcomesThenReportsReadyAndStaysOpenUntilStopped) {
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(::chdir("/"), 0);
  // Results are kept in locals and the old directory is restored before they are asserted. A
  // failed ASSERT returns from the test at once and would leave later tests running in `/`.
  const bool started = start("subscribeServerLifecycle", "null");
  const Items got = items();
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_TRUE(started);
  ASSERT_EQ(got, (Items{"welcome", "ready"}));
  // These indexes hold because gtest builds a new fixture for each test, so `values_` starts
  // empty.
  const Json& welcome = values_[0];
  const Json& ready = values_[1];
  EXPECT_EQ(welcome["version"], 1);
  EXPECT_EQ(welcome["sequence"], 1);
  EXPECT_EQ(ready["sequence"], 2);
  EXPECT_EQ(welcome["payload"]["cwd"], "/");
  // The working directory `/` has no non-empty piece, so the name falls back to "project".
  EXPECT_EQ(welcome["payload"]["projectName"], "project");
  EXPECT_EQ(welcome["payload"]["environment"]["protocolVersion"], 1);
  EXPECT_EQ(welcome["payload"]["environment"]["environmentId"], "env-1");
  EXPECT_EQ(ready["payload"]["environment"], welcome["payload"]["environment"]);
  EXPECT_TRUE(ready["payload"]["at"].is_string());
  EXPECT_FALSE(ended());
  task_->stop();
  EXPECT_TRUE(ended());
}

// The unary rows served by the same subsystems: the method table reaches them through its hooks.
TEST_F(StreamDispatchTest, TheMethodTableServesSearchAndTheServerStatusAnswers) {
  auto call = [&](std::string method, std::string_view params_text) {
    auto params = support::parse_json(params_text);
    auto future = asio::co_spawn(io_, dispatch_rpc_method(env_.state(), std::move(method), std::move(*params)),
                                 asio::use_future);
    // The loop has to run until the future is ready, because `get()` blocks the very thread that
    // drives `io_`.
    testing::run_until(io_, [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return future.get();
  };
  auto policy = call("server.getBackgroundPolicy", "{}");
  ASSERT_TRUE(policy) << policy.error().message;
  EXPECT_EQ((*policy)["activeForegroundLeaseCount"], 1);
  auto found = call("orchestration.searchThreads", R"({"query":"NEW"})");
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ((*found)["matches"].size(), 1u);
  EXPECT_EQ((*found)["matches"][0]["threadId"], "t1");
  auto discovery = call("server.discoverSourceControl", "{}");
  ASSERT_TRUE(discovery) << discovery.error().message;
  EXPECT_EQ((*discovery)["versionControlSystems"][0]["kind"], "git");
}

TEST(LifecycleProjectName, TakesTheLastNonEmptyPiece) {
  // Both slash styles separate pieces and empty pieces are skipped: `/a/b//` ends in two empty
  // ones, so the answer is `b`. A path made only of separators gives the fallback.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "project"}, {"", "project"}, {"\\\\//", "project"}, {"/home/me/shop", "shop"},
      {"C:\\work\\shop\\", "shop"}, {"/a/b//", "b"}};
  for (const auto& [cwd, name] : cases) EXPECT_EQ(server::streams::lifecycle_project_name(cwd), name) << cwd;
}

}  // namespace
}  // namespace kavri::net
