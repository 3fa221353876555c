// The three terminal streams over real shells, each run as a task on a strand of a loop of its own.
#include "kavri/server/terminal/terminal_streams.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <thread>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/server/methods/streams/stream_test_support.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/terminal/terminal_test_support.hpp"
#include "kavri/server/workspace/project_directory.hpp"

namespace kavri::server::terminal {
namespace {

using namespace std::chrono_literals;
using streams::StreamItem;
using streams::testing::item_value;
using support::Json;
using testing::eventually;

// One stream body running on a strand of its own loop, as a connection's streams do; the test takes its items
// as they come.
class StreamRun {
 public:
  template <class Body>
  explicit StreamRun(Body body, unsigned threads = 1) {
    auto [sink, items] = streams::StreamItemQueue::create(64);
    items_ = std::move(items);
    task_ = support::async::TaskHandle::spawn(
        boost::asio::make_strand(io_->get_executor()),
        [body = std::move(body), sink = std::move(sink)]() mutable -> boost::asio::awaitable<void> {
          auto running = body(std::move(sink));
          co_await std::move(running);
        });
    for (unsigned n = 0; n < threads; ++n) threads_.emplace_back([this] { io_->run(); });
  }
  ~StreamRun() {
    task_.stop();
    const bool finished = eventually([this] { return task_.finished(); }, 5s);
    EXPECT_TRUE(finished) << "the stream did not end when it was stopped";
    // As every owner of a context does before it goes: no pool thread may still be handing anything to it.
    EXPECT_TRUE(support::async::drain_blocking_pools(5s));
    io_->stop();
    for (std::thread& thread : threads_) thread.join();
    // A task that did not end still waits on a channel, which the fixture's teardown notifies: that must find
    // a stopped context, never a destroyed one.
    if (!finished) static_cast<void>(io_.release());
  }

  // The next item, or none within the patience.
  std::optional<StreamItem> next(std::chrono::milliseconds patience = testing::kShellPatience) {
    std::optional<StreamItem> item;
    eventually([&] { return (item = items_.try_recv()).has_value() || items_.finished(); }, patience);
    return item;
  }
  Json next_value() {
    auto item = next();
    EXPECT_TRUE(item.has_value());
    if (item && std::holds_alternative<RpcError>(*item)) ADD_FAILURE() << std::get<RpcError>(*item).message;
    return item && !std::holds_alternative<RpcError>(*item) ? item_value(*item) : Json();
  }
  // The items up to and including the first value of `type`.
  std::vector<Json> until(std::string_view type) {
    std::vector<Json> seen;
    for (;;) {
      Json value = next_value();
      if (value.is_null()) return seen;
      seen.push_back(value);
      if (value["type"] == type) return seen;
    }
  }
  // True once the body has let go of its sink and every item was taken.
  bool ended() {
    return eventually([this] { return items_.finished(); }, 5s);
  }

 private:
  std::unique_ptr<boost::asio::io_context> io_ = std::make_unique<boost::asio::io_context>();
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_->get_executor()};
  streams::StreamItemQueue::Receiver items_;
  support::async::TaskHandle task_;
  std::vector<std::thread> threads_;
};

// A server whose one project's workspace root is `root`.
std::shared_ptr<AppState> state_with_project(const std::filesystem::path& state_dir, const std::filesystem::path& root) {
  auto runtime = open_server_runtime(state_dir);
  if (!runtime) std::abort();
  ServerIdentity identity;
  identity.state_dir = state_dir;
  identity.environment_id = contracts::EnvironmentId::trusted("env-1");
  identity.server_token = "owner-token-0123456789";
  auto state = build_server_state(std::move(*runtime), identity);
  auto create = std::get<contracts::ProjectCreateCommand>(server::testing::project_create("c-p", "p"));
  create.workspace_root = root.string();
  if (!dispatch_command(state->runtime, create, contracts::OrchestrationActorKind::Client)) std::abort();
  return state;
}

class TerminalStreamsTest : public testing::TerminalFixture {
 protected:
  TerminalStreamsTest() : state_(state_with_project(state_dir_.path(), dir())) { state_->terminals = manager_; }

  StreamRun attach(Json params, unsigned threads = 1) {
    return StreamRun(
        [state = state_, params](streams::StreamSink sink) {
          return run_terminal_attach(state, params, std::move(sink));
        },
        threads);
  }
  Json attach_params(std::string_view thread_id) const {
    return Json{{"threadId", thread_id}, {"cwd", dir().string()}, {"env", {{"PS1", ""}}}};
  }

  server::testing::TempDir state_dir_;
  std::shared_ptr<AppState> state_;
};

TEST_F(TerminalStreamsTest, AttachRefusesAMissingThreadAndATerminalItCannotStart) {
  const Json tagged = {{"_tag", "TerminalSessionLookupError"}, {"threadId", "T"}, {"terminalId", "term-1"}};
  struct Case {
    Json params;
    RpcError error;
  };
  const Case cases[] = {
      {Json{{"terminalId", "term-1"}}, RpcError{RpcErrorCode::invalid_params, "threadId is required", std::nullopt}},
      {Json{{"threadId", "T"}}, RpcError{RpcErrorCode::rejected, "terminal term-1 on thread T not found", tagged}},
      {Json{{"threadId", "T"}, {"cwd", 5}},
       RpcError{RpcErrorCode::rejected, "terminal term-1 on thread T not found", tagged}},
      {Json{{"threadId", "T"}, {"cwd", "/nope"}},
       RpcError{RpcErrorCode::rejected, "Terminal cwd does not exist: /nope",
                Json{{"_tag", "TerminalCwdNotFoundError"}, {"cwd", "/nope"}}}},
      // Only in a project's folder, never in the server's own.
      {Json{{"threadId", "T"}, {"cwd", "/tmp"}}, not_a_project_directory("/tmp")},
      {Json{{"threadId", "T"}, {"cwd", state_dir_.path().string()}}, not_a_project_directory(state_dir_.path().string())},
  };
  for (const auto& c : cases) {
    StreamRun run = attach(c.params);
    const auto item = run.next();
    ASSERT_TRUE(item && std::holds_alternative<RpcError>(*item)) << support::to_json_text(c.params);
    EXPECT_EQ(std::get<RpcError>(*item), c.error);
    EXPECT_TRUE(run.ended());
  }
  EXPECT_TRUE(list_terminal_metadata(manager_).empty());
}

TEST_F(TerminalStreamsTest, AttachWithACwdStartsTheTerminalAndForwardsEverythingButStarted) {
  StreamRun run = attach(attach_params("T"));
  const Json first = run.next_value();
  EXPECT_EQ(first["type"], "snapshot");
  EXPECT_EQ(first["snapshot"]["terminalId"], "term-1");
  EXPECT_EQ(first["snapshot"]["status"], "running");
  EXPECT_EQ(first["snapshot"]["sequence"], 0);

  ASSERT_TRUE(write_terminal_input(manager_, "T", "term-1", "echo he''llo\n").has_value());
  std::string output;
  std::vector<std::string> types;
  while (output.find("hello\r\n") == std::string::npos) {
    const Json value = run.next_value();
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value["threadId"], "T");
    types.push_back(value["type"]);
    if (value["type"] == "output") output += value["data"].get<std::string>();
  }
  // the snapshot already is the shell the attach opened: no start or restart follows it
  EXPECT_EQ(std::ranges::count(types, "started"), 0);
  EXPECT_EQ(std::ranges::count(types, "restarted"), 0);

  // Another terminal's events never reach this stream.
  ASSERT_TRUE(open_terminal_session(manager_, request("T", "term-2")).has_value());
  close_terminal_sessions(manager_, "T", "term-2");
  close_terminal_sessions(manager_, "T", "term-1");
  EXPECT_EQ(run.next_value()["type"], "closed");
}

TEST_F(TerminalStreamsTest, AttachSendsABurstOfOutputWholeAndInOrderThenTheExit) {
  // On a loop of several threads, as the server runs them: the waits for more output or the end of the
  // interval race on the stream's strand.
  StreamRun run = attach(attach_params("T"), 4);
  const Json first = run.next_value();
  ASSERT_EQ(first["type"], "snapshot");
  // Hundreds of reads of the terminal, held and sent in batches: none may be lost, doubled or moved.
  constexpr std::size_t kBytes = 2'000'000;
  const std::string command =
      "stty -echo; head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\000' '\\132'; exit 7\n";
  ASSERT_TRUE(write_terminal_input(manager_, "T", "term-1", command).has_value());
  // Every event after the shell's start, numbered one after another.
  std::optional<std::uint64_t> sequence;
  std::size_t written = 0;
  std::size_t outputs = 0;
  for (;;) {
    const Json value = run.next_value();
    ASSERT_TRUE(value.is_object());
    const std::uint64_t numbered = value["sequence"].get<std::uint64_t>();
    if (sequence) ASSERT_EQ(numbered, *sequence + 1);
    sequence = numbered;
    if (value["type"] != "output") {
      EXPECT_EQ(value["type"], "exited");
      EXPECT_EQ(value["exitCode"], 7);
      break;
    }
    ++outputs;
    written += std::ranges::count(value["data"].get_ref<const std::string&>(), 'Z');
  }
  EXPECT_EQ(written, kBytes);
  EXPECT_GT(outputs, 1u);
}

TEST_F(TerminalStreamsTest, AttachNamesTheDefaultTerminalOnlyForANonStringId) {
  struct Case {
    Json terminal_id;
    std::string used;
  };
  const Case cases[] = {{Json(7), "term-1"}, {Json(""), ""}, {Json("term-3"), "term-3"}};
  for (const auto& c : cases) {
    Json params = attach_params("T");
    params["terminalId"] = c.terminal_id;
    StreamRun run = attach(params);
    EXPECT_EQ(run.next_value()["snapshot"]["terminalId"], c.used);
    EXPECT_TRUE(get_terminal_snapshot(manager_, "T", c.used).has_value());
  }
}

TEST_F(TerminalStreamsTest, RestartIfNotRunningRestartsOnlyAnExitedTerminal) {
  const auto running = open_terminal_session(manager_, request("T"));
  ASSERT_TRUE(running.has_value());
  Json params = attach_params("T");
  params["restartIfNotRunning"] = true;
  {
    StreamRun run = attach(params);
    const Json first = run.next_value();
    EXPECT_EQ(first["snapshot"]["pid"], *running->pid);
    ASSERT_TRUE(clear_terminal_history(manager_, "T", "term-1").has_value());
    EXPECT_EQ(run.next_value()["type"], "cleared");
  }

  testing::ChannelWatch events(*manager_.events);
  ASSERT_TRUE(write_terminal_input(manager_, "T", "term-1", "exit 3\n").has_value());
  events.until("exited");
  params.erase("restartIfNotRunning");
  {
    // Without the flag: the exited snapshot, then what happens after it, the new shell's events included
    // although it numbers them from 1 again.
    StreamRun run = attach(params);
    const Json first = run.next_value();
    EXPECT_EQ(first["snapshot"]["status"], "exited");
    EXPECT_EQ(first["snapshot"]["exitCode"], 3);
    ASSERT_GT(first["snapshot"]["sequence"].get<std::uint64_t>(), 2u);
    ASSERT_TRUE(restart_terminal_session(manager_, request("T")).has_value());
    const Json restarted = run.next_value();
    EXPECT_EQ(restarted["type"], "restarted");
    EXPECT_EQ(restarted["sequence"], 2);
    ASSERT_TRUE(write_terminal_input(manager_, "T", "term-1", "echo ag''ain\n").has_value());
    EXPECT_EQ(run.next_value()["type"], "output");
  }
  ASSERT_TRUE(write_terminal_input(manager_, "T", "term-1", "exit 4\n").has_value());
  events.until("exited");
  params["restartIfNotRunning"] = true;
  StreamRun run = attach(params);
  const Json first = run.next_value();
  EXPECT_EQ(first["snapshot"]["status"], "running");
  EXPECT_EQ(first["snapshot"]["sequence"], 0);
}

TEST_F(TerminalStreamsTest, TheMetadataStreamBeginsWithTheListThenFollowsItsChanges) {
  StreamRun empty([state = state_](streams::StreamSink sink) {
    return run_terminal_metadata_subscription(state, std::move(sink));
  });
  EXPECT_EQ(empty.next_value(), (Json{{"type", "snapshot"}, {"terminals", Json::array()}}));

  const auto opened = open_terminal_session(manager_, request("T"));
  ASSERT_TRUE(opened.has_value());
  const Json upsert = empty.next_value();
  EXPECT_EQ(upsert["type"], "upsert");
  EXPECT_EQ(upsert["terminal"]["pid"], *opened->pid);

  StreamRun listed([state = state_](streams::StreamSink sink) {
    return run_terminal_metadata_subscription(state, std::move(sink));
  });
  const Json first = listed.next_value();
  ASSERT_EQ(first["terminals"].size(), 1u);
  EXPECT_EQ(first["terminals"][0], upsert["terminal"]);
  close_terminal_sessions(manager_, "T", std::nullopt);
  EXPECT_EQ(listed.next_value(), (Json{{"type", "remove"}, {"threadId", "T"}, {"terminalId", "term-1"}}));
}

TEST_F(TerminalStreamsTest, TheEventStreamCarriesEveryTerminalsEvents) {
  StreamRun run(
      [state = state_](streams::StreamSink sink) { return run_terminal_event_subscription(state, std::move(sink)); });
  // The subscription is taken when the task first runs: a terminal cleared until the stream shows it.
  ASSERT_TRUE(open_terminal_session(manager_, request("S")).has_value());
  ASSERT_TRUE(eventually([&] {
    clear_terminal_history(manager_, "S", "term-1");
    const auto item = run.next(20ms);
    return item && item_value(*item)["type"] == "cleared";
  }));
  while (run.next(50ms)) {
  }
  open_terminal_session(manager_, request("T", "term-1"));
  open_terminal_session(manager_, request("U", "term-2"));
  const Json a = run.next_value();
  const Json b = run.next_value();
  EXPECT_EQ(a["type"], "started");
  EXPECT_EQ(a["threadId"], "T");
  EXPECT_EQ(b["type"], "started");
  EXPECT_EQ(b["threadId"], "U");
}

methods::CallerPrincipal paired(std::string session_id) {
  auth::SessionPrincipal session;
  session.record.session_id = std::move(session_id);
  return std::make_shared<const auth::AuthPrincipal>(std::move(session));
}

TEST_F(TerminalStreamsTest, APairedClientFindsOnlyThreadsTheServerHasAndOnlyItsOwnTerminals) {
  ASSERT_TRUE(dispatch_command(state_->runtime, server::testing::thread_create("c-t", "T", "p"),
                               contracts::OrchestrationActorKind::Client));
  const methods::CallerPrincipal client = paired("a");
  // The owner's terminal on the thread, which the client never sees.
  ASSERT_TRUE(open_terminal_session(manager_, request("T", "term-9")).has_value());

  for (const std::string thread : {"nope", "U"}) {
    StreamRun refused([state = state_, client, params = attach_params(thread)](streams::StreamSink sink) {
      return run_terminal_attach(state, params, std::move(sink), client);
    });
    const auto item = refused.next();
    ASSERT_TRUE(item && std::holds_alternative<RpcError>(*item)) << thread;
    EXPECT_EQ(std::get<RpcError>(*item), (RpcError{RpcErrorCode::not_found, "thread " + thread + " does not exist", std::nullopt}));
  }
  // The owner opens terminals in a thread its interface has not created yet (a draft).
  {
    StreamRun draft = attach(attach_params("U"));
    EXPECT_EQ(draft.next_value()["snapshot"]["status"], "running");
  }

  StreamRun events([state = state_, client](streams::StreamSink sink) {
    return run_terminal_event_subscription(state, std::move(sink), client);
  });
  StreamRun mine([state = state_, client, params = attach_params("T")](streams::StreamSink sink) {
    return run_terminal_attach(state, params, std::move(sink), client);
  });
  EXPECT_EQ(mine.next_value()["snapshot"]["terminalId"], "term-1");
  // The event stream subscribes when its task first runs: its own terminal cleared until it shows it.
  ASSERT_TRUE(eventually([&] {
    clear_terminal_history(manager_, "T", "term-1", "session:a");
    const auto item = events.next(20ms);
    return item && item_value(*item)["type"] == "cleared";
  }));
  while (events.next(50ms)) {
  }
  StreamRun metadata([state = state_, client](streams::StreamSink sink) {
    return run_terminal_metadata_subscription(state, std::move(sink), client);
  });
  const Json listed = metadata.next_value();
  ASSERT_EQ(listed["terminals"].size(), 1u) << listed;
  EXPECT_EQ(listed["terminals"][0]["terminalId"], "term-1");
  // The owner's terminal talks; the client's event stream hears only its own.
  ASSERT_TRUE(write_terminal_input(manager_, "T", "term-9", "echo own''er\n").has_value());
  ASSERT_TRUE(write_terminal_input(manager_, "T", "term-1", "echo cli''ent\n").has_value());
  std::string heard;
  while (heard.find("client") == std::string::npos) {
    const Json value = events.next_value();
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value["terminalId"], "term-1") << value;
    if (value["type"] == "output") heard += value["data"].get<std::string>();
  }
  close_terminal_sessions(manager_, "T", "term-9");
  close_terminal_sessions(manager_, "T", "term-1");
  EXPECT_EQ(metadata.next_value(), (Json{{"type", "remove"}, {"threadId", "T"}, {"terminalId", "term-1"}}));
}

}  // namespace
}  // namespace kavri::server::terminal
