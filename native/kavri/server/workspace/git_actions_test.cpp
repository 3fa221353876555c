/*
 * Tests the pull request methods and the relay of stacked git actions, with fake bodies in place
 * of real work. One fixture runs resolve_pull_request to its end and looks at the answer and at
 * the jobs the body was handed. The other spawns relay_git_action_stream on an io_context that the
 * tests poll by hand, so a test can stop between two steps and see how far the action got. Events
 * go from the fake action through GitActionEvents to the relay, then into a bounded queue whose
 * receiver the test holds.
 */
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/workspace/git_actions.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {
namespace {

namespace asio = boost::asio;
using support::Json;
using testing::GitSandbox;

class PullRequestMethods : public ::testing::Test {
 protected:
  // The repository is the state's project, so a cwd there is accepted while a path such as /etc is
  // rejected.
  void SetUp() override {
    box_.repo_with_commit("repo");
    state_ = testing::state_with_project(box_.path() / "home" / "state", box_.path("repo").string());
    ASSERT_TRUE(state_);
    bodies_.resolve_pull_request_task = [this](const PullRequestJob& job) -> GitActionResult {
      jobs_.push_back(job);
      return Json::object({{"ok", true}});
    };
  }
  GitActionResult call(std::string method, Json params) {
    return server::testing::run_coroutine(resolve_pull_request(state_, nullptr, std::move(method), std::move(params), bodies_));
  }
  GitSandbox box_;
  std::shared_ptr<AppState> state_;
  GitActionBodies bodies_;
  std::vector<PullRequestJob> jobs_;
};

TEST_F(PullRequestMethods, ParametersAreCheckedBeforeAnyWork) {
  const std::string repo = box_.path("repo").string();
  EXPECT_EQ(call("git.resolvePullRequest", Json::object({{"cwd", repo}})).error(),
            (RpcError{RpcErrorCode::invalid_params, "reference is required", std::nullopt}));
  EXPECT_EQ(call("git.resolvePullRequest", Json::object({{"cwd", "  "}, {"reference", "1"}})).error(),
            (RpcError{RpcErrorCode::invalid_params, "cwd is required", std::nullopt}));
  // Both parameters are well formed, but the folder lies outside the project: the code is
  // rejected, not invalid_params.
  EXPECT_EQ(call("git.resolvePullRequest", Json::object({{"cwd", "/etc"}, {"reference", "1"}})).error().code,
            RpcErrorCode::rejected);
  EXPECT_TRUE(jobs_.empty());

  // No mode is given, so the job must carry "local"; the padded reference must reach the body
  // untrimmed.
  EXPECT_EQ(*call("git.preparePullRequestThread", Json::object({{"cwd", repo}, {"reference", " #12 "}})),
            Json::object({{"ok", true}}));
  EXPECT_TRUE(call("git.preparePullRequestThread",
                   Json::object({{"cwd", repo}, {"reference", "12"}, {"mode", ""}, {"threadId", "t"}})));
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_EQ(jobs_[0].method, "git.preparePullRequestThread");
  EXPECT_EQ(jobs_[0].cwd, repo);
  EXPECT_EQ(jobs_[0].reference, " #12 ");
  EXPECT_EQ(jobs_[0].mode, "local");
  EXPECT_EQ(jobs_[0].worktrees_root, box_.path() / "home" / "worktrees");
  // An empty mode counts as given: the default replaces only an absent one.
  EXPECT_EQ(jobs_[1].mode, "");
}

TEST_F(PullRequestMethods, MissingOrFailingBodies) {
  const Json params = Json::object({{"cwd", box_.path("repo").string()}, {"reference", "1"}});
  auto none = server::testing::run_coroutine(resolve_pull_request(state_, nullptr, "git.resolvePullRequest", params, {}));
  EXPECT_EQ(none.error(),
            (RpcError{RpcErrorCode::unavailable, "git.resolvePullRequest is not available on this server yet", std::nullopt}));
  // The exception must come back as an internal error in the result and not escape through
  // run_coroutine.
  bodies_.resolve_pull_request_task = [](const PullRequestJob&) -> GitActionResult { throw std::runtime_error("boom"); };
  auto failed = call("git.resolvePullRequest", params);
  EXPECT_EQ(failed.error().code, RpcErrorCode::internal);
}

// Tells how an action's frame ended: run to its end, or destroyed on the way (aborted).
struct EndGuard {
  explicit EndGuard(std::string* out) : ended(out) {}
  // Runs on each way out of the frame, also when a suspended coroutine is destroyed; only code
  // that set finished first reports a full run. The string must outlive the frame.
  ~EndGuard() { *ended = finished ? "finished" : "aborted"; }
  EndGuard(const EndGuard&) = delete;
  EndGuard& operator=(const EndGuard&) = delete;
  std::string* ended;
  bool finished = false;
};

// A relay on a single-threaded loop, with the client's end of the stream in the test's hand.
class GitActionRelay : public ::testing::Test {
 protected:
  void start(GitActionBodies bodies, std::size_t sink_capacity = 64) {
    auto [sink, items] = streams::StreamItemQueue::create(sink_capacity);
    items_ = std::move(items);
    relay_ = support::async::TaskHandle::spawn(io_.get_executor(), [bodies = std::move(bodies), sink = std::move(sink)]() mutable {
      return relay_git_action_stream(nullptr, nullptr, Json::object({{"action", "commit"}}), std::move(sink), std::move(bodies));
    });
  }
  void settle() {
    // poll() runs what is ready and does not wait, so an hour-long timer cannot hold a test up. An
    // io_context that ran out of work stays stopped, and poll() would then return 0 at once, hence
    // the restart before each round.
    io_.restart();
    while (io_.poll() > 0) io_.restart();
  }
  std::vector<std::string> take() {
    settle();
    std::vector<std::string> out;
    while (auto item = items_.try_recv()) {
      if (auto* error = std::get_if<RpcError>(&*item)) out.push_back("error " + error->message);
      else out.push_back(support::to_json_text(std::get<Json>(*item)));
      // Taking an item frees a slot; a blocked relay has to run before the next try_recv, or a
      // queue of capacity 1 would look empty after one item.
      settle();
    }
    return out;
  }

  // An action that sends `count` events, then waits (for an hour) unless `wait` is false; `sent` counts
  // the sends that went through, `ended` tells how its frame ended.
  GitActionBodies action(int count, bool wait) {
    GitActionBodies bodies;
    bodies.run_stacked_git_action = [this, count, wait](std::shared_ptr<AppState>, methods::CallerPrincipal, Json params,
                                                        GitActionEvents events) -> asio::awaitable<void> {
      EndGuard guard(&ended_);
      for (int i = 0; i < count; ++i) {
        Json event = Json::object();
        event["action"] = params["action"];
        event["n"] = i;
        // A refused send leaves with finished still false, so the guard reports "aborted".
        if (!co_await events.send(std::move(event))) co_return;
        ++sent_;
      }
      if (wait) {
        // Nothing in a test lets an hour pass: the action leaves this wait only by cancellation or
        // by the destruction of its frame, and both skip the line that sets finished.
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
      }
      guard.finished = true;
    };
    return bodies;
  }

  int sent_ = 0;
  std::string ended_ = "running";
  streams::StreamItemQueue::Receiver items_;
  support::async::TaskHandle relay_;
  asio::io_context io_;  // last: its pending frames go first, while what they touch is still there
};

TEST_F(GitActionRelay, RelaysEveryEventInOrderThenEnds) {
  start(action(3, false));
  EXPECT_EQ(take(), (std::vector<std::string>{R"({"action":"commit","n":0})", R"({"action":"commit","n":1})",
                                              R"({"action":"commit","n":2})"}));
  EXPECT_EQ(ended_, "finished");
  EXPECT_TRUE(items_.finished());
  EXPECT_TRUE(relay_.finished());
}

TEST_F(GitActionRelay, ASlowClientHoldsTheActionBack) {
  start(action(100, false), 1);
  settle();
  // Of 100 events at most 34 go through before anything is read: with 1 in the queue and 1 in the
  // relay's hand, 32 are left for the stream's own room.
  EXPECT_GE(sent_, 32);
  EXPECT_LE(sent_, 34);  // the queue, the event in the relay's hand, the stream's own room
  EXPECT_EQ(ended_, "running");
  EXPECT_EQ(take().size(), 100u);
  EXPECT_EQ(ended_, "finished");
  EXPECT_TRUE(items_.finished());
}

TEST_F(GitActionRelay, AClosedStreamAbortsTheAction) {
  start(action(1, true));
  items_.stop();  // the client went away; the relay notices at its next send
  settle();
  // The one send went through although the client was gone: it only hands the event to the relay,
  // whose own send into the queue then fails.
  EXPECT_EQ(sent_, 1);
  EXPECT_EQ(ended_, "aborted");
  EXPECT_TRUE(relay_.finished());
}

TEST_F(GitActionRelay, AStoppedRelayAbortsTheAction) {
  start(action(1, true));
  // Once the event is read the action sits in its timer with nothing left to send, so only the
  // stop can end it.
  EXPECT_EQ(take().size(), 1u);
  relay_.stop();
  settle();
  EXPECT_EQ(ended_, "aborted");
  EXPECT_TRUE(relay_.finished());
}

TEST_F(GitActionRelay, WithoutABodyTheStreamAnswersUnavailable) {
  start(GitActionBodies{});
  EXPECT_EQ(take(), (std::vector<std::string>{"error git.runStackedAction is not available on this server yet"}));
  EXPECT_TRUE(items_.finished());
}

}  // namespace
}  // namespace kavri::server::workspace
