/*
 * Drives `run_interface_connection` against an in-memory socket and compares the exact JSON texts
 * it writes back. The fixture builds a server state in a fresh directory and a set of stub
 * services whose lambdas record what reached them in fixture members. Handlers on `io_` run only
 * while a test pumps it: `start` spawns the connection, `send` queues one frame and pumps briefly,
 * `run_until` pumps until a condition holds, and `close` waits for the connection to end. A test
 * that needs other services replaces `services_` before it calls `start`, because the connection
 * is handed them there. Status readings run on other threads, so their counters are atomic and
 * their data is locked.
 */
#include "kavri/net/ws/interface_connection.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "kavri/net/testing/fake_ws.hpp"
#include "kavri/net/ws/interface_services.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::async::TaskHandle;
using support::Json;

// Dereferences the parse result without a check, so it is only for text known to be valid JSON:
// literals in the tests and frames the connection wrote.
Json parse(std::string_view text) { return *support::parse_json(text); }

// A producer that sends `values` values, then the error when `error` is set, then ends; or, with `hold`,
// sends one value and keeps running until stopped.
std::optional<TaskHandle> fake_producer(const Json& payload, StreamItems::Sender items,
                                        asio::any_io_executor executor) {
  // `hold` wins over `values` and `error`, which are not looked at in this branch.
  if (payload.value("hold", false)) {
    // The sender moves into the task, so the stream stays open for as long as this producer waits.
    return TaskHandle::spawn(executor, [items = std::move(items)]() mutable -> asio::awaitable<void> {
      StreamItem first = Json("first");
      co_await items.send(std::move(first));
      // A timer set to the latest possible time point does not expire, so the wait ends only when
      // the task is cancelled.
      asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
      co_await forever.async_wait(asio::use_awaitable);
    });
  }
  // Everything is ready before the stream task looks, so batching is deterministic.
  const int count = payload.value("values", 0);
  // Sends 0, 1, ... `count` - 1. `try_send` does not wait for room, so the whole run must fit in
  // the `stream_item_capacity` set in `SetUp`; the largest run here is 300 values against 512
  // places.
  for (int i = 0; i < count; ++i) EXPECT_TRUE(items.try_send(Json(i)));
  if (payload.contains("error")) {
    // Queued after the values, so the reader meets the error only once it has taken all of them.
    EXPECT_TRUE(items.try_send(server::RpcError{server::RpcErrorCode::internal,
                                                payload["error"].get<std::string>(), std::nullopt}));
  }
  // The task has nothing left to do. It carries the sender so that the sender goes away with the
  // producer, which is how the stream comes to its normal end.
  return TaskHandle::spawn(executor, [items = std::move(items)]() -> asio::awaitable<void> { co_return; });
}

// Holds one connection at a time. A test that opens several in a row must give `ws_` a new socket
// and set `ended_` back to false before each further `start`; the server state and the recorded
// calls carry over.
class InterfaceConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs in parallel processes, and the tests of one run,
    // out of each other's directories.
    dir_ = fs::temp_directory_path() / ("kavri-iface-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a directory left by an aborted run could carry the same
    // name. It is emptied before the state is built on it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    server::ServerIdentity identity;
    identity.state_dir = dir_;
    state_ = server::build_server_state(server::ServerRuntime{}, identity);
    ws_ = std::make_shared<testing::FakeWs>(io_);

    auto s = std::make_shared<InterfaceServices>();
    // The method is recorded before it is looked at, so `calls_` lists everything that got as far
    // as the method table, unknown names included. A request refused or answered earlier by the
    // connection leaves no entry.
    s->call_method = [this](std::shared_ptr<server::AppState>, std::string method,
                            Json payload) -> asio::awaitable<RpcResult> {
      calls_.push_back(method);
      // `terminal.write` hands back its payload here although the client is to see `null`; this
      // shows that the connection drops the result of that method.
      if (method == "echo" || method == "terminal.write") co_return RpcResult(payload);
      if (method == "vcs.refreshStatus") co_return RpcResult(parse(R"({"isRepo":true})"));
      if (method == "projects.searchContents") {
        // A lookup that runs until it is stopped.
        asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        // Cancelling the lookup makes the wait throw. It is counted and thrown on, so that the
        // connection sees a cancelled call and not one that returned.
        try {
          co_await forever.async_wait(asio::use_awaitable);
        } catch (const boost::system::system_error&) {
          ++lookups_stopped_;
          throw;
        }
      }
      if (method == "vcs.switchRef") {
        // A change that takes a while (slow git) and is not stopped by the caller's leaving.
        asio::steady_timer tick(co_await asio::this_coro::executor);
        // Looks at the flag every 5 ms. If the connection cancelled this call, the wait would
        // throw and `switches_done_` would not grow, which is how the tests tell a finished change
        // from a stopped one.
        while (!release_switch_) {
          tick.expires_after(std::chrono::milliseconds(5));
          co_await tick.async_wait(asio::use_awaitable);
        }
        ++switches_done_;
        co_return RpcResult(payload);
      }
      if (method == "projects.readFile")
        co_return std::unexpected(server::RpcError{server::RpcErrorCode::not_found, "no such file", std::nullopt});
      // An empty method name ends up here too, as when a request's `tag` is not a string.
      co_return std::unexpected(server::RpcError::unknown_method(method));
    };
    s->start_stream = [this](std::shared_ptr<server::AppState>, const std::string& method, Json payload,
                             StreamItems::Sender items, asio::any_io_executor executor) -> std::optional<TaskHandle> {
      // Recorded before the refusal below, so an unserved stream method would be listed as well.
      // Status, access and configuration streams have their own sources and do not come through
      // here.
      streams_started_.push_back(method);
      if (method == "subscribeBackgroundPolicy") return std::nullopt;  // as if the table lacked it
      return fake_producer(payload, std::move(items), std::move(executor));
    };
    // Stand-in for the configuration document.
    s->build_server_config = [](const server::ServerIdentity&) { return parse(R"({"environment":"stub"})"); };
    s->load_server_settings = [](const server::ServerIdentity&) { return parse(R"({"enableAssistantStreaming":true})"); };
    s->resolve_project_directory = [](const server::AppState&,
                                      const std::string& cwd) -> std::expected<std::string, server::RpcError> {
      // Accepts a path by its prefix and returns it unchanged: `/repo/7` passes as `/repo/7`,
      // while `/etc` and `/elsewhere` are refused.
      if (cwd.starts_with("/repo") || cwd == "/slow" || cwd == "/broken") return cwd;
      return std::unexpected(server::not_a_project_directory(cwd));
    };
    // Runs on a pool thread, not on the thread that pumps `io_`; hence the atomic counter and the
    // lock around the readings.
    vcs_read_ = [this](const std::string& cwd) -> support::Result<Json> {
      ++vcs_reads_;
      if (cwd == "/slow") {
        // Blocks its thread for longer than the 20 ms a `settle` pumps by default, so a test can
        // close the connection while the reading is still under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return parse(R"({"isRepo":false})");
      }
      std::lock_guard lock(vcs_mutex_);
      // Only the root has readings. Folders below it are mapped to `/repo` by the locate function
      // before anything is read.
      if (cwd != "/repo" || vcs_readings_.empty()) return support::fail("no status");
      Json next = vcs_readings_.front();
      // The last reading stays and is repeated: with {a, b} the reads give a, b, b, b. Further
      // polls then see no change and a test can count on silence.
      if (vcs_readings_.size() > 1) vcs_readings_.erase(vcs_readings_.begin());
      return next;
    };
    // Takes the reader, a function that maps a folder to its work tree, and the pause between
    // readings. At 5 ms, several polls fit into a short `settle`.
    s->vcs_watchers = VcsStatusWatchers::create(
        vcs_read_,
        [this](const std::string& dir) {
          ++vcs_locates_;
          // `/repo/7` and `/repo/8` both become `/repo`, which makes their streams share a
          // watcher. Any other folder is its own work tree.
          return dir.starts_with("/repo") ? std::string("/repo") : dir;
        },
        std::chrono::milliseconds(5));
    s->build_access_snapshot = [](const server::auth::AuthStore& store, const std::optional<std::string>& id) {
      return server::auth::build_auth_access_snapshot(store, id);
    };
    // Must leave room for the longest run `fake_producer` queues before anyone reads, or its
    // `try_send` expectations fail.
    s->stream_item_capacity = 512;
    // Kept as a pointer to const from here on. A test that wants another setting copies the
    // struct, changes the copy and puts it in place before `start`.
    services_ = std::move(s);
  }
  void TearDown() override {
    // Jobs still on the pools (a status reading) complete onto this context: let them land before it goes.
    settle(std::chrono::milliseconds(200));
    fs::remove_all(dir_);
  }

  // Opens a connection as the owner unless told otherwise. The completion handler sets `ended_`
  // whether the connection returned or threw, and the closing `settle` lets it get as far as its
  // first read.
  void start(server::auth::AuthPrincipal access = server::auth::OwnerPrincipal{}) {
    asio::co_spawn(io_, run_interface_connection(ws_, state_, std::move(access), services_),
                   [this](std::exception_ptr) { ended_ = true; });
    settle();
  }

  // Runs handlers until nothing is left to do right now (work on the blocking pool gets a moment).
  void settle(std::chrono::milliseconds extra = std::chrono::milliseconds(20)) {
    // An `io_context` that has run out of work is stopped, and further runs return at once until
    // it is restarted.
    io_.restart();
    // Returns early when no work is left; with a timer pending, as under an open `hold` stream, it
    // takes the full time.
    io_.run_for(extra);
  }
  // Runs until `done` holds or two seconds pass.
  // `limit` only bounds a test that fails: the wait ends as soon as `done` holds.
  void run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      // Runs at most one handler so that `done` is asked after each. The 10 ms bound brings the
      // loop back to its deadline check when the awaited work is on another thread.
      io_.run_one_for(std::chrono::milliseconds(10));
    }
  }

  // Pumps for a short time only. Where the answer depends on a pool thread or a timer, the test
  // follows up with `run_until`.
  void send(std::string_view text) {
    ws_->client_sends_text(std::string(text));
    settle();
  }
  // The client's side of the ending. The assertion leaves only this helper when it fails, and the
  // calling test goes on to its own checks.
  void close() {
    ws_->client_closes();
    run_until([&] { return ended_; });
    ASSERT_TRUE(ended_);
  }

  // Parses everything written so far on each call, in the order of writing. Wait loops use `texts`
  // instead.
  std::vector<Json> frames() const {
    std::vector<Json> out;
    for (const auto& text : ws_->written()) out.push_back(parse(text));
    return out;
  }
  // A reference: the wait loops ask for its size after every handler, and a copy each time made a thousand
  // streams quadratic in the test itself.
  const std::vector<std::string>& texts() const { return ws_->written(); }

  // Goes the way a real client does: a pairing link with the given scopes is created and its
  // credential exchanged. `std::get` throws if the exchange gave an error instead of a session,
  // which ends the test there.
  server::auth::AuthSessionRecord pair_session(std::vector<std::string> scopes) {
    auto& store = *state_->auth;
    const auto link = store.create_pairing_link(std::nullopt, scopes, 3600);
    auto session = store.exchange_pairing_credential(link.credential, {}, std::nullopt);
    return std::get<server::auth::AuthSessionRecord>(session);
  }

  fs::path dir_;
  // Declared before `ws_`, which is built on it, and so destroyed after it.
  asio::io_context io_;
  std::shared_ptr<server::AppState> state_;
  std::shared_ptr<testing::FakeWs> ws_;
  std::shared_ptr<const InterfaceServices> services_;
  VcsStatusWatchers::Read vcs_read_;
  std::vector<std::string> calls_;
  std::vector<std::string> streams_started_;
  // Guards `vcs_readings_`, which the reader shortens on a pool thread. Tests fill the list before
  // `start`, when no watcher is running yet.
  std::mutex vcs_mutex_;
  std::vector<Json> vcs_readings_;
  // Counts readings of any folder, including those that fail or are slow.
  std::atomic<int> vcs_reads_{0};
  std::atomic<int> vcs_locates_{0};
  // This and the following members are touched only by handlers on `io_` and by the test itself,
  // which share one thread, so they need no lock.
  int lookups_stopped_ = 0;
  bool release_switch_ = false;
  int switches_done_ = 0;
  // Set by the completion handler given to `co_spawn`; what the waits for the end of a connection
  // look at.
  bool ended_ = false;
};

TEST_F(InterfaceConnectionTest, ALookupStopsWhenItsRequestIsInterruptedAndOthersWaitTheirTurn) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"projects.searchContents","payload":{"cwd":"/repo","query":"x"}})");
  send(R"({"_tag":"Ping"})");
  send(R"({"_tag":"Request","id":2,"tag":"echo","payload":"after"})");
  send(R"({"_tag":"Interrupt","requestId":7})");  // another request: waits its turn like any message
  // Only the ping is answered while the lookup runs.
  EXPECT_EQ(texts(), (std::vector<std::string>{R"({"_tag":"Pong"})"}));
  // Names the running call, so it is acted on at once and does not queue behind it as the
  // interrupt for 7 did.
  send(R"({"_tag":"Interrupt","requestId":1})");
  // The third text is the answer to `echo`: stopping the lookup must also set the waiting messages
  // going again. The interrupt for 7 finds nothing to stop and adds no frame.
  run_until([&] { return texts().size() >= 3; });
  close();
  EXPECT_EQ(lookups_stopped_, 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         R"({"_tag":"Pong"})",
                         R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Interrupt","fiberId":null}]},"requestId":1})",
                         R"({"_tag":"Exit","exit":{"_tag":"Success","value":"after"},"requestId":2})"}));
}

// With slow git a call can outlast the client's three pings; the connection must not look dead meanwhile.
TEST_F(InterfaceConnectionTest, PingsAreAnsweredWhileAChangeRunsAndTheChangeOutlivesTheConnection) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"vcs.switchRef","payload":{"ref":"a"}})");
  send(R"({"_tag":"Ping"})");
  send(R"({"_tag":"Request","id":2,"tag":"echo","payload":"after"})");
  send(R"({"_tag":"Ping"})");
  // Two pongs and nothing else: pings overtake the running change, but request 2 must not, since
  // unary calls are answered in order.
  EXPECT_EQ(texts(), (std::vector<std::string>{R"({"_tag":"Pong"})", R"({"_tag":"Pong"})"}));
  // Seen at the stub's next 5 ms tick, after which both waiting answers follow.
  release_switch_ = true;
  run_until([&] { return texts().size() >= 4; });
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         R"({"_tag":"Pong"})", R"({"_tag":"Pong"})",
                         R"({"_tag":"Exit","exit":{"_tag":"Success","value":{"ref":"a"}},"requestId":1})",
                         R"({"_tag":"Exit","exit":{"_tag":"Success","value":"after"},"requestId":2})"}));

  // A change is not withdrawn by the client's leaving: it ends, and then the connection does.
  release_switch_ = false;
  send(R"({"_tag":"Request","id":3,"tag":"vcs.switchRef","payload":{"ref":"b"}})");
  ws_->client_closes();
  settle();
  // The client is gone, yet the connection is still held open by the change. The count of 1 is
  // from the first switch, so the second has not finished yet.
  EXPECT_FALSE(ended_);
  EXPECT_EQ(switches_done_, 1);
  release_switch_ = true;
  run_until([&] { return ended_; });
  EXPECT_TRUE(ended_);
  EXPECT_EQ(switches_done_, 2);
}

TEST_F(InterfaceConnectionTest, ALookupStopsWhenTheConnectionEnds) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"projects.searchContents","payload":{"cwd":"/repo","query":"x"}})");
  close();
  // `close` returns once the connection has ended, so the lookup must have been stopped by then;
  // left alone it would run without end. No `Exit` is written for it.
  EXPECT_EQ(lookups_stopped_, 1);
  EXPECT_TRUE(texts().empty());
}

TEST_F(InterfaceConnectionTest, PingsAndIgnoredMessages) {
  start();
  send(R"({"_tag":"Ping"})");
  // Each is passed over for a different reason: a tag with no meaning here, an array where an
  // object is due, text that is not JSON, a tag that is not a string, a tag in the wrong case,
  // another unknown tag, and no tag. None of them ends the connection.
  for (auto ignored : {R"({"_tag":"Ack","requestId":1})", R"([{"_tag":"Ping"}])", "not json", R"({"_tag":7})",
                       R"({"_tag":"ping"})", R"({"_tag":"Eof"})", R"({"id":1})"})
    send(ignored);
  // A well-formed ping, but in a binary message, so it gets no answer. The two pongs expected
  // below belong to the first ping and to the last one, whose extra member does no harm.
  ws_->client_sends_binary(R"({"_tag":"Ping"})");
  send(R"({"_tag":"Ping","headers":[]})");
  close();
  EXPECT_EQ(texts(), (std::vector<std::string>{R"({"_tag":"Pong"})", R"({"_tag":"Pong"})"}));
}

// As the native framing answers a call it cannot read, when the request's kind and id come before the fault.
TEST_F(InterfaceConnectionTest, ARequestTheReaderCannotReadThroughIsAnswered) {
  // An answer needs both the `Request` tag and the id to be read before the fault; their order
  // does not matter. If the method was read as well, the error takes that method's form, otherwise
  // the general one. The column is where reading stopped: in the first case the text before the
  // number is 48 characters and `1e99999` is 7 more, giving 55.
  struct Case {
    std::string frame;
    std::string exit;  // the whole answer, with {error} for the reader's message; empty: none
    std::string error;
  } cases[] = {
      {R"({"_tag":"Request","id":9,"tag":"echo","payload":1e99999})",
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"RpcError","message":"{error}"}}]},"requestId":9})",
       "the call cannot be read: number out of range at line 1 column 55"},
      {R"({"_tag":"Request","id":"10","tag":"server.upsertKeybinding","payload":{"key":"k","when":-1e400}})",
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"KeybindingsConfigError","configPath":"keybindings.json","detail":"{error}","message":"{error}"}}]},"requestId":"10"})",
       "the call cannot be read: number out of range at line 1 column 94"},
      {R"({"_tag":"Request","id":[1],"tag":"echo","payload":{"a":)",
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"RpcError","message":"{error}"}}]},"requestId":[1]})",
       "the call cannot be read: EOF while parsing a value at line 1 column 55"},
      {R"({"id":12,"_tag":"Request","payload":1e99999,"tag":"echo"})",
       R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"RpcError","message":"{error}"}}]},"requestId":12})",
       "the call cannot be read: number out of range at line 1 column 43"},
      {R"({"_tag":"Request","payload":1e99999,"id":13})", "", ""},
      {R"({"_tag":"Interrupt","requestId":1e99999})", "", ""},
      {R"({"_tag":"Ping","x":1e99999})", "", ""},
      {"[1e99999]", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // The previous round closed its socket, so each frame gets a new one and a cleared `ended_`.
    ws_ = std::make_shared<testing::FakeWs>(io_);
    ended_ = false;
    start();
    send(c.frame);
    // The pong shows that the connection still reads after the bad frame. Where no answer is
    // expected, it also shows that the frame was passed over and not just late.
    send(R"({"_tag":"Ping"})");
    close();
    std::vector<std::string> expected;
    if (!c.exit.empty()) {
      std::string exit = c.exit;
      // Replaces every placeholder, since the keybinding error carries the message twice; 7 is the
      // length of `{error}`. The loop ends because no message contains the placeholder itself.
      for (std::size_t at; (at = exit.find("{error}")) != std::string::npos;) exit.replace(at, 7, c.error);
      expected.push_back(exit);
    }
    expected.push_back(R"({"_tag":"Pong"})");
    EXPECT_EQ(texts(), expected);
  }
  // `calls_` spans all the rounds: not one of the unreadable calls was run, even where its method
  // was known.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(InterfaceConnectionTest, UnaryCallsEchoTheirIdAndAnswerInOrder) {
  start();
  // The number 7 here and the string "7" in the next request must come back with their own JSON
  // types. A missing id is echoed as `null` and a missing payload reaches the method as `{}`.
  send(R"({"_tag":"Request","id":7,"tag":"echo","payload":{"a":1},"traceId":"x"})");
  send(R"({"_tag":"Request","id":"7","tag":"echo","payload":[1]})");
  send(R"({"_tag":"Request","tag":"echo"})");
  send(R"({"_tag":"Request","id":1,"tag":"terminal.write","payload":{"data":"ls"}})");
  send(R"({"_tag":"Request","id":2,"tag":"server.reportHostPowerState","payload":"anything"})");
  send(R"({"_tag":"Request","id":3,"tag":"projects.readFile"})");
  send(R"({"_tag":"Request","id":4,"tag":"nope"})");
  // A `tag` that is not a string counts as an empty method name, which the method table then
  // refuses.
  send(R"({"_tag":"Request","id":5,"tag":12})");
  close();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":{"a":1}},"requestId":7})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":[1]},"requestId":"7"})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":{}},"requestId":null})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":1})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":2})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"ProjectReadFileError","message":"no such file"}}]},"requestId":3})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Die","defect":"unknown method nope"}]},"requestId":4})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Die","defect":"unknown method "}]},"requestId":5})",
            }));
  // The power report is answered here, without the method table.
  EXPECT_EQ(calls_, (std::vector<std::string>{"echo", "echo", "echo", "terminal.write", "projects.readFile", "nope", ""}));
}

TEST_F(InterfaceConnectionTest, MissingScopeIsRefusedBeforeAnythingRuns) {
  start(server::auth::SessionPrincipal{pair_session({"terminal:operate"})});
  // Even an unknown method needs a scope: it is refused for lacking `orchestration:operate` and
  // the caller does not learn whether the method exists.
  send(R"({"_tag":"Request","id":1,"tag":"nope"})");
  send(R"({"_tag":"Request","id":2,"tag":"subscribeVcsStatus","payload":{"cwd":"/repo"}})");
  send(R"({"_tag":"Request","id":3,"tag":"orchestration.subscribeShell"})");
  close();
  const auto got = frames();
  ASSERT_EQ(got.size(), 3u);
  const std::pair<int, const char*> expected[] = {
      {1, "orchestration:operate"}, {2, "orchestration:read"}, {3, "orchestration:read"}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Json& error = got[i]["exit"]["cause"][0]["error"];
    EXPECT_EQ(got[i]["requestId"], expected[i].first);
    EXPECT_EQ(error["_tag"], "EnvironmentAuthorizationError");
    EXPECT_EQ(error["message"], std::string("The authenticated token is missing required scope: ") + expected[i].second);
    EXPECT_EQ(error["requiredScope"], expected[i].second);
  }
  // Both lists are empty, so the scope check comes before the method table and before any producer
  // is started.
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(streams_started_.empty());
}

TEST_F(InterfaceConnectionTest, OnlyTheOwnerChangesWhichProgramsRun) {
  // The session may operate, so the refusal of the first call cannot come from a missing scope.
  start(server::auth::SessionPrincipal{pair_session({"orchestration:read", "orchestration:operate"})});
  send(R"({"_tag":"Request","id":1,"tag":"qlix.installStatusline","payload":{}})");
  send(R"({"_tag":"Request","id":2,"tag":"server.updateSettings","payload":{"patch":{"enableAssistantStreaming":false}}})");
  run_until([&] { return texts().size() >= 2; });
  close();
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_NE(texts()[0].find("Only the owner can change which programs Claude Code runs."), std::string::npos)
      << texts()[0];
  // The stub does not know `server.updateSettings` and answers it as an unknown method. What
  // counts is that the call got through, so the test looks at `calls_` and not at the answer.
  EXPECT_EQ(calls_, std::vector<std::string>{"server.updateSettings"});  // only the second call ran
}

TEST_F(InterfaceConnectionTest, StreamValuesComeInChunksOfAtMost256ThenExit) {
  start();
  // All 300 values are queued before the stream is read, so the split is fixed: 0 to 255 in the
  // first chunk, 256 to 299 in the second, which makes 44.
  send(R"({"_tag":"Request","id":9,"tag":"orchestration.subscribeShell","payload":{"values":300}})");
  send(R"({"_tag":"Request","id":10,"tag":"subscribeResourceTelemetry","payload":{}})");
  run_until([&] { return texts().size() >= 4; });
  close();
  const auto got = frames();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0]["_tag"], "Chunk");
  ASSERT_EQ(got[0]["values"].size(), 256u);
  ASSERT_EQ(got[1]["values"].size(), 44u);
  EXPECT_EQ(got[0]["values"][0], 0);
  EXPECT_EQ(got[1]["values"][0], 256);
  EXPECT_EQ(got[1]["values"][43], 299);
  EXPECT_EQ(support::to_json_text(got[2]), R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":9})");
  // A producer that ends without any value: only the Exit.
  EXPECT_EQ(support::to_json_text(got[3]), R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":10})");
}

TEST_F(InterfaceConnectionTest, TwoValuesThenAnErrorAndUnservedStreamMethods) {
  start();
  // The values queued ahead of the error must still arrive as a chunk. The error then ends the
  // stream with the error type of this method, not a general one.
  send(R"({"_tag":"Request","id":1,"tag":"orchestration.subscribeThread","payload":{"values":2,"error":"thread gone"}})");
  // The stub returns no task for this method, and the client sees the same defect as for a method
  // nobody knows.
  send(R"({"_tag":"Request","id":2,"tag":"subscribeBackgroundPolicy"})");
  run_until([&] { return texts().size() >= 3; });
  close();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                R"({"_tag":"Chunk","requestId":1,"values":[0,1]})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"OrchestrationGetSnapshotError","message":"thread gone"}}]},"requestId":1})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Die","defect":"unknown method subscribeBackgroundPolicy"}]},"requestId":2})",
            }));
}

TEST_F(InterfaceConnectionTest, InterruptsStopRunningStreamsOnce) {
  start();
  send(R"({"_tag":"Request","id":7,"tag":"subscribeServerLifecycle","payload":{"hold":true}})");
  // Waits for the first value, so the stream is known to be running when the interrupts arrive.
  run_until([&] { return texts().size() >= 1; });
  // Ids are matched with their JSON type, so the string does not reach the stream opened as number
  // 7.
  send(R"({"_tag":"Interrupt","requestId":"7"})");  // another key: nothing
  send(R"({"_tag":"Interrupt"})");                  // no id: nothing
  send(R"({"_tag":"Interrupt","requestId":7})");
  send(R"({"_tag":"Interrupt","requestId":7})");    // already interrupted: nothing
  send(R"({"_tag":"Request","id":8,"tag":"echo"})");
  send(R"({"_tag":"Interrupt","requestId":8})");    // a unary call: nothing
  close();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                R"({"_tag":"Chunk","requestId":7,"values":["first"]})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Interrupt","fiberId":null}]},"requestId":7})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":{}},"requestId":8})",
            }));
}

TEST_F(InterfaceConnectionTest, ARepeatedIdLeavesTheOlderStreamRunningUninterruptible) {
  start();
  send(R"({"_tag":"Request","id":5,"tag":"subscribeServerLifecycle","payload":{"hold":true}})");
  send(R"({"_tag":"Request","id":5,"tag":"subscribeServerLifecycle","payload":{"hold":true}})");
  run_until([&] { return texts().size() >= 2; });
  // The second request took over id 5, so this stops the newer stream. The next interrupt finds no
  // stream under that id any more.
  send(R"({"_tag":"Interrupt","requestId":5})");
  send(R"({"_tag":"Interrupt","requestId":5})");
  close();  // the older stream is stopped with the connection
  const auto got = frames();
  // Two chunks and one interrupted `Exit`. The older stream gets no `Exit` when the connection
  // takes it down.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2]["exit"]["cause"][0]["_tag"], "Interrupt");
}

TEST_F(InterfaceConnectionTest, InterruptOfAFinishedStreamIsStillAnswered) {
  start();
  send(R"({"_tag":"Request","id":"s","tag":"integration.subscribe","payload":{"values":1}})");
  run_until([&] { return texts().size() >= 2; });  // the stream has ended by itself
  // A stream that ended by itself is still known under its id, so the interrupt is answered with a
  // second `Exit` for the same request.
  send(R"({"_tag":"Interrupt","requestId":"s"})");
  close();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                R"({"_tag":"Chunk","requestId":"s","values":[0]})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":"s"})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Interrupt","fiberId":null}]},"requestId":"s"})",
            }));
}

TEST_F(InterfaceConnectionTest, RevocationClosesAfterQueuedFramesWithoutStreamExits) {
  const auto session = pair_session({"orchestration:read", "orchestration:operate"});
  start(server::auth::SessionPrincipal{session});
  // The session counts as connected while its connection runs; the last check of this test expects
  // that to be undone at the end.
  EXPECT_TRUE(state_->auth->session_presence(session.session_id).connected);
  send(R"({"_tag":"Request","id":1,"tag":"subscribeServerLifecycle","payload":{"hold":true}})");
  run_until([&] { return texts().size() >= 1; });
  // From here on written frames pile up, which gives the revocation something to wait for.
  ws_->hold_writes();
  send(R"({"_tag":"Request","id":2,"tag":"echo"})");
  send(R"({"_tag":"Request","id":3,"tag":"echo"})");
  run_until([&] { return calls_.size() >= 2; });  // both answers are queued behind the held write
  state_->auth->revoke_client_session(session.session_id);
  // Lets the connection notice the revocation before the ping is sent. Without this the ping might
  // still be read and answered.
  settle();
  send(R"({"_tag":"Ping"})");  // not read any more
  EXPECT_FALSE(ended_);        // still writing what was queued
  ws_->release_writes();
  run_until([&] { return ended_; });
  ASSERT_TRUE(ended_);
  // Both answers queued before the revocation are written out. There is no pong, and stream 1 is
  // stopped without an `Exit`.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         R"({"_tag":"Chunk","requestId":1,"values":["first"]})",
                         R"({"_tag":"Exit","exit":{"_tag":"Success","value":{}},"requestId":2})",
                         R"({"_tag":"Exit","exit":{"_tag":"Success","value":{}},"requestId":3})"}));
  ASSERT_TRUE(ws_->closed_with());
  EXPECT_EQ(ws_->closed_with()->code, 1008);
  EXPECT_EQ(ws_->closed_with()->reason, "session revoked");
  EXPECT_FALSE(state_->auth->session_presence(session.session_id).connected);
}

TEST_F(InterfaceConnectionTest, TheOwnerIsNeverRevokedAndOpenStreamsEndWithTheConnection) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"subscribeServerLifecycle","payload":{"hold":true}})");
  send(R"({"_tag":"Request","id":2,"tag":"subscribeAuthAccess"})");
  // Without a session to spare this revokes every one. The owner's connection does not rest on a
  // session and goes on.
  state_->auth->revoke_other_sessions(std::nullopt);
  settle();
  close();  // ends although two streams were open
  // No close frame came from the server's side: the connection ended because the client closed.
  EXPECT_FALSE(ws_->closed_with());
  for (const auto& frame : frames()) EXPECT_NE(frame["_tag"], "Exit");
}

TEST_F(InterfaceConnectionTest, ServerDocumentsAndTheConfigurationStream) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"server.getConfig"})");
  run_until([&] { return texts().size() >= 1; });
  send(R"({"_tag":"Request","id":2,"tag":"server.getSettings"})");
  run_until([&] { return texts().size() >= 2; });
  send(R"({"_tag":"Request","id":3,"tag":"subscribeServerConfig"})");
  run_until([&] { return texts().size() >= 3; });
  // Published only after the snapshot has arrived, so the event has to come as a chunk of its own.
  server::publish_server_config_event(*state_, "settingsUpdated", parse(R"({"x":1})"));
  run_until([&] { return texts().size() >= 4; });
  close();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":{"environment":"stub"}},"requestId":1})",
                R"({"_tag":"Exit","exit":{"_tag":"Success","value":{"enableAssistantStreaming":true}},"requestId":2})",
                R"({"_tag":"Chunk","requestId":3,"values":[{"config":{"environment":"stub"},"type":"snapshot","version":1}]})",
                R"({"_tag":"Chunk","requestId":3,"values":[{"payload":{"x":1},"type":"settingsUpdated","version":1}]})",
            }));
}

TEST_F(InterfaceConnectionTest, AccessStreamSendsASnapshotPerChange) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"subscribeAuthAccess"})");
  // Taken before anything changes the store, so the first snapshot must carry just this revision.
  const auto first_revision = state_->auth->revision().current();
  run_until([&] { return texts().size() >= 1; });
  const auto link = state_->auth->create_pairing_link(std::string_view("laptop"), std::nullopt, 3600);
  // Each change waits for the snapshot of the one before. Made back to back, two changes could
  // show up in a single snapshot.
  run_until([&] { return texts().size() >= 2; });
  state_->auth->revoke_pairing_link(link.id);
  run_until([&] { return texts().size() >= 3; });
  close();
  const auto got = frames();
  ASSERT_EQ(got.size(), 3u);
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Json& item = got[i]["values"][0];
    EXPECT_EQ(item["type"], "snapshot");
    EXPECT_EQ(item["version"], 1);
    EXPECT_TRUE(item["payload"].contains("pairingLinks"));
    if (i == 0) EXPECT_EQ(item["revision"], first_revision);
    else EXPECT_GT(item["revision"].get<std::uint64_t>(), last);
    last = item["revision"].get<std::uint64_t>();
  }
  EXPECT_EQ(got[1]["values"][0]["payload"]["pairingLinks"].size(), 1u);
  EXPECT_EQ(got[2]["values"][0]["payload"]["pairingLinks"].size(), 0u);
}

TEST_F(InterfaceConnectionTest, VcsStatusStreamSendsTheHalvesThatChanged) {
  const Json clean = parse(R"({"isRepo":true,"refName":"main","aheadCount":0,"hasUpstream":true,"pr":null})");
  Json committed = clean;
  committed["aheadCount"] = 1;  // a commit: only the remote half moves
  Json switched = committed;
  switched["refName"] = "topic";  // a switch to a new branch: both halves move
  switched["hasUpstream"] = false;
  switched["aheadCount"] = 0;
  // Four readings, three frames: the first gives the snapshot, the second moves `aheadCount` and
  // so only the remote half, the third repeats the second and sends nothing, and the fourth moves
  // both halves, which share one chunk. `isRepo` and `refName` form the local half, the rest the
  // remote one.
  vcs_readings_ = {clean, committed, committed, switched};
  start();
  // A missing folder and one outside the projects are both refused, with their own detail text and
  // an empty `cwd` in the error.
  send(R"({"_tag":"Request","id":1,"tag":"subscribeVcsStatus","payload":{}})");
  send(R"({"_tag":"Request","id":2,"tag":"subscribeVcsStatus","payload":{"cwd":"/elsewhere"}})");
  run_until([&] { return texts().size() >= 2; });
  send(R"({"_tag":"Request","id":3,"tag":"subscribeVcsStatus","payload":{"cwd":"/repo"}})");
  run_until([&] { return texts().size() >= 5; });
  // Time for several more polls at 5 ms. They read the last status again and must not add a frame.
  settle(std::chrono::milliseconds(50));
  close();
  EXPECT_EQ(texts(),
            (std::vector<std::string>{
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"GitManagerError","cwd":"","detail":"cwd is required","operation":"subscribeVcsStatus"}}]},"requestId":1})",
                R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"GitManagerError","cwd":"","detail":"/elsewhere is not a project directory of this server","operation":"subscribeVcsStatus"}}]},"requestId":2})",
                R"({"_tag":"Chunk","requestId":3,"values":[{"_tag":"snapshot","local":{"isRepo":true,"refName":"main"},"remote":{"aheadCount":0,"hasUpstream":true,"pr":null}}]})",
                R"({"_tag":"Chunk","requestId":3,"values":[{"_tag":"remoteUpdated","remote":{"aheadCount":1,"hasUpstream":true,"pr":null}}]})",
                R"({"_tag":"Chunk","requestId":3,"values":[{"_tag":"localUpdated","local":{"isRepo":true,"refName":"topic"}},{"_tag":"remoteUpdated","remote":{"aheadCount":0,"hasUpstream":false,"pr":null}}]})",
            }));
}

TEST_F(InterfaceConnectionTest, VcsStatusRefreshReadsTheFollowedDirectoryAgainAtOnce) {
  const Json clean = parse(R"({"isRepo":true,"refName":"main","aheadCount":0,"hasUpstream":true,"pr":null})");
  Json committed = clean;
  committed["aheadCount"] = 1;
  vcs_readings_ = {clean, committed};
  // Readings an hour apart: only the refresh can bring the second one within the test.
  auto s = std::make_shared<InterfaceServices>(*services_);
  s->vcs_watchers = VcsStatusWatchers::create(vcs_read_, [](const std::string&) { return std::string("/repo"); },
                                              std::chrono::hours(1));
  // Replaced before `start`, so the connection gets the watchers with the long pause.
  services_ = s;
  start();
  send(R"({"_tag":"Request","id":1,"tag":"subscribeVcsStatus","payload":{"cwd":"/repo"}})");
  // The first reading must be taken before the refresh; otherwise the refresh would not be the one
  // to bring the second.
  run_until([&] { return texts().size() >= 1; });
  send(R"({"_tag":"Request","id":2,"tag":"vcs.refreshStatus","payload":{"cwd":"/repo"}})");
  run_until([&] { return texts().size() >= 3; });
  close();
  ASSERT_EQ(texts().size(), 3u);
  // The refresh is answered before the changed status appears on the stream.
  EXPECT_EQ(frames()[1]["requestId"], 2);
  EXPECT_EQ(frames()[1]["exit"]["_tag"], "Success");
  EXPECT_EQ(texts()[2], R"({"_tag":"Chunk","requestId":1,"values":[{"_tag":"remoteUpdated","remote":{"aheadCount":1,"hasUpstream":true,"pr":null}}]})");
  // One reading for the subscription and one for the refresh; the hourly poll had no part in it.
  EXPECT_EQ(vcs_reads_, 2);
}

TEST_F(InterfaceConnectionTest, VcsStatusOutsideTheProjectsIsRefusedAndReadsNothing) {
  vcs_readings_ = {parse(R"({"isRepo":true})")};
  start(server::auth::SessionPrincipal{pair_session({"orchestration:read"})});
  send(R"({"_tag":"Request","id":1,"tag":"subscribeVcsStatus","payload":{"cwd":"/etc"}})");
  run_until([&] { return texts().size() >= 1; });
  // Gives a watcher started by mistake the time to read something.
  settle(std::chrono::milliseconds(30));
  close();
  EXPECT_EQ(vcs_reads_, 0);
  // The refusal comes before a watcher exists, not just before its status is sent.
  EXPECT_EQ(services_->vcs_watchers->started(), 0u);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0]["exit"]["cause"][0]["error"]["detail"], "/etc is not a project directory of this server");
}

TEST_F(InterfaceConnectionTest, StreamsOfOneWorkTreeShareOneWatcher) {
  vcs_readings_ = {parse(R"({"isRepo":true,"refName":"main"})")};
  start();
  constexpr int kStreams = 1000;
  // Queued directly and not with `send`, which pumps up to 20 ms per frame and could take 20
  // seconds for a thousand.
  for (int i = 0; i < kStreams; ++i)
    ws_->client_sends_text(R"({"_tag":"Request","id":)" + std::to_string(i) +
                           R"(,"tag":"subscribeVcsStatus","payload":{"cwd":"/repo/)" + std::to_string(i) + R"("}})");
  // A thousand subscriptions take a few hundred milliseconds alone and several seconds on a machine that
  // runs the other suites beside this one.
  run_until([&] { return texts().size() >= kStreams; }, std::chrono::seconds(30));
  ASSERT_EQ(texts().size(), static_cast<std::size_t>(kStreams));
  for (const Json& frame : frames()) EXPECT_EQ(frame["values"][0]["_tag"], "snapshot");
  EXPECT_EQ(services_->vcs_watchers->started(), 1u);
  EXPECT_EQ(services_->vcs_watchers->running(), 1u);
  // Each of the thousand folders is new and is looked up once, though all lead to the same
  // watcher.
  EXPECT_EQ(vcs_locates_, kStreams);
  // A folder already followed is not looked up again.
  send(R"({"_tag":"Request","id":"again","tag":"subscribeVcsStatus","payload":{"cwd":"/repo/7"}})");
  run_until([&] { return texts().size() > kStreams; });
  EXPECT_EQ(vcs_locates_, kStreams);
  EXPECT_EQ(frames().back()["values"][0]["_tag"], "snapshot");
  close();
  // The last stream to go stops the watcher.
  run_until([&] { return services_->vcs_watchers->running() == 0; });
  EXPECT_EQ(services_->vcs_watchers->running(), 0u);
}

TEST_F(InterfaceConnectionTest, OpenStreamsPerConnectionAreCapped) {
  auto s = std::make_shared<InterfaceServices>(*services_);
  // Must be set before `start`. Streams 1 and 2 fill the two places, 3 and 4 are refused, and the
  // interrupt of 1 makes room for 5.
  s->max_open_streams = 2;
  services_ = s;
  start();
  send(R"({"_tag":"Request","id":1,"tag":"orchestration.subscribeShell","payload":{"hold":true}})");
  send(R"({"_tag":"Request","id":2,"tag":"orchestration.subscribeShell","payload":{"hold":true}})");
  send(R"({"_tag":"Request","id":3,"tag":"orchestration.subscribeShell","payload":{"hold":true}})");
  send(R"({"_tag":"Request","id":4,"tag":"subscribeVcsStatus","payload":{"cwd":"/repo"}})");
  send(R"({"_tag":"Interrupt","requestId":1})");
  send(R"({"_tag":"Request","id":5,"tag":"orchestration.subscribeShell","payload":{"hold":true}})");
  // Six frames: the first values of 1, 2 and 5, the refusals of 3 and 4, and the interrupted
  // `Exit` of 1.
  run_until([&] { return texts().size() >= 6; });
  close();
  // Request 4 would not appear in this list even if it were let in, as status streams do not use
  // `start_stream`; the refusals are therefore counted below.
  EXPECT_EQ(streams_started_.size(), 3u);  // 1, 2 and 5
  int refused = 0;
  for (const Json& frame : frames()) {
    // Passes over chunks, successful exits, which have no `cause`, and the `Interrupt` exit of
    // stream 1.
    if (frame["_tag"] != "Exit" || !frame["exit"].contains("cause") || frame["exit"]["cause"][0]["_tag"] != "Fail")
      continue;
    ++refused;
    EXPECT_TRUE(frame["requestId"] == 3 || frame["requestId"] == 4) << frame;
    EXPECT_NE(support::to_json_text(frame).find("too many open streams on this connection (at most 2)"),
              std::string::npos)
        << frame;
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(frames().back()["requestId"], 5);  // room again once stream 1 was interrupted
}

TEST_F(InterfaceConnectionTest, TheConnectionEndsWhileAGitReadingRuns) {
  start();
  send(R"({"_tag":"Request","id":1,"tag":"subscribeVcsStatus","payload":{"cwd":"/slow"}})");
  close();  // the stream is stopped during its first reading; the reading finishes on its own
  // The reading outlasts the connection and its result goes nowhere. `TearDown` pumps long enough
  // for the job to land.
  EXPECT_TRUE(texts().empty());
}

TEST_F(InterfaceConnectionTest, AFailedWriteDropsLaterFramesButReadingGoesOn) {
  start();
  // Broken before the first frame, so neither the pong nor the answer gets out.
  ws_->break_writes();
  send(R"({"_tag":"Ping"})");
  send(R"({"_tag":"Request","id":1,"tag":"echo"})");
  EXPECT_FALSE(ended_);
  close();
  EXPECT_TRUE(texts().empty());
  // The request was still read and run after the write had failed; only the client's closing ends
  // the connection.
  EXPECT_EQ(calls_, std::vector<std::string>{"echo"});
}

// Depth 2 gives `[[]]`: valid JSON whose only content is its nesting.
std::string nested_array(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A read-only session is enough to reach the id echo; ids nested 100,000 deep once crashed the server.
TEST_F(InterfaceConnectionTest, AFrameNestedTooDeeplyClosesTheSocketAndTheServerGoesOn) {
  const std::string deep = nested_array(100'000);
  // The nesting sits in the id of a call, of an interrupt and of a stream request, and in a
  // payload, so each way through the connection that handles such a value is covered.
  const std::vector<std::string> hostile = {
      R"({"_tag":"Request","id":)" + deep + R"(,"tag":"orchestration.dispatchCommand","payload":{}})",
      R"({"_tag":"Interrupt","requestId":)" + deep + "}",
      R"({"_tag":"Request","id":)" + deep + R"(,"tag":"subscribeVcsStatus","payload":{"cwd":"/repo"}})",
      R"({"_tag":"Request","id":1,"tag":"echo","payload":)" + deep + "}",
  };
  const auto session = pair_session({"orchestration:read"});
  for (const std::string& frame : hostile) {
    // The start of the frame is enough to tell the cases apart; a whole one is over 200,000
    // characters long.
    SCOPED_TRACE(frame.substr(0, 40));
    ws_ = std::make_shared<testing::FakeWs>(io_);
    ended_ = false;
    start(server::auth::SessionPrincipal{session});
    send(frame);
    run_until([&] { return ended_; });
    EXPECT_TRUE(ended_);
    ASSERT_TRUE(ws_->closed_with());
    // 1007 is the WebSocket close code for message data that cannot be accepted. The frame gets no
    // `Exit`, unlike a request with a number out of range.
    EXPECT_EQ(ws_->closed_with()->code, 1007);
    EXPECT_TRUE(texts().empty());
  }
  // A new connection is served, and an id nested within the budget is echoed unchanged.
  ws_ = std::make_shared<testing::FakeWs>(io_);
  ended_ = false;
  start();
  // 100 levels are within the limit, and the id must come back with every bracket.
  const std::string shallow = nested_array(100);
  send(R"({"_tag":"Request","id":)" + shallow + R"(,"tag":"echo","payload":1})");
  run_until([&] { return texts().size() >= 1; });
  close();
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], R"({"_tag":"Exit","exit":{"_tag":"Success","value":1},"requestId":)" + shallow + "}");
}

// The entry point the socket endpoint calls, with the real method table and documents.
TEST_F(InterfaceConnectionTest, TheRealServicesAnswerDocumentsAndUnknownMethods) {
  // Spawned without `services_`, and so not through `start`. The first `send` pumps the context
  // and gets the connection going.
  asio::co_spawn(io_, run_interface_connection(ws_, state_, server::auth::OwnerPrincipal{}),
                 [this](std::exception_ptr) { ended_ = true; });
  send(R"({"_tag":"Request","id":1,"tag":"server.getSettings"})");
  run_until([&] { return texts().size() >= 1; });
  send(R"({"_tag":"Request","id":2,"tag":"server.getConfig"})");
  // One request at a time, so that the three answers can be checked by position.
  run_until([&] { return texts().size() >= 2; });
  send(R"({"_tag":"Request","id":3,"tag":"no.suchMethod"})");
  run_until([&] { return texts().size() >= 3; });
  close();
  const auto got = frames();
  ASSERT_EQ(got.size(), 3u);
  // The state directory is new, so this is the value the settings have when nothing has been
  // stored.
  EXPECT_EQ(got[0]["exit"]["value"]["enableAssistantStreaming"], true);
  EXPECT_EQ(got[1]["exit"]["_tag"], "Success");
  EXPECT_TRUE(got[1]["exit"]["value"].is_object());
  EXPECT_EQ(support::to_json_text(got[2]),
            R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Die","defect":"unknown method no.suchMethod"}]},"requestId":3})");
}

}  // namespace
}  // namespace kavri::net
