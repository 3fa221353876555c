/*
 * Drives the client handle against a scripted child: a test pushes lines as the child's output,
 * reads back what was written to its input, and compares results and error texts. One io_context
 * carries the reader tasks and the calls under test, and it is run through one helper with a time
 * limit. The classification tests need no child and feed single lines straight to the parser.
 * Request ids in scripted answers are written out by hand, so they must match the order in which a
 * test sends its requests.
 */
#include "kavri/codex/client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::codex {
namespace {

namespace asio = boost::asio;
using support::Json;
using testing::ScriptedChild;

// Blocks the test until the operation is done, with five real seconds as the limit. Lines pushed
// beforehand wait until a call like this lets the reader tasks proceed.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> op) {
  return kavri::codex::testing::run_until_done(io, std::move(op), std::chrono::seconds(5));
}

// Dereferences the parse result unchecked, so it is only for text known to be valid JSON.
Json parse(std::string_view text) { return *support::parse_json(text); }

TEST(CodexStdoutLine, ClassifiesEachForm) {
  struct Case {
    std::string line;
    std::string expect;  // kind and detail
  };
  // A string method decides first: with an id, even a null one, the line is a request, without one
  // a notification. Otherwise a non-negative integer id makes it a reply, so a method of 5 with id
  // 7 still reads as reply 7. An error of null counts as absent, and a reply with neither member
  // yields null.
  const std::vector<Case> cases = {
      {R"({"id":7,"result":{"ok":true}})", R"(reply 7 {"ok":true})"},
      {R"({"id":7,"error":{"code":-32600}})", "reply 7 error unknown error"},
      {R"({"id":7,"error":"thread not found"})", "reply 7 error unknown error"},
      {R"({"id":7,"error":{"message":"thread not found"}})", "reply 7 error thread not found"},
      {R"({"id":7,"error":null,"result":5})", "reply 7 5"},
      {R"({"id":7})", "reply 7 null"},
      {R"({"id":"7","result":1})", "ignored"},
      {R"({"id":-7,"result":1})", "ignored"},
      {R"({"id":7.5,"result":1})", "ignored"},
      {R"({"id":null,"result":1})", "ignored"},
      {R"({"result":1})", "ignored"},
      {R"([1,2])", "ignored"},
      {R"({"id":3,"method":"item/commandExecution/requestApproval","params":{"x":1}})",
       R"(request item/commandExecution/requestApproval 3 {"x":1})"},
      {R"({"id":"abc","method":"item/commandExecution/requestApproval"})",
       R"(request item/commandExecution/requestApproval "abc" null)"},
      {R"({"id":null,"method":"m"})", "request m null null"},
      {R"({"method":"item/commandExecution/outputDelta"})", "notification item/commandExecution/outputDelta null"},
      {R"({"method":5,"id":7,"result":1})", "reply 7 1"},
      {"hello", "not json"},
      {"", "not json"},
  };
  for (const Case& c : cases) {
    StdoutLine got = classify_codex_stdout_line(c.line);
    std::string text;
    // Flattens the variant into one string for comparison. Ids of requests are dumped as JSON, so
    // the string "abc" keeps its quotes and differs from a number. Reply index 0 is the result and
    // index 1 the error message.
    if (std::holds_alternative<NotJsonLine>(got)) text = "not json";
    else if (std::holds_alternative<IgnoredLine>(got)) text = "ignored";
    else if (auto* n = std::get_if<ServerNotification>(&got)) text = "notification " + n->method + " " + n->params.dump();
    else if (auto* r = std::get_if<ServerRequest>(&got))
      text = "request " + r->method + " " + r->id.dump() + " " + r->params.dump();
    else if (auto* a = std::get_if<ReplyLine>(&got))
      text = "reply " + std::to_string(a->id) + " " +
             (a->reply.index() == 0 ? std::get<0>(a->reply).dump() : "error " + std::get<1>(a->reply));
    EXPECT_EQ(text, c.expect) << c.line;
  }
}

// An array is valid JSON, so it is dropped without a log line; only the text that fails to parse
// is reported.
TEST(CodexStdoutLine, LogsLinesThatAreNotJsonAtDebug) {
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  asio::io_context io;
  ScriptedChild child(io.get_executor());
  CodexClient client = start_codex_client(io.get_executor(), child.streams());
  CodexEventReceiver events = take_codex_events(client);
  child.out.push("hello");
  child.out.push("[1,2]");
  child.out.end();
  child.err.end();
  // An empty receive means both readers have let go of the channel, so both pushed lines have been
  // classified before the log is checked.
  auto first = run(io, events.recv());
  EXPECT_FALSE(first.has_value());
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"DEBUG kavri_codex: codex: non-json stdout line: hello"});
}

// Member order matters: the child needs the context's executor and the client needs the child's
// streams. Destruction runs the other way, so the context outlives both.
class CodexClientTest : public ::testing::Test {
 protected:
  asio::io_context io_;
  ScriptedChild child_{io_.get_executor()};
  CodexClient client_ = start_codex_client(io_.get_executor(), child_.streams());
};

TEST_F(CodexClientTest, WritesRequestsNotificationsAndResponsesAsOrderedLines) {
  // Answers only lines that have both an id and a method. Notifications lack the id and responses
  // lack the method, so neither gets an answer.
  child_.input->on_line = [this](const std::string& line) {
    Json request = parse(line);
    if (request.contains("id") && request.contains("method"))
      child_.out.push(R"({"id":)" + request["id"].dump() + R"(,"result":{"echo":)" + request["method"].dump() + "}}");
  };
  // Each send is awaited before the next begins, which makes the order of written lines
  // predictable.
  auto result = run(io_, [](CodexClient& c) -> asio::awaitable<CodexResult<Json>> {
    Json params = Json::object();
    params["clientInfo"] = parse(R"({"version":"1","name":"n"})");
    params["capabilities"] = parse(R"({"experimentalApi":true})");
    auto a = send_codex_request(c, "initialize", std::move(params));
    auto first = co_await std::move(a);
    auto b = send_codex_notification(c, "initialized", Json(nullptr));
    (void)co_await std::move(b);
    auto d = send_codex_request(c, "a", Json(nullptr));
    (void)co_await std::move(d);
    auto e = send_codex_request(c, "b", Json::object());
    (void)co_await std::move(e);
    auto f = send_codex_response(c, Json("abc"), parse(R"({"decision":"accept"})"));
    (void)co_await std::move(f);
    auto g = send_codex_response(c, Json(0), Json(nullptr));
    (void)co_await std::move(g);
    co_return first;
  }(client_));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->dump(), R"({"echo":"initialize"})");
  // Keys come out in byte order whatever the insertion order, so "capabilities" precedes
  // "clientInfo" and "name" precedes "version". Null params are left out of a notification but
  // written as null in a request. Only requests use up the counter, giving 1, 2 and 3, while
  // responses repeat the id they were given, including 0.
  EXPECT_EQ(child_.input->snapshot(),
            (std::vector<std::string>{
                R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"experimentalApi":true},"clientInfo":{"name":"n","version":"1"}}})",
                R"({"jsonrpc":"2.0","method":"initialized"})",
                R"({"id":2,"jsonrpc":"2.0","method":"a","params":null})",
                R"({"id":3,"jsonrpc":"2.0","method":"b","params":{}})",
                R"({"id":"abc","jsonrpc":"2.0","result":{"decision":"accept"}})",
                R"({"id":0,"jsonrpc":"2.0","result":null})",
            }));
  EXPECT_EQ(client_.pending_replies->size(), 0u);
}

TEST_F(CodexClientTest, ErrorAnswersAndIgnoredIdsGiveTheirTexts) {
  // The 45-second limit has to elapse within the helper's five seconds, so time is sped up; the
  // error text still reports the unscaled 45.
  ScopedTimeScale fast(1000);
  // The next three requests therefore get ids 7, 8 and 9, which the scripted answers below rely
  // on.
  client_.next_request_id->store(7);
  client_.request_timeout = std::chrono::seconds(45);
  child_.input->on_line = [this](const std::string& line) {
    Json request = parse(line);
    if (request["method"] == "thread/start") {
      child_.out.push(R"({"id":"7","result":1})");  // a string id answers nothing
      child_.out.push(R"({"id":7,"error":{"code":-32600}})");
      child_.out.push(R"({"id":7,"result":2})");  // a second answer finds no entry
    }
  };
  auto failed = run(io_, send_codex_request(client_, "thread/start", Json::object()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(codex_error_display(failed.error()), "codex request thread/start failed: unknown error");

  // Nobody answers: the limit of this client, in whole seconds.
  auto timed_out = run(io_, send_codex_request(client_, "model/list", Json::object()));
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(codex_error_display(timed_out.error()), "codex request model/list timed out after 45s");
  // The timed-out request took its entry out of the table, so nothing lingers under id 8.
  EXPECT_EQ(client_.pending_replies->size(), 0u);

  // Its late answer disturbs nothing; the handle keeps working.
  child_.out.push(R"({"id":8,"result":"late"})");
  // The late answer to 8 is already queued ahead of this one, so the reader meets it first, finds
  // no entry and goes on to 9.
  child_.input->on_line = [this](const std::string&) { child_.out.push(R"({"id":9,"result":"on time"})"); };
  auto next = run(io_, send_codex_request(client_, "x", Json(nullptr)));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, Json("on time"));
}

// The limit is left untouched and no answer is scripted, so the default of 120 seconds applies; at
// this scale it passes in about 12 milliseconds.
TEST_F(CodexClientTest, DefaultLimitIsTwoMinutes) {
  ScopedTimeScale fast(10000);
  auto timed_out = run(io_, send_codex_request(client_, "initialize", Json::object()));
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(codex_error_display(timed_out.error()), "codex request initialize timed out after 120s");
}

TEST_F(CodexClientTest, WaitingRequestsFailAtOnceWhenTheOutputEnds) {
  // Ending the output in reaction to the written line means the request is already registered when
  // the table closes.
  child_.input->on_line = [this](const std::string&) { child_.out.end(); };
  const auto started = std::chrono::steady_clock::now();
  auto failed = run(io_, send_codex_request(client_, "initialize", Json::object()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(codex_error_display(failed.error()), "codex exited before answering initialize");
  // Far below the 120-second default, so the failure came from the closed table and not from the
  // time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Later requests are not left waiting either.
  child_.input->on_line = nullptr;
  // The child's input is still open here. The error comes from the closed reply table, which hands
  // back a slot that is already closed.
  auto later = run(io_, send_codex_request(client_, "turn/start", Json::object()));
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(codex_error_display(later.error()), "codex exited before answering turn/start");
  EXPECT_EQ(client_.pending_replies->size(), 0u);
}

TEST_F(CodexClientTest, WriteFailuresAndShutDown) {
  child_.input->fail_with = "Broken pipe";
  auto broken = run(io_, send_codex_request(client_, "a", Json(nullptr)));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(codex_error_display(broken.error()), "io: Broken pipe");
  // A failed write must also remove the entry registered before it, or the table would grow with
  // requests nobody can answer.
  EXPECT_EQ(client_.pending_replies->size(), 0u);
  child_.input->fail_with.reset();

  run(io_, shutdown_codex_client(client_));
  EXPECT_TRUE(child_.input->closed);
  // The scripted process had not exited by itself, so shut-down had to end it, and did so once.
  EXPECT_EQ(child_.process.state()->terminations, 1);

  // Shut-down empties the pipe slot, so the error is now the closed input and no longer the
  // system's text.
  auto closed = run(io_, send_codex_request(client_, "a", Json(nullptr)));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(codex_error_display(closed.error()), "codex stdin is closed");
  EXPECT_EQ(client_.pending_replies->size(), 0u);
  auto note = run(io_, send_codex_notification(client_, "initialized", Json(nullptr)));
  EXPECT_EQ(codex_error_display(note.error()), "codex stdin is closed");
  // A second shut-down of an exited child completes.
  run(io_, shutdown_codex_client(client_));
}

TEST_F(CodexClientTest, MessagesArriveInOrderAndTheChannelEndsAfterBothStreams) {
  CodexEventReceiver events = take_codex_events(client_);
  child_.out.push(R"({"method":"turn/started","params":{"turn":{"id":"t"}}})");
  child_.out.push(R"({"id":"r1","method":"item/tool/requestUserInput","params":{}})");
  // An empty error line is still a message and must not be skipped.
  child_.err.push("");
  child_.err.push("warning: x");
  child_.out.end();
  // Each stream keeps its order; the two streams interleave as they come.
  std::vector<CodexMessage> out, err;
  // Two messages from each stream make four. Sorting them by stream keeps the check independent of
  // how the two readers interleave.
  for (int i = 0; i < 4; ++i) {
    CodexMessage m = *run(io_, events.recv());
    (std::holds_alternative<StderrLine>(m) ? err : out).push_back(std::move(m));
  }
  EXPECT_EQ(out, (std::vector<CodexMessage>{
                     ServerNotification{"turn/started", parse(R"({"turn":{"id":"t"}})")},
                     ServerRequest{"item/tool/requestUserInput", Json("r1"), Json::object()}}));
  EXPECT_EQ(err, (std::vector<CodexMessage>{StderrLine{""}, StderrLine{"warning: x"}}));
  // The output reader has gone but the error reader still holds its sender, so the queue is empty
  // without being finished.
  EXPECT_FALSE(events.try_recv().has_value());
  EXPECT_FALSE(events.finished());  // standard error is still open
  child_.err.end();
  EXPECT_FALSE(run(io_, events.recv()).has_value());
  EXPECT_TRUE(events.finished());
}

TEST(CodexClientDeath, EventsAreTakenOnce) {
  asio::io_context io;
  ScriptedChild child(io.get_executor());
  CodexClient client = start_codex_client(io.get_executor(), child.streams());
  CodexEventReceiver events = take_codex_events(client);
  // The statement runs in a separate process, so the abort does not end the test run; the text is
  // matched against that process's error output.
  EXPECT_DEATH(take_codex_events(client), "events taken once");
}

}  // namespace
}  // namespace kavri::codex

namespace kavri::codex {
namespace {

// Lines the real app-server printed for a handshake, a thread start and one streamed turn.
TEST(CodexStdoutLine, ARecordedRealTurnReadsAsRepliesAndNotifications) {
  std::ifstream in(std::string(KAVRI_FIXTURES_DIR) + "/codex/app_server_turn.jsonl");
  // Stops here if the recording cannot be opened; otherwise the loop would read no lines.
  ASSERT_TRUE(in) << "fixtures/codex/app_server_turn.jsonl";
  std::vector<std::uint64_t> reply_ids;
  std::vector<std::string> methods, deltas;
  for (std::string line; std::getline(in, line);) {
    StdoutLine got = classify_codex_stdout_line(line);
    if (auto* reply = std::get_if<ReplyLine>(&got)) {
      reply_ids.push_back(reply->id);
      // Index 0 holds a result, so a recorded error answer fails here.
      EXPECT_EQ(reply->reply.index(), 0u) << line;
    } else if (auto* note = std::get_if<ServerNotification>(&got)) {
      methods.push_back(note->method);
      if (note->method == "item/agentMessage/delta") deltas.push_back(note->params["delta"].get<std::string>());
    } else {
      // Requests from the server, ignored lines and text that is not JSON all land here; the
      // recording may contain none of them.
      ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(reply_ids, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hel", "lo"}));
  // Must stop the test when empty, because back() on an empty vector is undefined.
  ASSERT_FALSE(methods.empty());
  EXPECT_EQ(methods.back(), "turn/completed");
}

}  // namespace
}  // namespace kavri::codex
