/*
 * Runs the reactor against real git repositories in a sandbox and checks the refs, summaries,
 * activities and log lines it leaves. A `ScriptedThread` stores the events of a conversation and
 * returns their sequences; `wait_handled` on such a sequence lets the reactor catch up before
 * anything is inspected. Edits to the files are placed between those waits, because a checkpoint
 * holds whatever the workspace contains at the moment of its capture. The later tests hold up git
 * or the reactor on purpose, to check lag and independent threads.
 */
#include "kavri/server/checkpoint/checkpoint_reactor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/checkpoint/checkpoint_git.hpp"
#include "kavri/server/checkpoint/checkpoint_test_support.hpp"
#include "kavri/server/checkpoint/turn_baselines.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::checkpoint {
namespace {

namespace c = contracts;
using testing::ReactorThread;
using testing::ScriptedThread;
using testing::read_thread;
using workspace::testing::GitSandbox;
using Status = c::OrchestrationSessionStatus;

// Keeps the lines that begin with the level and the reactor's log target, so output from other
// parts of the server can't upset the counts.
std::vector<std::string> reactor_lines(const support::log::Capture& capture, std::string_view level) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.starts_with(std::string(level) + " kavri_server::checkpoint_reactor")) out.push_back(line);
  return out;
}

// Every event the broadcast carried since `receiver` subscribed, by type.
std::size_t count_events(EventBroadcast::Receiver& receiver, c::OrchestrationEventType type) {
  // Empties the receiver while counting, so a second call on the same receiver sees only what was
  // sent after the first. Anything that is not an event ends the count.
  std::size_t n = 0;
  for (;;) {
    auto next = receiver.try_recv();
    auto* event = std::get_if<StoredEvent>(&next);
    if (!event) return n;
    if (c::event_type_of((*event)->body) == type) ++n;
  }
}

// Gives each test a sandbox with a project and a server state that knows it. A test calls `start`
// first, since `root_` and `state_` are unset before that.
class CheckpointReactorTest : public ::testing::Test {
 protected:
  // `project` is the project's workspace root below the sandbox; `with_git` makes it a repository with
  // a.txt and b.txt committed.
  void start(const std::string& project = "ws", bool with_git = true) {
    if (with_git) {
      git_.sh("", "git init -q -b main " + project);
      git_.write(project + "/a.txt", "one\n");
      git_.write(project + "/b.txt", "two\n");
      git_.sh(project, "git add -A && git commit -q -m base");
    } else {
      std::filesystem::create_directories(git_.path() / project);
    }
    root_ = git_.path(project).string();
    // The state's folder lies beside the project and not in it, so its files never show up in the
    // project's git status or in a checkpoint.
    state_ = workspace::testing::state_with_project(git_.path() / "state", root_);
    ASSERT_TRUE(state_);
  }
  std::string sh_out(const std::string& command) const { return git_.out(root_, command); }
  void write(const std::string& name, const std::string& text) const { git_.write(root_ + "/" + name, text); }

  // Declared first and therefore destroyed last: the state, whose folder lies inside the sandbox,
  // goes before it.
  GitSandbox git_;
  std::string root_;
  std::shared_ptr<AppState> state_;
};

// Follows one turn from request to summary and then checks that the user's branch, HEAD and index
// are what they were before.
TEST_F(CheckpointReactorTest, ScriptedTurnLeavesOneSummaryAndTheUsersRepositoryAlone) {
  start();
  git_.write(root_ + "/staged.txt", "staged\n");
  git_.sh(root_, "git add staged.txt");  // the user's own index entry must survive
  // Taken with `staged.txt` already in the index, for comparison at the end of the test.
  const std::string status_before = sh_out("git status --porcelain");
  const std::string head_before = sh_out("git rev-parse HEAD");

  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "abc", &rx);
  thread.create();
  // The wait matters: files edited before the baseline is captured would belong to the baseline
  // and be missing from the turn's changes.
  ASSERT_TRUE(rx.wait_handled(thread.turn_start()));
  // The baseline, and the first turn's start (the same commit).
  EXPECT_EQ(sh_out("git for-each-ref --format='%(refname)' refs/kavricode"),
            "refs/kavricode/checkpoints/YWJj/start/1\nrefs/kavricode/checkpoints/YWJj/turn/0");
  // The first request captures the baseline itself, so the start ref is pointed at that commit
  // instead of getting a new one.
  EXPECT_EQ(sh_out("git rev-parse refs/kavricode/checkpoints/YWJj/start/1"),
            sh_out("git rev-parse refs/kavricode/checkpoints/YWJj/turn/0"));

  thread.session(Status::Running, "T1");
  write("a.txt", "one\nmore\n");
  write("new/c.txt", "c\n");
  thread.assistant_text("a1", "T1", "Done.");
  thread.assistant_text("a2", "T1", "   ");  // blank: never the turn's message
  // Subscribed before the end of the turn, so that the completion event is among those counted
  // below.
  auto events = state_->runtime.event_broadcast->subscribe();
  ASSERT_TRUE(rx.wait_handled(thread.session(Status::Ready, std::nullopt)));

  c::OrchestrationThread seen = read_thread(state_->runtime, "abc");
  ASSERT_EQ(seen.checkpoints.size(), 1u);
  const auto& summary = seen.checkpoints[0];
  EXPECT_EQ(summary.turn_id.view(), "T1");
  EXPECT_EQ(summary.checkpoint_turn_count, 1u);
  EXPECT_EQ(summary.checkpoint_ref.view(), "refs/kavricode/checkpoints/YWJj/turn/1");
  EXPECT_EQ(summary.status, c::OrchestrationCheckpointStatus::Ready);
  ASSERT_TRUE(summary.assistant_message_id);
  // The newer message `a2` holds nothing but spaces, so the summary names `a1`.
  EXPECT_EQ(summary.assistant_message_id->view(), "a1");
  // `new/c.txt` is listed although the user's repository never tracked it. `staged.txt` is not,
  // because it was there when the turn started.
  const std::vector<c::OrchestrationCheckpointFile> files = {
      {.path = "a.txt", .kind = "modified", .additions = 1, .deletions = 0},
      {.path = "new/c.txt", .kind = "added", .additions = 1, .deletions = 0},
  };
  EXPECT_EQ(summary.files, files);

  // A second end report for the same running turn produces nothing more.
  ASSERT_TRUE(rx.wait_handled(thread.session(Status::Interrupted, std::nullopt)));
  // The count covers both end reports. The second found no active turn, so there is still a single
  // completion.
  EXPECT_EQ(count_events(events, c::OrchestrationEventType::ThreadTurnDiffCompleted), 1u);
  EXPECT_EQ(read_thread(state_->runtime, "abc").checkpoints.size(), 1u);

  // Undoes the turn's edits by hand; any difference that remained would have been left by the
  // reactor.
  write("a.txt", "one\n");
  git_.sh(root_, "rm -r new");
  EXPECT_EQ(sh_out("git status --porcelain"), status_before);
  EXPECT_EQ(sh_out("git rev-parse HEAD"), head_before);
  EXPECT_EQ(sh_out("git symbolic-ref HEAD"), "refs/heads/main");
}

// Goes back to the state before the first turn, runs another turn from there and finally asks for
// a checkpoint that doesn't exist.
TEST_F(CheckpointReactorTest, RevertRestoresTheBaselineAndTheNextTurnCountsFromIt) {
  start();
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "t-revert", &rx);
  thread.create();
  // The turn changes a file, deletes one and adds one, so the revert has to undo all three kinds
  // of change.
  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T1", [&] {
    write("a.txt", "edited\n");
    git_.sh(root_, "rm b.txt");
    write("fresh.txt", "new\n");
  })));
  ASSERT_EQ(read_thread(state_->runtime, "t-revert").checkpoints.size(), 1u);

  auto events = state_->runtime.event_broadcast->subscribe();
  ASSERT_TRUE(rx.wait_handled(thread.revert(0)));
  EXPECT_EQ(sh_out("cat a.txt b.txt"), "one\ntwo");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/fresh.txt"));
  // An empty status shows that the index agrees with the restored files as well.
  EXPECT_EQ(sh_out("git status --porcelain"), "");
  EXPECT_EQ(count_events(events, c::OrchestrationEventType::ThreadReverted), 1u);
  EXPECT_TRUE(read_thread(state_->runtime, "t-revert").checkpoints.empty());  // the fold dropped turn 1

  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T2", [&] { write("b.txt", "two\nthree\n"); })));
  auto seen = read_thread(state_->runtime, "t-revert");
  ASSERT_EQ(seen.checkpoints.size(), 1u);
  EXPECT_EQ(seen.checkpoints[0].turn_id.view(), "T2");
  // The revert took the highest count from 1 back to 0, so the new turn is number 1 again and not
  // 2.
  EXPECT_EQ(seen.checkpoints[0].checkpoint_turn_count, 1u);
  const std::vector<c::OrchestrationCheckpointFile> files = {
      {.path = "b.txt", .kind = "modified", .additions = 1, .deletions = 0}};
  // The first turn's edits are absent, since this turn is compared with its own start, captured
  // after the revert.
  EXPECT_EQ(seen.checkpoints[0].files, files);

  // A turn without a checkpoint: an error activity, no revert.
  ASSERT_TRUE(rx.wait_handled(thread.revert(5)));
  // The earlier call emptied the receiver, so zero here speaks for the failed revert alone.
  EXPECT_EQ(count_events(events, c::OrchestrationEventType::ThreadReverted), 0u);
  seen = read_thread(state_->runtime, "t-revert");
  EXPECT_EQ(seen.checkpoints.size(), 1u);
  ASSERT_FALSE(seen.activities.empty());
  const auto& activity = seen.activities.back();
  EXPECT_EQ(activity.kind, "checkpoint.revert.failed");
  EXPECT_EQ(activity.tone, c::OrchestrationThreadActivityTone::Error);
  EXPECT_EQ(activity.summary, "Checkpoint revert failed");
  // The activity belongs to the thread and not to a turn, so it carries no turn id.
  EXPECT_FALSE(activity.turn_id);
  EXPECT_EQ(c::json_of(activity.payload).dump(), R"({"detail":"","turnCount":5})");
  EXPECT_EQ(sh_out("cat b.txt"), "two\nthree");  // nothing touched
}

// Checks that a turn's files are measured from its own start and not from the end of the turn
// before.
TEST_F(CheckpointReactorTest, WhatTheUserChangesBetweenTurnsIsNotTheNextTurns) {
  start();
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "between", &rx);
  thread.create();
  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T1", [&] { write("a.txt", "agent\n"); })));
  // The user edits and commits a file of their own before the next prompt.
  write("b.txt", "the user's\n");
  // A commit on top of the edit also moves HEAD, which must not disturb the comparison either.
  git_.sh(root_, "git commit -q -am mine");
  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T2", [&] { write("c.txt", "agent again\n"); })));
  const auto seen = read_thread(state_->runtime, "between");
  ASSERT_EQ(seen.checkpoints.size(), 2u);
  const std::vector<c::OrchestrationCheckpointFile> files = {
      {.path = "c.txt", .kind = "added", .additions = 1, .deletions = 0}};
  // `b.txt` is missing because the request for T2 captured a new start that already held the
  // user's edit. Compared with checkpoint 1, it would be listed.
  EXPECT_EQ(seen.checkpoints[1].files, files);

  // A message that joins the running turn leaves that turn's start as it was.
  ASSERT_TRUE(rx.wait_handled(thread.turn_start()));
  thread.session(Status::Running, "T3");
  write("d.txt", "agent, third turn\n");
  // Sent while T3 is active and after `d.txt` was written. A start captured again at this point
  // would contain the file, and the list below would come out empty.
  ASSERT_TRUE(rx.wait_handled(thread.turn_start()));
  ASSERT_TRUE(rx.wait_handled(thread.session(Status::Ready, std::nullopt)));
  const std::vector<c::OrchestrationCheckpointFile> third = {
      {.path = "d.txt", .kind = "added", .additions = 1, .deletions = 0}};
  EXPECT_EQ(read_thread(state_->runtime, "between").checkpoints[2].files, third);
}

// Checks that the refs of all the thread's turns go, and that those of a different thread stay.
TEST_F(CheckpointReactorTest, DeletingAThreadDeletesItsRefs) {
  start();
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "gone", &rx);
  thread.create();
  for (int turn = 1; turn <= 3; ++turn) {
    // Each turn writes its own number to the file, so all three have a change to capture.
    ASSERT_TRUE(rx.wait_handled(
        thread.run_turn("T" + std::to_string(turn), [&] { write("a.txt", std::to_string(turn) + "\n"); })));
  }
  EXPECT_EQ(read_thread(state_->runtime, "gone").checkpoints.back().checkpoint_turn_count, 3u);
  // Four turn refs and three starts make seven. There is no start 4 yet, as no fourth turn was
  // requested.
  EXPECT_EQ(sh_out("git for-each-ref refs/kavricode | wc -l"), "7");  // turns 0 to 3, the starts of turns 1 to 3
  // Another thread's refs in the same repository stay.
  ASSERT_TRUE(capture_checkpoint(root_, checkpoint_ref_name("other", 0)));
  ASSERT_TRUE(rx.wait_handled(thread.remove()));
  // The deletion goes by exact ref names built from the thread's id, so the other thread's ref is
  // the one left.
  EXPECT_EQ(sh_out("git for-each-ref --format='%(refname)' refs/kavricode"),
            checkpoint_ref_name("other", 0));
}

// A plain folder must not make turns fail or fill the log; it just has no checkpoints.
TEST_F(CheckpointReactorTest, WorkspaceOutsideGitRunsTurnsWithoutSummariesOrErrors) {
  start("plain", false);
  // The debug level is needed here, because skipped baselines are logged at that level and the
  // test has to see that there are none.
  support::log::Capture capture(support::log::Filter::parse("debug").value());
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "nogit", &rx);
  thread.create();
  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T1", [&] { write("a.txt", "x\n"); })));
  EXPECT_TRUE(read_thread(state_->runtime, "nogit").checkpoints.empty());
  EXPECT_TRUE(reactor_lines(capture, "WARN").empty());
  EXPECT_TRUE(reactor_lines(capture, "DEBUG").empty());
}

// Checks that a turn whose capture fails still gets its number and a summary, with the error
// status and no files.
TEST_F(CheckpointReactorTest, CaptureFailureGivesAnErrorSummaryWithoutFiles) {
  start();
  // The turn's ref is locked, as by a git run that never finished: the repository is detected, the capture
  // cannot store its commit.
  const std::string locked = ".git/" + checkpoint_ref_name("broken", 1) + ".lock";
  // Git takes a ref by creating its `.lock` file, so one that exists already makes the update
  // fail. Only turn 1 is blocked; the baseline and the turn's start can still be stored.
  git_.sh(root_, "mkdir -p \"$(dirname " + locked + ")\" && touch " + locked);
  support::log::Capture capture;
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "broken", &rx);
  thread.create();
  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T1", [&] { write("a.txt", "x\n"); })));
  auto seen = read_thread(state_->runtime, "broken");
  ASSERT_EQ(seen.checkpoints.size(), 1u);
  EXPECT_EQ(seen.checkpoints[0].status, c::OrchestrationCheckpointStatus::Error);
  EXPECT_EQ(seen.checkpoints[0].checkpoint_turn_count, 1u);
  EXPECT_TRUE(seen.checkpoints[0].files.empty());
  const auto warnings = reactor_lines(capture, "WARN");
  // One warning in all: the failed capture is logged by the job, and the handler then goes on with
  // an ordinary outcome.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("WARN kavri_server::checkpoint_reactor: checkpoint capture failed error="))
      << warnings[0];
}

// The thread remains but its project does not, so no workspace can be found. The request must
// still end in an activity on the thread.
TEST_F(CheckpointReactorTest, RevertOfAThreadWhoseProjectIsGoneStillAnswers) {
  start();
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "orphan", &rx);
  // The creation has to be through before the project is taken out of the model below.
  ASSERT_TRUE(rx.wait_handled(thread.create()));
  state_->runtime.engine->with([](CommandEngine& engine) {
    std::erase_if(engine.read_model.projects, [](const c::OrchestrationProject& p) { return p.id.view() == "p1"; });
    // The projects were changed behind the model's back, so its lookup index has to be built again
    // to match them.
    core::reindex_read_model(engine.read_model);
  });
  ASSERT_TRUE(rx.wait_handled(thread.revert(2)));
  const auto seen = read_thread(state_->runtime, "orphan");
  ASSERT_FALSE(seen.activities.empty());
  EXPECT_EQ(seen.activities.back().kind, "checkpoint.revert.failed");
  // The detail says "thread not found" although it is the project that is missing, because the
  // lookup gives the same empty answer for both.
  EXPECT_EQ(c::json_of(seen.activities.back().payload).dump(), R"({"detail":"thread not found","turnCount":2})");
}

// Makes the reactor miss events on the broadcast and checks that the turn's checkpoint is made all
// the same, from the log.
TEST_F(CheckpointReactorTest, LaggedReactorReadsTheLostTurnEndBackFromTheLog) {
  start();
  // A broadcast of four places: enough for the thread's creation and turn start, too few for the burst of
  // six events that the turn sends while the reactor is held.
  ServerRuntime runtime = state_->runtime;
  // Replaces the broadcast in this copy of the runtime alone. The engine is still the shared one,
  // so the thread can be read through `state_` below.
  runtime.event_broadcast = std::make_shared<EventBroadcast>(4);
  support::log::Capture capture;
  ReactorThread rx(runtime);
  ScriptedThread thread(runtime, "lagging", &rx);
  thread.create();
  ASSERT_TRUE(rx.wait_handled(thread.turn_start()));

  // Hold the reactor's only thread while the turn runs and ends.
  std::promise<void> entered;
  std::promise<void> release;
  // Blocks the thread that runs the reactor's loop, so it can't receive anything until `release`
  // is set.
  boost::asio::post(rx.io(), [&] {
    entered.set_value();
    release.get_future().wait();
  });
  // Without this wait the events could be sent before the loop is held, and the reactor might take
  // them one by one without lagging.
  entered.get_future().wait();
  thread.session(Status::Running, "T1");
  write("a.txt", "lagged\n");
  thread.assistant_text("a1", "T1", "one");
  thread.assistant_text("a2", "T1", "two");
  // The end of the turn is the newest event. Its sequence is kept, because waiting for it also
  // covers the events read back.
  const std::uint64_t ready = thread.session(Status::Ready, std::nullopt);
  release.set_value();

  ASSERT_TRUE(rx.wait_handled(ready));
  auto seen = read_thread(state_->runtime, "lagging");
  ASSERT_EQ(seen.checkpoints.size(), 1u);
  EXPECT_EQ(seen.checkpoints[0].turn_id.view(), "T1");
  ASSERT_EQ(seen.checkpoints[0].files.size(), 1u);
  EXPECT_EQ(seen.checkpoints[0].files[0].path, "a.txt");
  const auto warnings = reactor_lines(capture, "WARN");
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  // Six events went into four places, so the two oldest were pushed out before the reactor could
  // read them.
  EXPECT_EQ(warnings[0], "WARN kavri_server::checkpoint_reactor: checkpoint reactor lagged skipped=2");
}

// A thread with a worktree of its own must have that folder captured, while the project's root
// stays as it was.
TEST_F(CheckpointReactorTest, ThreadWorktreeIsCheckpointedInsteadOfTheProjectRoot) {
  start();
  git_.sh(root_, "git worktree add -q -b side ../side");
  const std::string side = git_.path("side").string();
  ReactorThread rx(state_->runtime);
  ScriptedThread thread(state_->runtime, "wt", &rx);
  // Passing a path here gives the thread its worktree, which takes precedence over the project's
  // root.
  thread.create(side);
  ASSERT_TRUE(rx.wait_handled(thread.run_turn("T1", [&] { git_.write(side + "/side.txt", "s\n"); })));
  auto seen = read_thread(state_->runtime, "wt");
  ASSERT_EQ(seen.checkpoints.size(), 1u);
  ASSERT_EQ(seen.checkpoints[0].files.size(), 1u);
  EXPECT_EQ(seen.checkpoints[0].files[0].path, "side.txt");
  EXPECT_EQ(sh_out("git status --porcelain"), "");  // the project root saw nothing
  // Worktrees share the common git folder: no temporary index is left there.
  EXPECT_EQ(sh_out("ls .git | grep -c kavricode-checkpoint"), "0");
}

// Blocks git in one thread's workspace and checks that a second thread, requested later, gets its
// baseline meanwhile.
TEST_F(CheckpointReactorTest, ABaselineThatHangsHoldsUpNoOtherThread) {
  start();
  // The slow thread's work tree makes git wait: its attributes file is a pipe nobody writes to yet, and the
  // capture's `git add` reads attributes for the changed file it has to hash.
  git_.sh("", "git init -q -b main slow && cd slow && echo x > x.txt && git add x.txt && git commit -q -m x && "
              "echo changed > x.txt && mkfifo .gitattributes");
  ReactorThread rx(state_->runtime);
  ScriptedThread slow(state_->runtime, "slow", &rx);
  slow.create(git_.path("slow").string());
  // This thread has no worktree and uses the project's root, a different repository from the one
  // that hangs.
  ScriptedThread quick(state_->runtime, "quick", &rx);
  quick.create();
  const TurnBaselines& baselines = *state_->runtime.turn_baselines;
  // The slow request is stored first, so it would hold up the quick one if both shared a lane.
  const std::uint64_t slow_start = slow.turn_start();
  const std::uint64_t quick_start = quick.turn_start();
  // Can be checked without a race: git can't get past the pipe until the test opens it further
  // down.
  EXPECT_FALSE(baselines.done(slow_start));

  // One deadline for both waiting loops, so a baseline that never arrives makes the checks fail
  // and does not keep the loops running.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!baselines.done(quick_start) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(baselines.done(quick_start));
  EXPECT_EQ(sh_out("git rev-parse --verify --quiet " + checkpoint_ref_name("quick", 0) + " >/dev/null && echo yes"), "yes");
  // Checked again after the quick baseline is there, which shows that it overtook the slow one and
  // did not just follow it.
  EXPECT_FALSE(baselines.done(slow_start));

  // Whenever git waits on the pipe, it is opened and closed with nothing written: git reads no attributes and
  // goes on.
  const std::string pipe = (git_.path("slow") / ".gitattributes").string();
  // Git may open the attributes file more than once in a capture, so the pipe is served again and
  // again until the baseline is done.
  while (!baselines.done(slow_start) && std::chrono::steady_clock::now() < until) {
    // With `O_NONBLOCK`, opening a pipe for writing fails while nobody has it open for reading. A
    // valid descriptor therefore means git is waiting, and closing it gives git the end of the
    // file.
    if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(baselines.done(slow_start));
  // This baseline was done long ago, but a sequence counts as handled only when all events before
  // it are, and the slow request is one of them.
  EXPECT_TRUE(rx.wait_handled(quick_start));
}

}  // namespace
}  // namespace kavri::server::checkpoint
