// The MCP dispatcher: its lifecycle answers, the preparation of tool calls, the shaping of the host's
// answers, and whole tool calls through the real broker to a host registered as its stream would.
#include "kavri/server/mcp/dispatch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <future>
#include <thread>

#include "kavri/core/version.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/process/timers.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::mcp {
namespace {

namespace asio = boost::asio;
using support::Json;

// Shared by the test and the coroutine it started. `done` tells a call still waiting from one that
// finished with no response, as `response` is empty in both cases.
struct McpAnswerBox {
  bool done = false;
  std::optional<Json> response;
};

// Runs the dispatcher and the real broker on one thread, with no time passing by itself. `send`
// starts a call and runs it until it ends or waits; `host` registers the other side, whose queue
// then gives the test each request, and `reply` hands back an answer. `settle` is what moves the
// coroutines on, so a step that wakes one must be followed by it.
class McpDispatchTest : public ::testing::Test {
 protected:
  // On return the box is either done or belongs to a call that still waits. The coroutine holds a
  // share of the box, so it can write to it after the caller has let go.
  std::shared_ptr<McpAnswerBox> send(Json message) {
    auto box = std::make_shared<McpAnswerBox>();
    asio::co_spawn(
        io_,
        [this, box, message = std::move(message)]() mutable -> asio::awaitable<void> {
          // The manual timers replace the broker's clock, so a limit runs out when a test advances
          // them.
          auto handling = handle_mcp_request(broker_, caller_, std::move(message), &timers_);
          box->response = co_await std::move(handling);
          box->done = true;
        },
        asio::detached);
    settle();
    return box;
  }
  // A message answered without the broker.
  std::optional<Json> answer(const std::string& text) {
    auto box = send(Json::parse(text));
    EXPECT_TRUE(box->done) << text;
    return box->response;
  }
  std::shared_ptr<McpAnswerBox> call(const std::string& tool, Json arguments) {
    // The id is fixed at 7, which the expected responses repeat.
    return send(Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                     {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}});
  }
  std::unique_ptr<automation::PreviewHostRegistration> host() {
    // The environment matches that of `caller_`, which lets the broker choose this host for its
    // calls.
    auto registered = broker_->register_host("window-1", "env-1", std::nullopt, "owner");
    EXPECT_TRUE(registered);
    settle();
    auto registration = std::move(*registered);
    // Takes the greeting off the queue, so the next item a test reads is a request.
    EXPECT_EQ(registration->items().try_recv().value()["type"], "connected");
    return registration;
  }
  // `value` goes into the result or the error according to `ok`, and the other stays empty. The
  // ids taken from the registration and the request say which pending call is answered; "owner"
  // repeats the text given at registration.
  void reply(automation::PreviewHostRegistration& host, const Json& request, bool ok, Json value) {
    std::optional<Json> result, error;
    (ok ? result : error) = std::move(value);
    broker_->answer_request(host.client_id(), host.connection_id(), request["requestId"].get<std::string>(), ok,
                            std::move(result), std::move(error), "owner");
    settle();
  }
  void settle() {
    // A context that ran out of work counts as stopped, and `poll` would then do nothing until it
    // is restarted. The loop goes on until a pass runs no handler, because one handler may queue
    // others.
    io_.restart();
    while (io_.poll() > 0) io_.restart();
  }

  // Members are destroyed in reverse order: `io_` goes first, so handlers still held by it are
  // released while the broker and the timers exist.
  support::process::ManualTimers timers_;
  std::shared_ptr<automation::AutomationBroker> broker_ = automation::new_automation_broker();
  // These values come back in requests and errors, "thread-1" as `threadId` and "session-1" as
  // `providerSessionId`.
  McpCredential caller_{"env-1", "thread-1", "session-1", "claudeAgent"};
  asio::io_context io_;
};

TEST_F(McpDispatchTest, LifecycleAndListingAnswers) {
  struct Case {
    const char* message;
    std::optional<std::string> response;
  };
  // Built from the version constant, so a new version does not break the expectation.
  const std::string server_info = R"({"name":"KavriCode","version":")" + std::string(core::kVersion) + R"("})";
  // The responses are compared as text, which also fixes the key order. The client's "2024-11-05"
  // is answered with "2025-06-18". The id is given back whether it is a number, text, null or an
  // array; a null id is answered, a missing one is not. Method and tool names must match exactly,
  // so "Ping" and "preview_status " with its trailing blank are unknown.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{"roots":{}}}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-06-18","serverInfo":)" +
           server_info + "}}"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"id":"p","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})", R"({"id":2,"jsonrpc":"2.0","result":{"prompts":[]}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"resources/list","params":{"cursor":"x"}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"resources":[]}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"x/y"})",
       R"({"error":{"code":-32601,"message":"Method not found: x/y"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":5,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"Preview_status"}})",
       R"({"error":{"code":-32602,"message":"Unknown tool: Preview_status"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"preview_status "}})",
       R"({"error":{"code":-32602,"message":"Unknown tool: preview_status "},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":[1],"method":"tools/call","params":{"arguments":{}}})",
       R"({"error":{"code":-32602,"message":"Unknown tool: "},"id":[1],"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":[1,2]})",
       R"({"error":{"code":-32602,"message":"Unknown tool: "},"id":8,"jsonrpc":"2.0"})"},
      // nothing to answer: notifications, known or not, and messages that are not requests
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"x/y"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"preview_status"}})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":9,"method":12})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":9})", std::nullopt},
      {R"([{"jsonrpc":"2.0","id":9,"method":"ping"}])", std::nullopt},
      {R"("ping")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto response = answer(c.message);
    if (!c.response) {
      EXPECT_EQ(response, std::nullopt) << c.message;
      continue;
    }
    ASSERT_TRUE(response) << c.message;
    EXPECT_EQ(support::to_json_text(*response), *c.response) << c.message;
  }
  // None of the messages, the rejected tool calls included, left a request with the broker.
  EXPECT_EQ(broker_->pending_count(), 0u);
}

TEST_F(McpDispatchTest, ToolsListGivesTheCatalogue) {
  const auto response = answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  ASSERT_TRUE(response);
  // A reference into `response`, which has to stay alive while `tools` is used.
  const Json& tools = (*response)["result"]["tools"];
  ASSERT_EQ(tools.size(), 12u);
  EXPECT_EQ(tools.front()["name"], "preview_status");
  EXPECT_EQ(tools.back()["name"], "preview_wait_for");
  EXPECT_EQ((*response)["result"].size(), 1u);  // no paging
}

TEST(PrepareToolCall, ArgumentsTabAndTimeout) {
  struct Case {
    const char* name;
    const char* tool;
    const char* arguments;  // null: no arguments member
    const char* input;
    std::optional<std::string> tab;
    std::optional<std::uint64_t> timeout;
  };
  // The expected input is what goes to the broker, without `tabId`; tab and timeout stand apart.
  // For `open` null with `show` false, null counts as true and `show` is not read, so both become
  // true. A timeout that is a fraction, negative or text gives no limit, yet stays in the input as
  // sent; zero is a limit of its own, not a missing one.
  const Case cases[] = {
      {"open without arguments", "preview_open", nullptr, R"({"open":true,"reuseExistingTab":true,"show":true})", {}, {}},
      {"show false", "preview_open", R"({"show":false})", R"({"open":false,"reuseExistingTab":true,"show":false})", {}, {}},
      {"open null wins over show", "preview_open", R"({"open":null,"show":false})",
       R"({"open":true,"reuseExistingTab":true,"show":true})", {}, {}},
      {"open false wins over show", "preview_open", R"({"open":false,"show":true,"url":"x"})",
       R"({"open":false,"reuseExistingTab":true,"show":false,"url":"x"})", {}, {}},
      {"reuse not a flag", "preview_open", R"({"reuseExistingTab":"no"})", R"({"open":true,"reuseExistingTab":true,"show":true})", {}, {}},
      {"reuse false kept", "preview_open", R"({"reuseExistingTab":false,"tabId":"tab_1"})",
       R"({"open":true,"reuseExistingTab":false,"show":true})", "tab_1", {}},
      {"blank tab", "preview_status", R"({"tabId":"  "})", "{}", {}, {}},
      {"tab kept untrimmed", "preview_status", R"({"tabId":" tab_3"})", "{}", " tab_3", {}},
      {"tab not text", "preview_status", R"({"tabId":3})", "{}", {}, {}},
      {"arguments not an object", "preview_status", "[1]", "{}", {}, {}},
      {"click timeout", "preview_click", R"({"locator":"text=Go","timeoutMs":2500})", R"({"locator":"text=Go","timeoutMs":2500})", {}, 2500},
      {"fraction", "preview_click", R"({"timeoutMs":2500.5})", R"({"timeoutMs":2500.5})", {}, {}},
      {"negative", "preview_click", R"({"timeoutMs":-1})", R"({"timeoutMs":-1})", {}, {}},
      {"text", "preview_click", R"({"timeoutMs":"2500"})", R"({"timeoutMs":"2500"})", {}, {}},
      {"zero", "preview_wait_for", R"({"timeoutMs":0})", R"({"timeoutMs":0})", {}, 0},
      {"above the catalogue's maximum", "preview_navigate", R"({"timeoutMs":90000})", R"({"timeoutMs":90000})", {}, 90000},
      {"largest integer", "preview_type", R"({"timeoutMs":18446744073709551615})",
       R"({"timeoutMs":18446744073709551615})", {}, 18446744073709551615ULL},
      {"press keeps it but has none", "preview_press", R"({"key":"Enter","timeoutMs":2500})",
       R"({"key":"Enter","timeoutMs":2500})", {}, {}},
  };
  for (const Case& c : cases) {
    std::optional<Json> arguments;
    // Kept in an optional outside the call, so the pointer passed on stays valid; a null pointer
    // stands for a missing member.
    if (c.arguments) arguments = Json::parse(c.arguments);
    auto call = prepare_tool_call(c.tool, arguments ? &*arguments : nullptr);
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(support::to_json_text(call->input), c.input) << c.name;
    EXPECT_EQ(call->tab_id, c.tab) << c.name;
    EXPECT_EQ(call->timeout_ms, c.timeout) << c.name;
  }
  EXPECT_EQ(prepare_tool_call("preview_set_appearance", nullptr)->operation, "setColorScheme");
  // A name outside the mapping gives no call at all, not one with an empty operation.
  EXPECT_FALSE(prepare_tool_call("preview_recordingStart", nullptr));
}

TEST(ShapeToolResult, HostValuesAndErrors) {
  struct Case {
    const char* name;
    const char* tool;
    bool ok;
    const char* value;
    const char* result;
  };
  // A successful object appears twice, as text and as structured content; the strings, numbers,
  // arrays and null of evaluate appear as text alone. The snapshot differs in carrying structured
  // content even for null. A failure keeps the whole host value under `error`, and its message
  // becomes the text when it is a string: a message of 3 gives the general text.
  const Case cases[] = {
      {"click drops the host's value", "preview_click", true, R"({"clicked":true})",
       R"({"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}})"},
      {"wait drops a string", "preview_wait_for", true, R"("matched")",
       R"({"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}})"},
      {"evaluate string unquoted", "preview_evaluate", true, R"("hi")", R"({"content":[{"text":"hi","type":"text"}],"isError":false})"},
      {"evaluate number", "preview_evaluate", true, "42", R"({"content":[{"text":"42","type":"text"}],"isError":false})"},
      {"evaluate null", "preview_evaluate", true, "null", R"({"content":[{"text":"null","type":"text"}],"isError":false})"},
      {"evaluate array", "preview_evaluate", true, "[1,2]", R"({"content":[{"text":"[1,2]","type":"text"}],"isError":false})"},
      {"status object", "preview_status", true, R"({"url":"http://localhost:5173/","title":"App"})",
       R"({"content":[{"text":"{\"title\":\"App\",\"url\":\"http://localhost:5173/\"}","type":"text"}],"isError":false,"structuredContent":{"title":"App","url":"http://localhost:5173/"}})"},
      {"snapshot without its screenshot", "preview_snapshot", true, R"({"screenshot":"data:image/png;base64,AAAA","url":"u"})",
       R"({"content":[{"text":"{\"url\":\"u\"}","type":"text"}],"isError":false,"structuredContent":{"url":"u"}})"},
      {"snapshot not an object", "preview_snapshot", true, "null",
       R"({"content":[{"text":"null","type":"text"}],"isError":false,"structuredContent":null})"},
      {"error with a message", "preview_click", false, R"({"_tag":"PreviewAutomationTimeoutError","message":"late"})",
       R"({"content":[{"text":"late","type":"text"}],"isError":true,"structuredContent":{"error":{"_tag":"PreviewAutomationTimeoutError","message":"late"}}})"},
      {"error without a text message", "preview_status", false, R"({"message":3})",
       R"({"content":[{"text":"Preview operation failed.","type":"text"}],"isError":true,"structuredContent":{"error":{"message":3}}})"},
      {"error not an object", "preview_status", false, R"("gone")",
       R"({"content":[{"text":"Preview operation failed.","type":"text"}],"isError":true,"structuredContent":{"error":"gone"}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(support::to_json_text(shape_tool_result(c.tool, c.ok, Json::parse(c.value))), c.result) << c.name;
}

TEST_F(McpDispatchTest, ToolCallsGoToTheHostAndComeBackAsToolResults) {
  auto window = host();
  auto clicked = call("preview_click", Json{{"locator", "text=Go"}, {"tabId", "tab_1"}, {"timeoutMs", 2500}});
  auto item = window->items().try_recv();
  ASSERT_TRUE(item);
  const Json request = (*item)["request"];
  EXPECT_EQ(request["operation"], "click");
  // The request carries the 2500 as its limit, and the input keeps the agent's own member as well.
  // The tab, by contrast, has moved out of the input.
  EXPECT_EQ(request["timeoutMs"], 2500);
  EXPECT_EQ(request["tabId"], "tab_1");
  EXPECT_EQ(request["threadId"], "thread-1");
  EXPECT_EQ(request["input"], (Json{{"locator", "text=Go"}, {"timeoutMs", 2500}}));
  EXPECT_FALSE(clicked->done);
  // The host's `clicked` must not reach the agent, whose result below is an empty object.
  reply(*window, request, true, Json{{"clicked", true}});
  ASSERT_TRUE(clicked->done);
  EXPECT_EQ(support::to_json_text(*clicked->response),
            R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}}})");

  // A press keeps its timeoutMs in the input, but the broker's default limit applies.
  auto pressed = call("preview_press", Json{{"key", "Enter"}, {"timeoutMs", 2500}});
  // Copied by value, because the received item is a temporary that ends with this statement.
  const Json press = window->items().try_recv().value()["request"];
  EXPECT_EQ(press["timeoutMs"], 15000);
  EXPECT_EQ(press["input"]["timeoutMs"], 2500);
  EXPECT_EQ(press["tabId"], "tab_1");  // the session's tab, remembered from the click
  // The wait ends after the limit plus the grace period, while the error text names the 15000 ms
  // limit alone.
  timers_.advance(std::chrono::milliseconds(15000 + automation::kHostAnswerGraceMs));
  settle();
  ASSERT_TRUE(pressed->done);
  const Json& timed_out = (*pressed->response)["result"];
  EXPECT_EQ(timed_out["isError"], true);
  EXPECT_EQ(timed_out["content"][0]["text"], "The preview host did not answer within 15000ms.");
  EXPECT_EQ(timed_out["structuredContent"]["error"]["_tag"], "PreviewAutomationTimeoutError");
  EXPECT_EQ(timed_out["structuredContent"]["error"]["providerSessionId"], "session-1");

  auto evaluated = call("preview_evaluate", Json{{"expression", "document.title"}});
  // The string arrives as the tool's text without quotes; being no object, it brings no structured
  // content.
  reply(*window, window->items().try_recv().value()["request"], true, "hi");
  EXPECT_EQ(support::to_json_text((*evaluated->response)["result"]), R"({"content":[{"text":"hi","type":"text"}],"isError":false})");
  // The two answered calls and the one that timed out have left the broker's pending list.
  EXPECT_EQ(broker_->pending_count(), 0u);
}

TEST_F(McpDispatchTest, WithoutAHostTheCallFailsAsAToolResult) {
  // No host is registered here, so the broker fails the call without a wait and no timer has to be
  // advanced.
  auto asked = call("preview_status", Json::object());
  ASSERT_TRUE(asked->done);
  const Json& result = (*asked->response)["result"];
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(result["content"][0]["text"], "No connected interface can run browser preview operations for this environment.");
  const Json& error = result["structuredContent"]["error"];
  EXPECT_EQ(error["_tag"], "PreviewAutomationNoAvailableHostError");
  EXPECT_EQ(error["threadId"], "thread-1");
  EXPECT_EQ(error["environmentId"], "env-1");
  EXPECT_FALSE((*asked->response).contains("error"));  // a tool result, not a JSON-RPC error
}

// The interface window's side on a strand of its own: every request is answered as soon as it arrives.
asio::awaitable<void> answer_at_once(std::shared_ptr<automation::AutomationBroker> broker,
                                     std::unique_ptr<automation::PreviewHostRegistration> host) {
  // Runs until the queue gives no item, which ends the coroutine and with it the registration it
  // owns.
  for (;;) {
    auto receiving = host->items().recv();
    std::optional<Json> item = co_await std::move(receiving);
    if (!item) co_return;
    // Items such as the "connected" greeting have no request to answer.
    if ((*item)["type"] != "request") continue;
    broker->answer_request(host->client_id(), host->connection_id(), (*item)["request"]["requestId"].get<std::string>(),
                           true, Json{{"clicked", true}}, std::nullopt, "owner");
  }
}

// A host on another thread may answer while a call is still setting up its wait; the call must take the
// answer, whichever way that race goes (it used to end the process).
TEST(McpToolCallsAcrossThreads, AHostAnsweringAtOnceFromAnotherThread) {
  asio::io_context io;
  // Keeps `run` from returning in the threads while no call is queued.
  auto work = asio::make_work_guard(io);
  auto broker = automation::new_automation_broker();
  auto host = broker->register_host("window-1", "env-1", std::nullopt, "owner");
  // Checked before a thread starts, as leaving the test with unjoined threads would end the
  // process.
  ASSERT_TRUE(host);
  asio::co_spawn(asio::make_strand(io), answer_at_once(broker, std::move(*host)), asio::detached);
  std::vector<std::thread> threads;
  // With three threads the strand of the host and that of a call can run at the same time, which
  // the race needs.
  for (int i = 0; i < 3; ++i) threads.emplace_back([&io] { io.run(); });
  const McpCredential caller{"env-1", "thread-1", "session-1", "claudeAgent"};
  int answered = 0;
  for (int i = 0; i < 3000; ++i) {
    std::promise<std::optional<Json>> promise;
    auto response = promise.get_future();
    asio::co_spawn(
        asio::make_strand(io),
        [&]() -> asio::awaitable<void> {
          Json message{{"id", i}, {"method", "tools/call"}, {"params", {{"name", "preview_click"}}}};
          // No timers are passed, so the broker runs on its own clock.
          auto handling = handle_mcp_request(broker, caller, std::move(message));
          promise.set_value(co_await std::move(handling));
        },
        asio::detached);
    // Blocks the test's thread until the response is there, so calls are made one after another
    // and each races with the host alone.
    const auto got = response.get();
    if (!got || (*got)["result"]["isError"] != false) {
      ADD_FAILURE() << "call " << i << ": " << (got ? got->dump() : "no answer");
      // Leaves the loop but not the test, so the threads below are still stopped and joined.
      break;
    }
    ++answered;
  }
  EXPECT_EQ(answered, 3000);
  work.reset();
  // Makes `run` return in the threads even if work is left, so the joins below do not depend on
  // the host's coroutine, which may still be waiting for a request.
  io.stop();
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace kavri::server::mcp
