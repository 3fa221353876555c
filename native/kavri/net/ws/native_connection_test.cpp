/*
 * Runs a whole native connection over a fake socket on an io_context that moves only when the test
 * drives it, then exercises the call table on its own. The fixture wraps the server's method
 * table: a few unary names are answered by the fixture, other unary names go to the real table,
 * and one streaming method forwards whatever the test puts into a named feed. Frames go in through
 * the fake socket, and answers are read as the part of its written list past a moving mark. A
 * connection test has to call start() first and send a stream call before it can use that stream's
 * feed.
 */
#include "kavri/net/ws/native_connection.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kavri/net/testing/fake_ws.hpp"
#include "kavri/net/testing/native_harness.hpp"
#include "kavri/net/ws/native_context.hpp"
#include "kavri/server/integration/models_test_support.hpp"
#include "kavri/support/async/notifier.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/async/wait_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
using server::RpcError;
using server::RpcErrorCode;
using support::async::TaskHandle;
using support::Json;
using Frames = std::vector<std::string>;

// Both names are in kStreamMethods, so is_native_stream_method accepts them; the fixture's
// producer serves the first and returns nothing for the second.
constexpr const char* kFeedMethod = "subscribeServerLifecycle";       // streams from a test feed
constexpr const char* kNoProducerMethod = "subscribeTerminalEvents";  // a stream name without a producer

class NativeConnectionTest : public ::testing::Test {
 protected:
  ~NativeConnectionTest() override {
    // The connection's completion handler writes to this fixture, so a connection still running is
    // closed and driven to its end while the fields are alive. A test that already saw the end, or
    // never called start(), skips this.
    if (ws_ && !ended_) {
      ws_->client_closes();
      testing::run_until(io_, [&] { return ended_; });
    }
  }

  void start(server::auth::AuthPrincipal access = server::auth::OwnerPrincipal{}) {
    ws_ = std::make_shared<testing::FakeWs>(io_);
    // The table is built from a copy of the principal before `access` is moved into the connection
    // below; the other way round the methods would see a moved-from principal.
    auto table = methods(std::make_shared<const server::auth::AuthPrincipal>(access));
    asio::co_spawn(io_, run_native_connection_with(ws_, env_.state(), std::move(access), std::move(table)),
                   [this](std::exception_ptr e) {
                     ended_ = true;
                     // Null after a normal end, so tests check it to show that no exception
                     // escaped the connection.
                     failure_ = e;
                   });
    testing::settle(io_);
  }

  // What the server wrote since the last call.
  Frames sent(const std::string& text) {
    ws_->client_sends_text(text);
    return fresh();
  }
  // What the server wrote for a call that answers from the blocking pool (file work), once it has.
  Frames answered(const std::string& text) {
    ws_->client_sends_text(text);
    // Any frame past `seen_` ends this wait, so earlier output must have been fetched already or
    // it would be taken for the answer. On a timeout the expectation fails, but what was written
    // is still returned.
    EXPECT_TRUE(testing::run_until(io_, [&] { return ws_->written().size() > seen_; }));
    return fresh();
  }
  Frames fresh() {
    testing::settle(io_);
    const auto& all = ws_->written();
    // With `seen_` at 2 and three frames written, this copies the third alone and moves the mark
    // to 3. Tests that read `written()` directly leave the mark where it was.
    Frames out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

  // The feed name travels in `params`, where the fixture's producer reads it as the key into
  // `feeds_`; the id and the feed name are independent, so an id can be used again with a new
  // feed.
  static std::string stream_call(std::uint64_t id, const std::string& feed, const char* method = kFeedMethod) {
    return R"({"t":"call","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":{"feed":")" +
           feed + R"("}})";
  }
  // Besides being a plain unary call, this shows whether an id is taken: it gets probe_result(id)
  // when free and in_use(id) while a stream holds it.
  static std::string probe(std::uint64_t id) {
    return R"({"t":"call","id":)" + std::to_string(id) + R"(,"method":"server.probe","params":null})";
  }
  static std::string cancel(std::uint64_t id) { return R"({"t":"cancel","id":)" + std::to_string(id) + "}"; }
  static std::string probe_result(std::uint64_t id) {
    return R"({"t":"result","id":)" + std::to_string(id) + R"(,"value":{"ok":true}})";
  }
  static std::string done(std::uint64_t id) { return R"({"t":"done","id":)" + std::to_string(id) + "}"; }
  static std::string in_use(std::uint64_t id) {
    return R"({"t":"error","id":)" + std::to_string(id) +
           R"(,"error":{"code":"conflict","message":"request id in use"}})";
  }

  void feed(const std::string& name, StreamItem item) {
    // The entry exists once the producer has been started, so a feed for a refused or unsent
    // stream call fails here. The assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(feeds_.contains(name)) << name;
    feeds_[name].try_send(std::move(item));
  }
  // Erasing the entry drops the feed's one sender. The producer's recv() then yields nothing, its
  // loop ends and releases the item sender, and the stream task answers with a done frame.
  void end_feed(const std::string& name) { feeds_.erase(name); }

  void release_slow() {
    // The flag is set before the notify because the woken call tests it again and would otherwise
    // go back to waiting. It is not cleared, so later test.slow calls in the same test return at
    // once.
    slow_released_ = true;
    slow_gate_.notify();
  }

  testing::NativeTestState env_;
  asio::io_context io_;
  std::shared_ptr<testing::FakeWs> ws_;
  bool ended_ = false;
  std::exception_ptr failure_;
  // Index of the first written frame that fresh() has not returned yet.
  std::size_t seen_ = 0;
  std::map<std::string, StreamItems::Sender> feeds_;
  int producers_ended_ = 0;
  bool slow_released_ = false;
  support::async::AsyncNotifier slow_gate_;
  int lookups_stopped_ = 0;

 private:
  // A static coroutine whose arguments are taken by value, so they live in its own frame across
  // each wait; `self` is a bare pointer and relies on the fixture outliving the call.
  static asio::awaitable<RpcResult> unary(NativeConnectionTest* self, NativeMethods::Unary base,
                                          std::shared_ptr<server::AppState> state, std::string method, Json params) {
    if (method == "test.slow") {
      while (!self->slow_released_) {
        // The version is read before the wait begins, so a notify after this point counts as a
        // change instead of being missed.
        const auto seen = self->slow_gate_.version();
        co_await support::async::async_wait_changed(self->slow_gate_, seen);
      }
      co_return Json{{"slow", true}};
    }
    if (method == "test.throw") throw std::runtime_error("handler broke");
    if (method == "projects.searchContents") {
      // A lookup that runs until it is stopped.
      try {
        // The loop has no exit of its own: a notify merely starts another round, and the call
        // leaves by the exception that a stop raises.
        for (;;) {
          const auto seen = self->slow_gate_.version();
          co_await support::async::async_wait_changed(self->slow_gate_, seen);
        }
      } catch (const boost::system::system_error&) {
        ++self->lookups_stopped_;
        // The stop must travel on to run_unary_call, which tells it apart from a handler failure.
        // Swallowing it here would let control run on into the base call below.
        throw;
      }
    }
    auto call = base(std::move(state), std::move(method), std::move(params));
    co_return co_await std::move(call);
  }

  // The test producer forwards what the test puts into its feed, and counts its own end.
  std::optional<TaskHandle> stream(const std::string& method, const Json& params, StreamItems::Sender items,
                                   asio::any_io_executor executor) {
    // Returning no task is how a table says that it has no producer; the stream task turns that
    // into an unknown_method error.
    if (method != kFeedMethod) return std::nullopt;
    auto feed = StreamItems::create(kStreamItemCapacity);
    // The sender goes to the test and the receiver to the task, so the test controls when items
    // arrive and when the feed ends. A second stream with the same feed name would replace the
    // first sender and so end that feed.
    feeds_[params.at("feed").get<std::string>()] = std::move(feed.first);
    auto rx = std::make_shared<StreamItems::Receiver>(std::move(feed.second));
    return TaskHandle::spawn(executor, [this, rx, items = std::move(items)]() mutable -> asio::awaitable<void> {
      // The count is raised by a destructor so that every way out is included: the feed ending, a
      // refused send, or the task being stopped while it waits.
      struct Count {
        int* n;
        ~Count() { ++*n; }
      } count{&producers_ended_};
      while (auto item = co_await rx->recv()) {
        // A refused send means that the stream task no longer receives, and this is how a producer
        // learns that its client cancelled or left.
        if (!co_await items.send(std::move(*item))) co_return;
      }
    });
  }

  // The server's own table, handing the connection's principal to the methods as the program does.
  NativeMethods methods(server::methods::CallerPrincipal caller) {
    NativeMethods table = NativeMethods::server_table(std::move(caller));
    // The capture copies the server's function before the assignment replaces it, so `base` is the
    // original and not this wrapper calling itself.
    table.unary = [this, base = table.unary](std::shared_ptr<server::AppState> state, std::string method,
                                             Json params) {
      return unary(this, base, std::move(state), std::move(method), std::move(params));
    };
    // The streaming side is replaced outright, so no stream in these tests reaches a real
    // producer.
    table.stream = [this](std::shared_ptr<server::AppState>, const std::string& method, Json params,
                          StreamItems::Sender items, asio::any_io_executor executor) {
      return stream(method, params, std::move(items), std::move(executor));
    };
    return table;
  }
};

TEST_F(NativeConnectionTest, AnswersReadableFramesAndDropsTheRestSilently) {
  auto filter = support::log::Filter::parse("debug");
  ASSERT_TRUE(filter);
  // The capture is in place before the connection starts, so that the dropped frames can be
  // counted from the log at the end.
  support::log::Capture log(*filter);
  start();
  struct Case {
    std::string text;
    Frames answer;
  };
  // The accepted forms include trailing whitespace, keys in any order, the array form and ids from
  // 0 to 18446744073709551615. The `params` key has to be there even when its value is null, and
  // `t` is case-sensitive. An unknown method or a throwing handler still gets an error frame,
  // because the frame itself was readable.
  const Case cases[] = {
      {R"({"t":"ping"})", {R"({"t":"pong"})"}},
      {"{\"t\":\"ping\"} \r\n\t", {R"({"t":"pong"})"}},
      {R"({"t":"ping"}x)", {}},
      {R"({"t":"call","id":1,"method":"server.probe"})", {}},
      {R"({"t":"call","id":1,"method":"server.probe","params":null})", {probe_result(1)}},
      {R"({"params":{},"method":"server.probe","id":0,"t":"call"})", {probe_result(0)}},
      {R"({"t":"call","id":18446744073709551615,"method":"server.probe","params":1})",
       {probe_result(18446744073709551615ULL)}},
      {R"({"t":"call","id":-1,"method":"server.probe","params":1})", {}},
      {R"({"t":"call","id":1.5,"method":"server.probe","params":1})", {}},
      {R"({"t":"call","id":"1","method":"server.probe","params":1})", {}},
      {R"({"t":"Call","id":1,"method":"server.probe","params":1})", {}},
      {R"(["call",2,"server.probe",null])", {probe_result(2)}},
      {R"({"t":"call","id":3,"method":"nope","params":{}})",
       {R"({"t":"error","id":3,"error":{"code":"unknown_method","message":"unknown method nope"}})"}},
      {R"({"t":"call","id":4,"method":"test.throw","params":{}})",
       {R"({"t":"error","id":4,"error":{"code":"internal","message":"handler broke"}})"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sent(c.text), c.answer) << c.text;

  ws_->client_sends_binary(R"({"t":"ping"})");
  EXPECT_EQ(fresh(), Frames{});
  EXPECT_FALSE(ended_);
  std::size_t dropped = 0;
  for (const auto& line : log.lines())
    if (line.find("dropping unparseable frame") != std::string::npos) ++dropped;
  // The six are the trailing `x`, the missing `params`, the ids -1, 1.5 and "1", and the tag
  // `Call`. The binary message is ignored without adding to this count.
  EXPECT_EQ(dropped, 6u);
}

TEST_F(NativeConnectionTest, AStreamIdStaysTakenUntilACancelNamesIt) {
  start();
  EXPECT_EQ(sent(stream_call(7, "a")), Frames{});
  feed("a", Json{{"n", 1}});
  EXPECT_EQ(fresh(), Frames{R"({"t":"item","id":7,"value":{"n":1}})"});
  // A held id is refused to stream and unary calls alike, and the refusal leaves the running
  // stream and its hold untouched.
  EXPECT_EQ(sent(stream_call(7, "again")), Frames{in_use(7)});
  EXPECT_EQ(sent(probe(7)), Frames{in_use(7)});

  end_feed("a");
  EXPECT_EQ(fresh(), Frames{done(7)});
  EXPECT_EQ(producers_ended_, 1);
  EXPECT_EQ(sent(stream_call(7, "again")), Frames{in_use(7)});  // after its done frame too

  // The stream already sent its own done frame, yet the cancel is answered with another, and this
  // is what frees the id. The repeated cancel below finds no entry and stays silent, like one for
  // an id never used.
  EXPECT_EQ(sent(cancel(7)), Frames{done(7)});
  EXPECT_EQ(sent(cancel(7)), Frames{});
  EXPECT_EQ(sent(cancel(12345)), Frames{});
  EXPECT_EQ(sent(probe(7)), Frames{probe_result(7)});
  EXPECT_EQ(sent(probe(7)), Frames{probe_result(7)});  // unary ids may repeat
  EXPECT_EQ(sent(stream_call(7, "b")), Frames{});
  feed("b", Json("x"));
  EXPECT_EQ(fresh(), Frames{R"({"t":"item","id":7,"value":"x"})"});
}

TEST_F(NativeConnectionTest, CancellingARunningStreamEndsItsProducer) {
  start();
  sent(stream_call(1, "a"));
  sent(stream_call(2, "b"));
  feed("a", Json(1));
  feed("b", Json(2));
  EXPECT_EQ(fresh(), (Frames{R"({"t":"item","id":1,"value":1})", R"({"t":"item","id":2,"value":2})"}));
  EXPECT_EQ(sent(cancel(1)), Frames{done(1)});
  // The producer is still waiting on its feed after the cancel. This item wakes it, its send finds
  // the receiver gone, and it ends without anything reaching the client.
  feeds_["a"].try_send(Json(3));
  EXPECT_EQ(fresh(), Frames{});
  EXPECT_EQ(producers_ended_, 1);
  feed("b", Json(4));
  EXPECT_EQ(fresh(), Frames{R"({"t":"item","id":2,"value":4})"});
}

TEST_F(NativeConnectionTest, AProducerErrorOrAMissingProducerEndsTheStreamWithoutDone) {
  start();
  sent(stream_call(10, "c"));
  // The details are built as b, a and go out as a, b, since object keys are written in sorted
  // order.
  feed("c", RpcError{RpcErrorCode::not_found, "gone", Json{{"b", 1}, {"a", 2}}});
  EXPECT_EQ(fresh(),
            Frames{R"({"t":"error","id":10,"error":{"code":"not_found","message":"gone","details":{"a":2,"b":1}}})"});
  // Feed "c" is still open, so the producer did not end by itself: the stream task stopped it
  // after sending the error.
  EXPECT_EQ(producers_ended_, 1);
  EXPECT_EQ(sent(stream_call(10, "c2")), Frames{in_use(10)});

  EXPECT_EQ(sent(stream_call(11, "d", kNoProducerMethod)),
            Frames{R"({"t":"error","id":11,"error":{"code":"unknown_method","message":"unknown method subscribeTerminalEvents"}})"});
  // A stream call that never had a producer holds its id as well, until the cancel answers with
  // done.
  EXPECT_EQ(sent(probe(11)), Frames{in_use(11)});
  EXPECT_EQ(sent(cancel(11)), Frames{done(11)});
}

TEST_F(NativeConnectionTest, ASlowUnaryCallHoldsBackLaterFramesButNotStreams) {
  start();
  sent(stream_call(1, "a"));
  EXPECT_EQ(sent(R"({"t":"call","id":2,"method":"test.slow","params":{}})"), Frames{});
  // The ping stays unanswered because frames are handled in order and the call before it has not
  // finished. Stream 1 has a task of its own and goes on delivering.
  EXPECT_EQ(sent(R"({"t":"ping"})"), Frames{});
  feed("a", Json(1));
  EXPECT_EQ(fresh(), Frames{R"({"t":"item","id":1,"value":1})"});
  release_slow();
  // Both answers come out of one release, with the result first, which shows that the ping was
  // held back and not lost.
  EXPECT_EQ(fresh(), (Frames{R"({"t":"result","id":2,"value":{"slow":true}})", R"({"t":"pong"})"}));
}

TEST_F(NativeConnectionTest, ALookupStopsWhenTheClientLeaves) {
  start();
  EXPECT_EQ(sent(R"({"t":"call","id":1,"method":"projects.searchContents","params":{"cwd":"/","query":"x"}})"), Frames{});
  EXPECT_EQ(lookups_stopped_, 0);
  ws_->client_closes();
  ASSERT_TRUE(testing::run_until(io_, [&] { return ended_; }));
  // Stopping the lookup raises operation_aborted inside the call, but the connection still ends
  // normally, and no error frame is written for it.
  EXPECT_FALSE(failure_);
  EXPECT_EQ(lookups_stopped_, 1);
  EXPECT_EQ(fresh(), Frames{});
}

TEST_F(NativeConnectionTest, ScopesAreCheckedBeforeUnaryAndStreamCalls) {
  // With access:read alone the session can call neither method below, so both refusals come from
  // the scope check.
  const auto session = env_.new_session(std::vector<std::string>{"access:read"});
  start(server::auth::SessionPrincipal{session});
  // Begins right after the id, so a test puts `{"t":"error","id":N` in front of it to get the
  // whole frame.
  const std::string refused =
      R"(,"error":{"code":"forbidden","message":"The authenticated token is missing required scope: orchestration:operate.","details":{"requiredScope":"orchestration:operate"}}})";
  EXPECT_EQ(sent(R"({"t":"call","id":6,"method":"orchestration.dispatchCommand","params":{}})"),
            Frames{R"({"t":"error","id":6)" + refused});
  EXPECT_EQ(sent(stream_call(8, "a")).size(), 1u);
  // An empty map proves that the producer was never started: the refusal came before the stream
  // function was called.
  EXPECT_TRUE(feeds_.empty());
  EXPECT_EQ(sent(probe(8)).size(), 1u);  // the refused stream took no id: the probe is refused by scope too
}

TEST_F(NativeConnectionTest, APairedClientCannotChooseThePrograms) {
  // These scopes are enough for the settings call, so the refusal below depends on who the caller
  // is and not on a missing scope.
  const auto session = env_.new_session(std::vector<std::string>{"orchestration:read", "orchestration:operate"});
  start(server::auth::SessionPrincipal{session});
  const auto settings = env_.state()->config.state_dir / "settings.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // call is sent.
  std::ofstream(settings) << R"({"providers":{"claudeAgent":{"binaryPath":"claude"}}})";
  EXPECT_EQ(
      answered(R"({"t":"call","id":3,"method":"server.updateSettings","params":{"patch":{"providers":{"claudeAgent":{"binaryPath":"/tmp/x"}}}}})"),
      Frames{R"({"t":"error","id":3,"error":{"code":"forbidden","message":"Only the owner can change which programs this server runs."}})"});
  std::ifstream in(settings);
  // The file is compared byte for byte, so even a rewrite with the same settings in another layout
  // would fail.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"providers":{"claudeAgent":{"binaryPath":"claude"}}})");
}

TEST_F(NativeConnectionTest, TheOwnersOwnDeviceChoosesThePrograms) {
  // The scopes are the same as in the refused case above; the owner_device flag is the one
  // difference that lets the change through.
  const auto session =
      env_.new_session(std::vector<std::string>{"orchestration:read", "orchestration:operate"}, /*owner_device=*/true);
  start(server::auth::SessionPrincipal{session});
  const Frames answer =
      answered(R"({"t":"call","id":3,"method":"server.updateSettings","params":{"patch":{"providers":{"claudeAgent":{"binaryPath":"/opt/claude"}}}}})");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(answer[0].starts_with(R"({"t":"result","id":3,)")) << answer[0];
}

TEST_F(NativeConnectionTest, AccountApiCallsFollowTheSettingsReadForEachCall) {
  start(server::auth::AccountApiPrincipal{});
  EXPECT_EQ(sent(probe(1)),
            Frames{R"({"t":"error","id":1,"error":{"code":"forbidden","message":"The Account API may not call server.probe."}})"});
  // The file changes while the connection stays open. The same probe is then refused for another
  // reason, so the setting was read again for this call and takes precedence over the check on the
  // method name.
  std::ofstream(env_.state()->config.state_dir / "settings.json") << R"({"accountApi":{"enabled":false}})";
  EXPECT_EQ(sent(probe(2)),
            Frames{R"({"t":"error","id":2,"error":{"code":"forbidden","message":"API access is turned off on this server.","details":{"code":"server_disabled"}}})"});
}

TEST_F(NativeConnectionTest, AccountApiIntegrationCallsDispatchWhatADirectCommandMayNot) {
  server::integration::testing::FixedModels models;
  start(server::auth::AccountApiPrincipal{});
  EXPECT_EQ(sent(R"({"t":"call","id":1,"method":"orchestration.dispatchCommand","params":{}})"),
            Frames{R"({"t":"error","id":1,"error":{"code":"forbidden","message":"The Account API may not call orchestration.dispatchCommand."}})"});
  const server::testing::TempDir folder;
  const Json ensure = {{"t", "call"}, {"id", 2}, {"method", "integration.ensureProject"},
                       {"params", {{"path", folder.path().string()}}}};
  ws_->client_sends_text(ensure.dump());
  // The count includes the refusal written first, so the answer to id 2 is at index 1, and the one
  // to id 3 below is at index 2.
  ASSERT_TRUE(testing::run_until(io_, [&] { return ws_->written().size() == 2; }));
  const Json project = *support::parse_json(ws_->written()[1]);
  ASSERT_EQ(project["value"]["status"], "created") << ws_->written()[1];
  // createThread sends its thread.turn.start through the dispatcher all the same.
  Json create = {{"t", "call"}, {"id", 3}, {"method", "integration.createThread"},
                 {"params", {{"threadId", "t-api"}, {"projectId", project["value"]["project"]["projectId"]},
                             {"text", "hello"}, {"clientMessageId", "m1"}}}};
  ws_->client_sends_text(create.dump());
  ASSERT_TRUE(testing::run_until(io_, [&] { return ws_->written().size() == 3; }));
  const Json created = *support::parse_json(ws_->written()[2]);
  ASSERT_EQ(created["t"], "result") << ws_->written()[2];
  // The message id is the client's own `m1` with `api:` in front.
  EXPECT_EQ(created["value"]["messageId"], "api:m1");
  EXPECT_EQ(created["value"]["thread"]["origin"], "tamberlyn");
  EXPECT_EQ(created["value"]["thread"]["model"], "claude-opus-4-6");
}

TEST_F(NativeConnectionTest, ARevokedSessionGetsItsQueuedFramesThenClose1008) {
  const auto session = env_.new_session();
  start(server::auth::SessionPrincipal{session});
  EXPECT_TRUE(env_.state()->auth->session_presence(session.session_id).connected);
  // Holding the writes keeps the three pongs queued, so the revocation arrives while there is
  // still output to deliver.
  ws_->hold_writes();
  for (int i = 0; i < 3; ++i) sent(R"({"t":"ping"})");
  env_.state()->auth->revoke_client_session(session.session_id);
  testing::settle(io_);
  // The revocation alone must not end the connection: while the pongs are stuck, neither the end
  // nor a close frame may appear.
  EXPECT_FALSE(ended_);
  EXPECT_FALSE(ws_->closed_with());
  ws_->release_writes();
  ASSERT_TRUE(testing::run_until(io_, [&] { return ended_; }));
  EXPECT_FALSE(failure_);
  EXPECT_EQ(ws_->written(), Frames(3, R"({"t":"pong"})"));
  ASSERT_TRUE(ws_->closed_with());
  EXPECT_EQ(ws_->closed_with()->code, 1008);
  EXPECT_EQ(ws_->closed_with()->reason, "session revoked");
  EXPECT_FALSE(env_.state()->auth->session_presence(session.session_id).connected);
}

TEST_F(NativeConnectionTest, TheOwnerIsNeverClosedForARevocation) {
  // This session is not the one connected: start() uses the owner principal, so revoking it must
  // leave the connection answering.
  const auto session = env_.new_session();
  start();
  env_.state()->auth->revoke_client_session(session.session_id);
  EXPECT_EQ(sent(R"({"t":"ping"})"), Frames{R"({"t":"pong"})"});
  ws_->client_closes();
  ASSERT_TRUE(testing::run_until(io_, [&] { return ended_; }));
  EXPECT_FALSE(ws_->closed_with());
}

TEST_F(NativeConnectionTest, AClientThatLeavesStopsEveryStreamWithoutDoneFrames) {
  const auto session = env_.new_session();
  start(server::auth::SessionPrincipal{session});
  sent(stream_call(1, "a"));
  sent(stream_call(2, "b"));
  feed("a", Json(1));
  EXPECT_EQ(fresh().size(), 1u);
  ws_->client_closes();
  ASSERT_TRUE(testing::run_until(io_, [&] { return ended_; }));
  EXPECT_FALSE(failure_);
  // A producer is not stopped directly: its next item finds the stream gone.
  feed("a", Json(2));
  feed("b", Json(3));
  testing::settle(io_);
  EXPECT_EQ(producers_ended_, 2);
  EXPECT_EQ(fresh(), Frames{});
  EXPECT_FALSE(ws_->closed_with());
  // Presence has to be cleared when the client leaves by itself too, not just after a revocation.
  EXPECT_FALSE(env_.state()->auth->session_presence(session.session_id).connected);
}

TEST_F(NativeConnectionTest, AFailedWriteDropsLaterFramesAndKeepsReading) {
  start();
  sent(stream_call(1, "a"));
  ws_->break_writes();
  // The writer notices the broken socket on this pong and then stops the frame queue. The order
  // matters: without this write first, the item below could still be queued and its producer would
  // live on.
  EXPECT_EQ(sent(R"({"t":"ping"})"), Frames{});
  feed("a", Json(1));
  EXPECT_EQ(fresh(), Frames{});
  EXPECT_EQ(producers_ended_, 1);  // its item could not be queued: the producer was stopped
  EXPECT_EQ(sent(probe(2)), Frames{});
  EXPECT_FALSE(ended_);
  // A failed write leaves the reader running, so the connection needs a failed read to end, and
  // that counts as a normal end.
  ws_->read_fails();
  ASSERT_TRUE(testing::run_until(io_, [&] { return ended_; }));
  EXPECT_FALSE(failure_);
}

TEST_F(NativeConnectionTest, DispatchesAClientCommandOnTheEngine) {
  start();
  ws_->client_sends_text(
      R"({"t":"call","id":20,"method":"orchestration.dispatchCommand","params":{"type":"project.create","commandId":"c1","projectId":"p1","title":"P","workspaceRoot":"/w","createdAt":"2026-02-01T00:00:00.000Z"}})");
  ASSERT_TRUE(testing::run_until(io_, [&] { return ws_->written().size() == 1; }));
  // The first command on a fresh engine gets sequence 1.
  EXPECT_EQ(ws_->written()[0], R"({"t":"result","id":20,"value":{"sequence":1}})");
}

TEST(CallTable, KeepsOnlyTheIdOfAFinishedStream) {
  asio::io_context io;
  CallTable table;
  // a stream that ends before its handle is attached
  const auto first = table.reserve(1);
  table.finished(1, first);
  // The entry has already ended, so the handle is not stored: the id stays held, but nothing
  // counts as running.
  table.attach(1, first, TaskHandle::spawn(io.get_executor(), []() -> asio::awaitable<void> { co_return; }));
  EXPECT_TRUE(table.holds(1));
  EXPECT_EQ(table.running(), 0u);

  const auto second = table.reserve(2);
  table.attach(2, second, TaskHandle::spawn(io.get_executor(), []() -> asio::awaitable<void> { co_return; }));
  EXPECT_EQ(table.running(), 1u);
  // The serial does not match the current use, so the report is ignored and the count stays at 1.
  table.finished(2, second + 100);  // an older use of the id
  EXPECT_EQ(table.running(), 1u);
  table.finished(2, second);
  EXPECT_EQ(table.running(), 0u);
  EXPECT_TRUE(table.holds(2));

  auto taken = table.take(2);
  ASSERT_TRUE(taken);
  // The outer optional says that the id was held, and the empty handle inside says that its stream
  // had ended. The next take of the same id returns no optional value at all.
  EXPECT_FALSE(*taken);  // nothing left to stop
  EXPECT_FALSE(table.holds(2));
  EXPECT_FALSE(table.take(2));
  EXPECT_EQ(table.size(), 1u);

  // A running stream taken by its cancel, and the rest at the connection's end, no longer count.
  const auto third = table.reserve(3);
  table.reserve(4);
  EXPECT_EQ(table.running(), 2u);
  (void)table.take(3);
  table.finished(3, third);  // its task's late report
  EXPECT_EQ(table.running(), 1u);
  (void)table.take_all();
  EXPECT_EQ(table.running(), 0u);
  // The context is not run before this point, so the table above saw no reports but the ones the
  // test made by hand.
  io.run();
}

TEST(CallTable, ForgetsTheOldestFinishedIdsPastItsShare) {
  // With a share of 2, the third end pushes out the first. The share counts ends and not held ids,
  // so an id that was cancelled still fills its place.
  CallTable table(2);
  const auto one = table.reserve(1);
  const auto two = table.reserve(2);
  const auto three = table.reserve(3);
  table.finished(1, one);
  table.finished(2, two);
  EXPECT_TRUE(table.holds(1));
  (void)table.take(2);  // cancelled, and still one of the last two to end
  const auto four = table.reserve(4);
  // The last two ends are now 2 and 4, so id 1 is forgotten.
  table.finished(4, four);
  EXPECT_FALSE(table.holds(1));
  EXPECT_TRUE(table.holds(4));
  // This pushes out the end of 2, whose entry is already gone, so 3 and 4 both stay.
  table.finished(3, three);
  EXPECT_TRUE(table.holds(3));
  EXPECT_TRUE(table.holds(4));
  const auto two_again = table.reserve(2);  // an id used again: its first end is not this use's
  // The ends become 3 and 6, which forgets 4; ending 2 again then makes them 6 and 2, which
  // forgets 3.
  table.finished(6, table.reserve(6));
  table.finished(2, two_again);
  EXPECT_FALSE(table.holds(3));
  EXPECT_FALSE(table.holds(4));
  EXPECT_TRUE(table.holds(2));
  EXPECT_TRUE(table.holds(6));
  // A running stream is never forgotten, however many end after it.
  const auto five = table.reserve(5);
  for (std::uint64_t id = 10; id < 20; ++id) table.finished(id, table.reserve(id));
  EXPECT_TRUE(table.holds(5));
  // Left are the running 5 and the last two to end, 18 and 19. When 5 ends it pushes out 18,
  // leaving 19 and 5.
  EXPECT_EQ(table.size(), 3u);
  table.finished(5, five);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.holds(5));
}

}  // namespace
}  // namespace kavri::net
