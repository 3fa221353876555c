/*
 * Drives the dispatcher by method name and JSON text through a test state, and compares the
 * answers or errors as a client would see them. Tests that need a certain subsystem replace the
 * state's hooks with lambdas that record what they were given, so both the routing and the
 * decoding of parameters can be checked. The others run on the hooks the test state brings along,
 * or fill its runtime with commands first and then query it. The recording containers are captured
 * by reference and are declared before the hooks that write to them.
 */
#include "kavri/server/methods/dispatch.hpp"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <vector>

#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/method_table.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"

namespace kavri::server::methods {
namespace {

namespace asio = boost::asio;

// The test framework builds a new fixture for each test, so hooks, commands and reactors set in
// one test do not reach the next.
class DispatchTest : public ::testing::Test {
 protected:
  testing::MethodsTestState env_;
};

// Checks the whole error: code, exact message and the absence of details. The first assertion
// leaves this helper when the call succeeded, so error() is not read from a result that holds a
// value; the calling test itself goes on.
void expect_error(const MethodResult& result, RpcErrorCode code, std::string_view message) {
  ASSERT_FALSE(result) << support::to_json_text(*result);
  EXPECT_EQ(result.error().code, code) << result.error().message;
  EXPECT_EQ(result.error().message, message);
  EXPECT_FALSE(result.error().details);
}

TEST_F(DispatchTest, AnswersTheProbeWhateverItsParameters) {
  // Null, an empty object, an object with content and a bare number all give the same answer,
  // since the probe does not read its parameters.
  for (const char* params : {"null", "{}", R"({"x":[1,2]})", "7"}) {
    auto probe = env_.call("server.probe", params);
    ASSERT_TRUE(probe) << params;
    EXPECT_EQ(support::to_json_text(*probe), R"({"ok":true})");
  }
  // Near misses: names are matched with their case and without trimming, so a capital or a
  // trailing space is enough to miss. "previewAutomation" lacks the dot that makes it a prefix,
  // whereas "previewAutomation.click" has a route.
  for (const char* name : {"Server.probe", "server.probe ", "previewAutomation", "projects.list",
                           "server.getSettings", "orchestration.subscribeShell"})
    expect_error(env_.call(name, "{}"), RpcErrorCode::unknown_method, std::string("unknown method ") + name);
}

// These refusals are built into the dispatcher's switch and depend on neither hooks nor
// parameters; the well-formed parameters sent here make no difference.
TEST_F(DispatchTest, AnswersTheFixedRefusals) {
  expect_error(env_.call("orchestration.getWorkflowScript", R"({"threadId":"t1","name":"x"})"),
               RpcErrorCode::not_found, "Workflow scripts are not available on this server.");
  for (const char* name :
       {"sourceControl.lookupRepository", "sourceControl.cloneRepository", "sourceControl.publishRepository"})
    expect_error(env_.call(name, R"({"provider":"github","repository":"a/b"})"), RpcErrorCode::rejected,
                 "No source-control provider is configured on this server.");
}

TEST_F(DispatchTest, AnswersUnavailableForEveryMethodOfASubsystemNotHere) {
  // A default MethodHooks has no handler set, so each hooked route takes its "not available"
  // branch.
  env_.use_hooks(MethodHooks{});
  std::size_t unavailable = 0;
  for (const auto& entry : exact_method_names()) {
    // Relies on the declaration order of MethodRoute: enumerators below search_threads are skipped
    // as built in. list_stored_sessions is named as a case so that the comparison cannot skip it,
    // because it needs a hook too.
    switch (entry.route) {
      case MethodRoute::search_threads:
      case MethodRoute::list_stored_sessions:
        break;
      default:
        if (entry.route < MethodRoute::search_threads) continue;  // answered by the table itself
    }
    // The parameters carry a valid query because thread search decodes its input before it looks
    // for its hook; with "{}" that method would answer invalid_params instead.
    auto result = env_.call(std::string(entry.name), R"({"query":"abc"})");
    expect_error(result, RpcErrorCode::unavailable, std::string(entry.name) + " is not available on this server yet");
    ++unavailable;
  }
  // Guards the loop itself: if the skip condition swallowed too much, the checks above would pass
  // without testing anything. Adding a hooked method to the table changes this number.
  EXPECT_EQ(unavailable, 77u);
  // Names under a prefix are tried by hand, and the message repeats the full name that was sent,
  // not just the prefix.
  for (const char* name : {"integration.listThreads", "preview.open", "previewAutomation.click"})
    expect_error(env_.call(name, "{}"), RpcErrorCode::unavailable,
                 std::string(name) + " is not available on this server yet");
}

TEST_F(DispatchTest, HandsPrefixedAndHookedCallsToTheirHandlers) {
  std::vector<std::string> calls;
  MethodHooks hooks;
  // Makes a handler that notes its label, the method and the parameters, then answers the label.
  // The inner lambda is a coroutine, so `label` is read from the closure and not from the
  // coroutine frame; the closure lives in the hooks, which the dispatcher holds for the whole
  // call.
  auto recorder = [&calls](std::string label) {
    return [&calls, label](std::shared_ptr<AppState>, std::string method,
                           support::Json params) -> asio::awaitable<MethodResult> {
      calls.push_back(label + " " + method + " " + support::to_json_text(params));
      co_return support::Json(label);
    };
  };
  // The integration, preview and worktree hooks also take the caller's principal; the wrappers
  // drop it and pass the rest to the three-argument recorder.
  hooks.integration_call = [record = recorder("integration")](std::shared_ptr<AppState> state, CallerPrincipal,
                                                                std::string method, support::Json params) {
    return record(std::move(state), std::move(method), std::move(params));
  };
  hooks.preview_method = [record = recorder("preview")](std::shared_ptr<AppState> state, CallerPrincipal,
                                                        std::string method, support::Json params) {
    return record(std::move(state), std::move(method), std::move(params));
  };
  hooks.worktree_method = [record = recorder("worktree")](std::shared_ptr<AppState> state, CallerPrincipal,
                                                          std::string method, support::Json params) {
    return record(std::move(state), std::move(method), std::move(params));
  };
  env_.use_hooks(std::move(hooks));
  // A prefix with nothing after the dot is still routed, and refusing such a name is left to the
  // handler. "vcs.init" reaches the worktree hook although its name starts with "vcs".
  EXPECT_EQ(*env_.call("integration.", R"({"a":1})"), "integration");
  EXPECT_EQ(*env_.call("preview.", "null"), "preview");
  EXPECT_EQ(*env_.call("previewAutomation.connect", "{}"), "preview");
  EXPECT_EQ(*env_.call("vcs.init", R"({"cwd":"/x"})"), "worktree");
  // Shows that method names and parameters arrive unchanged and that each call ran exactly one
  // handler, in the order of the calls.
  EXPECT_EQ(calls, (std::vector<std::string>{R"(integration integration. {"a":1})", "preview preview. null",
                                             "preview previewAutomation.connect {}",
                                             R"(worktree vcs.init {"cwd":"/x"})"}));
}

// No hooks are replaced here, so the calls go to the handlers the test state installs by default.
// The root folder belongs to no project, hence the rejection.
TEST_F(DispatchTest, ServesTheRepositoryMethodsOfThisBuild) {
  // the git driver confines its folder first
  auto refused = env_.call("vcs.init", R"({"cwd":"/"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::rejected, "/ is not a project directory of this server", std::nullopt}));
  auto status = env_.call("vcs.refreshStatus", R"({"cwd":"/"})");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code, RpcErrorCode::rejected);
}

TEST_F(DispatchTest, AnswersTheNativeConfigWithProtocolVersionOne) {
  auto config = env_.call("server.getConfig", "null");
  ASSERT_TRUE(config);
  // One key at the top level: whatever the server tells about itself sits under "environment".
  ASSERT_EQ(config->size(), 1u);
  EXPECT_EQ((*config)["environment"]["protocolVersion"], 1);
  EXPECT_EQ((*config)["environment"]["environmentId"], "env-1");
}

TEST_F(DispatchTest, DecodesTheSearchInputBeforeTheSearch) {
  std::vector<contracts::SearchInput> seen;
  MethodHooks hooks;
  // Receives an already decoded input, so what lands in `seen` shows how the JSON was read.
  hooks.search_threads = [&seen](std::shared_ptr<AppState>, contracts::SearchInput input) -> asio::awaitable<MethodResult> {
    seen.push_back(input);
    co_return support::Json::object();
  };
  env_.use_hooks(std::move(hooks));
  // An explicit null limit counts as no limit given and arrives as nullopt, while 7 arrives as 7.
  ASSERT_TRUE(env_.call("orchestration.searchThreads", R"({"query":"abc","limit":null})"));
  ASSERT_TRUE(env_.call("orchestration.searchThreads", R"({"query":"x","limit":7})"));
  auto refused = env_.call("orchestration.searchThreads", R"({"limit":7})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, RpcErrorCode::invalid_params);
  // Three calls but two entries: the one without a query was refused before the handler was
  // reached.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (contracts::SearchInput{"abc", std::nullopt}));
  EXPECT_EQ(seen[1], (contracts::SearchInput{"x", 7}));
}

TEST_F(DispatchTest, ListsStoredSessionsWithTheirLimitAndBoundThreads) {
  std::vector<std::uint64_t> limits;
  MethodHooks hooks;
  // Stands in for the provider's listing and leaves importedThreadId null throughout, so a thread
  // id in the answer can only have been filled in by the method under test. The third session has
  // a number as its id, which must neither match a thread nor break the listing.
  hooks.list_stored_provider_sessions = [&limits](std::shared_ptr<AppState>,
                                                  std::uint64_t limit) -> asio::awaitable<MethodResult> {
    limits.push_back(limit);
    auto listing = support::parse_json(
        R"({"sessions":[{"providerSessionId":"s-bound","importedThreadId":null},
                        {"providerSessionId":"s-free","importedThreadId":null},
                        {"providerSessionId":7,"importedThreadId":null}]})");
    co_return *listing;
  };
  env_.use_hooks(std::move(hooks));
  // bind s-bound to thread t1
  auto& runtime = env_.state()->runtime;
  // The project comes first because the thread is created inside it; the saved cursor then links
  // session "s-bound" to thread "t1".
  ASSERT_TRUE(dispatch_command(runtime, server::testing::project_create("c1", "p1"), contracts::OrchestrationActorKind::Client));
  ASSERT_TRUE(dispatch_command(runtime, server::testing::thread_create("c2", "t1", "p1"), contracts::OrchestrationActorKind::Client));
  save_provider_cursor(runtime, "t1", "claudeAgent", "s-bound", std::nullopt);

  for (const char* params : {R"({"limit":-1})", R"({"limit":2.5})", R"({"limit":"10"})", "null", R"({"limit":0})",
                             R"({"limit":3})"}) {
    auto listing = env_.call("providerSessions.listStored", params);
    ASSERT_TRUE(listing) << listing.error().message;
    const auto& sessions = (*listing)["sessions"];
    EXPECT_EQ(sessions[0]["importedThreadId"], "t1");
    EXPECT_TRUE(sessions[1]["importedThreadId"].is_null());
    EXPECT_TRUE(sessions[2]["importedThreadId"].is_null());
  }
  // A negative, fractional or textual limit and null parameters all fall back to 50 rather than
  // fail. Zero is a valid limit and is passed on as 0, not replaced by the default.
  EXPECT_EQ(limits, (std::vector<std::uint64_t>{50, 50, 50, 50, 0, 3}));
}

TEST_F(DispatchTest, AnswersReactorQueriesWithoutAReactor) {
  // Without a reactor the query still succeeds and says "available": false, so a client can tell
  // this from a failed call.
  auto servers = env_.call("orchestration.listMcpServers", R"({"threadId":"t1"})");
  ASSERT_TRUE(servers);
  EXPECT_EQ(support::to_json_text(*servers), R"({"available":false,"servers":[]})");
  // The task id comes back with its spaces, untrimmed. A thread id made of spaces, in the last
  // check, counts as missing.
  auto transcript = env_.call("orchestration.getAgentTranscript", R"({"threadId":"t1","taskId":" k "})");
  ASSERT_TRUE(transcript);
  EXPECT_EQ(support::to_json_text(*transcript), R"({"available":false,"entries":[],"taskId":" k "})");
  expect_error(env_.call("orchestration.getAgentTranscript", R"({"threadId":"t1"})"), RpcErrorCode::invalid_params,
               "taskId is required");
  expect_error(env_.call("orchestration.getAgentTranscript", R"({"taskId":"k"})"), RpcErrorCode::invalid_params,
               "threadId is required");
  expect_error(env_.call("orchestration.listMcpServers", R"({"threadId":"  "})"), RpcErrorCode::invalid_params,
               "threadId is required");
}

TEST_F(DispatchTest, AsksALiveReactorThroughItsQueries) {
  // The handlers only hand the reactor on; a stand-in address is enough.
  static int stand_in = 0;
  env_.state()->provider_reactor.offer(
      std::shared_ptr<provider::ProviderReactor>(std::shared_ptr<int>(), reinterpret_cast<provider::ProviderReactor*>(&stand_in)));
  // with a reactor but no queries yet: the answers of a thread without a live session
  EXPECT_EQ(support::to_json_text(*env_.call("orchestration.listMcpServers", R"({"threadId":"t1"})")),
            R"({"available":false,"servers":[]})");

  // Adds the two queries to the hooks already in place, where use_hooks would replace the whole
  // set. The dispatcher fetches the hooks anew for each call, so the next one sees them.
  extend_method_hooks(*env_.state(), [](MethodHooks& hooks) {
    hooks.fetch_mcp_servers = [](std::shared_ptr<provider::ProviderReactor>,
                                 contracts::ThreadId thread) -> asio::awaitable<std::optional<std::vector<support::Json>>> {
      // nullopt stands for a thread without a live session and turns into "available": false, as
      // for "t2" below.
      if (thread.str() != "t1") co_return std::nullopt;
      co_return std::vector<support::Json>{support::Json{{"name", "docs"}, {"status", "connected"}}};
    };
    hooks.read_agent_transcript = [](std::shared_ptr<provider::ProviderReactor>, contracts::ThreadId,
                                     std::string task) -> asio::awaitable<std::optional<std::vector<TranscriptEntry>>> {
      // Keeps two cases apart: nullopt answers "available": false, while an empty transcript
      // answers "available": true with no entries.
      if (task == "none") co_return std::nullopt;
      if (task == "empty") co_return std::vector<TranscriptEntry>{};
      co_return std::vector<TranscriptEntry>{{"assistant", "done", "text"}};
    };
  });
  EXPECT_EQ(support::to_json_text(*env_.call("orchestration.listMcpServers", R"({"threadId":"t1"})")),
            R"({"available":true,"servers":[{"name":"docs","status":"connected"}]})");
  EXPECT_EQ(support::to_json_text(*env_.call("orchestration.listMcpServers", R"({"threadId":"t2"})")),
            R"({"available":false,"servers":[]})");
  EXPECT_EQ(support::to_json_text(*env_.call("orchestration.getAgentTranscript", R"({"threadId":"t1","taskId":"k"})")),
            R"({"available":true,"entries":[{"kind":"text","role":"assistant","text":"done"}],"taskId":"k"})");
  EXPECT_EQ(support::to_json_text(*env_.call("orchestration.getAgentTranscript", R"({"threadId":"t1","taskId":"empty"})")),
            R"({"available":true,"entries":[],"taskId":"empty"})");
  EXPECT_EQ(support::to_json_text(*env_.call("orchestration.getAgentTranscript", R"({"threadId":"t1","taskId":"none"})")),
            R"({"available":false,"entries":[],"taskId":"none"})");
}

TEST_F(DispatchTest, RefreshesProvidersAndPublishesTheirStatuses) {
  int refreshed = 0;
  MethodHooks hooks;
  hooks.refresh_provider_models = [&refreshed](std::shared_ptr<AppState>) -> asio::awaitable<void> {
    ++refreshed;
    co_return;
  };
  env_.use_hooks(std::move(hooks));
  // Subscribed before the call, so that the event published while it runs is there to be received.
  auto receiver = env_.state()->server_config_events->subscribe();
  // The dispatcher hands this method the state alone, so the instance id has no influence on the
  // refresh.
  auto answer = env_.call("server.refreshProviders", R"({"instanceId":"codex"})");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(refreshed, 1);
  ASSERT_TRUE(answer->contains("providers"));
  // try_recv does not wait: the event must already be published when the answer arrives. The
  // second try_recv below finds nothing, so one refresh sends one event.
  auto received = receiver.try_recv();
  const auto* event = std::get_if<support::Json>(&received);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["type"], "providerStatuses");
  EXPECT_EQ((*event)["payload"]["providers"], (*answer)["providers"]);
  EXPECT_TRUE(std::holds_alternative<Empty>(receiver.try_recv()));
}

TEST_F(DispatchTest, ArchivedShellSnapshotHoldsOnlyArchivedThreads) {
  auto& runtime = env_.state()->runtime;
  const auto client = contracts::OrchestrationActorKind::Client;
  ASSERT_TRUE(dispatch_command(runtime, server::testing::project_create("c1", "p1"), client));
  ASSERT_TRUE(dispatch_command(runtime, server::testing::thread_create("c2", "t1", "p1"), client));
  ASSERT_TRUE(dispatch_command(runtime, server::testing::thread_create("c3", "t2", "p1"), client));
  // Archives "t2" and leaves "t1" active, so a snapshot that ignored the archive flag would show
  // two threads.
  ASSERT_TRUE(dispatch_command(
      runtime,
      contracts::ThreadArchiveCommand{.command_id = contracts::CommandId::trusted("c4"),
                                      .thread_id = contracts::ThreadId::trusted("t2")},
      client));
  auto snapshot = env_.call("orchestration.getArchivedShellSnapshot", "{}");
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ((*snapshot)["threads"].size(), 1u);
  EXPECT_EQ((*snapshot)["threads"][0]["id"], "t2");
  // The project of the archived thread is part of the snapshot. Four accepted commands (one
  // project, two threads, one archive) bring the sequence to 4.
  EXPECT_EQ((*snapshot)["projects"].size(), 1u);
  EXPECT_EQ((*snapshot)["snapshotSequence"], 4);
}

}  // namespace
}  // namespace kavri::server::methods
