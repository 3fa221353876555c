/*
 * Checks the bootstrap against real git repositories and a server state, mostly by running the
 * whole coroutine and then looking at what it left behind: thread events, the read model, files in
 * the worktree and log lines. Runs through the fixture use the command id `turn-1`, so the events
 * they cause carry ids with that prefix, while commands sent by a test directly have ids of their
 * own. Setup scripts run in a terminal after the call has returned, so tests that need their
 * output poll for a file and then close the thread's terminal sessions.
 */
#include "kavri/server/bootstrap/turn_bootstrap.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/terminal/sessions.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::bootstrap {
namespace {

namespace fs = std::filesystem;
using contracts::CommandId;
using contracts::ThreadId;
using workspace::testing::GitSandbox;

// Gives each test its own sandbox, with the repository `shop` as the folder of the project and a
// state folder at home/userdata.
class TurnBootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.clone_with_origin("shop");
    repo_ = box_.path("shop").string();
    state_ = workspace::testing::state_with_project(box_.path() / "home" / "userdata", repo_);
    ASSERT_TRUE(state_);
  }

  // Drives the coroutine to its end and returns its answer. The default caller is an empty
  // principal, which may run setup scripts; tests about permissions pass one made by paired().
  // Several runs in one test share the id `turn-1`.
  std::expected<void, RpcError> run(contracts::TurnStartBootstrap bootstrap, std::string thread = "t1",
                                    methods::CallerPrincipal caller = {}) {
    return server::testing::run_coroutine(run_turn_bootstrap(state_, std::move(caller), CommandId::trusted("turn-1"),
                                                             ThreadId::trusted(std::move(thread)), bootstrap));
  }
  // Replaces the project's script list with one marked script. The command id contains the command
  // text, so different scripts get different ids.
  void add_setup_script(std::string command) {
    contracts::ProjectMetaUpdateCommand scripts{.command_id = CommandId::trusted("scripts-" + command),
                                                .project_id = contracts::ProjectId::trusted("p1")};
    scripts.scripts = std::vector<contracts::ProjectScript>{
        {.id = "setup", .name = "Install", .command = std::move(command), .run_on_worktree_create = true}};
    ASSERT_TRUE(dispatch_command(state_->runtime, scripts, contracts::OrchestrationActorKind::Client));
  }
  // A session principal holding exactly the given scopes, which makes the scopes the only
  // difference between the callers compared.
  static methods::CallerPrincipal paired(std::vector<std::string> scopes) {
    auth::AuthSessionRecord record;
    record.scopes = std::move(scopes);
    return std::make_shared<const auth::AuthPrincipal>(auth::SessionPrincipal{std::move(record)});
  }
  static contracts::BootstrapCreateThread create_thread() {
    return contracts::BootstrapCreateThread{
        .project_id = contracts::ProjectId::trusted("p1"),
        .title = "New thread",
        .model_selection = {.instance_id = contracts::ProviderInstanceId::trusted("codex"), .model = "gpt-5", .options = std::nullopt},
        .created_at = "2026-02-02T00:00:00.000Z"};
  }
  // Leaves start_from_origin unset, so the base is the local branch. A nullopt branch asks for a
  // worktree without naming a new branch.
  contracts::BootstrapPrepareWorktree prepare(std::string base, std::optional<std::string> branch) const {
    return contracts::BootstrapPrepareWorktree{.project_cwd = repo_, .base_branch = std::move(base), .branch = std::move(branch)};
  }
  // "type command-id" of every thread event in the log.
  std::vector<std::string> thread_events() const {
    std::vector<std::string> out;
    auto events = fetch_events_after(state_->runtime, 0, 1000);
    for (const auto& event : *events) {
      // Project events, such as the update that sets the scripts, are skipped, so the expected
      // lists hold only what happened to threads.
      if (event.aggregate_kind != contracts::OrchestrationAggregateKind::Thread) continue;
      out.push_back(std::string(contracts::to_string(event.type())) + " " +
                    (event.command_id ? event.command_id->str() : ""));
    }
    return out;
  }
  // Copies the read model while inside `with` and searches the copy, so no reference to the
  // engine's own model escapes.
  std::optional<contracts::OrchestrationThread> thread(const std::string& id) const {
    auto model = state_->runtime.engine->with([](CommandEngine& e) { return e.read_model; });
    for (const auto& t : model.threads)
      if (t.id.str() == id) return t;
    return std::nullopt;
  }
  // Worktrees land beside the state folder, not in it: home/userdata leads to home/worktrees.
  fs::path worktrees() const { return box_.path() / "home" / "worktrees"; }

  // Members are destroyed in reverse order, so the fixture lets go of the server state before the
  // sandbox it works in.
  GitSandbox box_;
  std::string repo_;
  std::shared_ptr<AppState> state_;
};

// The thread is created before git finds that the base does not exist, so the failure has
// something to undo.
TEST_F(TurnBootstrap, AFailingWorktreeDeletesTheThreadItCreated) {
  auto failed = run({.create_thread = create_thread(), .prepare_worktree = prepare("no-such-base", "feature/x")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, RpcErrorCode::internal);
  // The slash of the branch name becomes a dash in the folder name, so `feature/x` lives in
  // shop/feature-x.
  const std::string path = (worktrees() / "shop" / "feature-x").string();
  // The message is compared by its start and its end, which leaves open what git prints in
  // between.
  EXPECT_TRUE(failed.error().message.starts_with("could not prepare the worktree (git worktree add --no-track -b feature/x "
                                                 "--end-of-options " + path + " no-such-base in " + repo_ + "): "))
      << failed.error().message;
  EXPECT_TRUE(failed.error().message.ends_with("fatal: not a valid object name: 'no-such-base'")) << failed.error().message;
  // The order shows that the thread really existed for a moment, and the ids tie both commands to
  // the same turn.
  EXPECT_EQ(thread_events(), (std::vector<std::string>{"thread.created turn-1:bootstrap-create",
                                                       "thread.deleted turn-1:bootstrap-cleanup"}));
}

// Follows the full path with two scripts, of which only the second is marked, to show that the
// mark and not the position selects the script.
TEST_F(TurnBootstrap, ASuccessfulWorktreeBindsTheThreadAndRunsTheSetupScriptThere) {
  contracts::ProjectMetaUpdateCommand scripts{.command_id = CommandId::trusted("scripts"),
                                              .project_id = contracts::ProjectId::trusted("p1")};
  scripts.scripts = std::vector<contracts::ProjectScript>{
      {.id = "dev", .name = "Dev", .command = "echo not this one > dev-ran"},
      {.id = "setup",
       .name = "Install",
       .command = "printf '%s|%s' \"$KAVRICODE_PROJECT_ROOT\" \"$KAVRICODE_WORKTREE_PATH\" > setup-ran",
       .run_on_worktree_create = true}};
  ASSERT_TRUE(dispatch_command(state_->runtime, scripts, contracts::OrchestrationActorKind::Client));
  // Starts after the scripts are set, so it holds only lines from the run. The exact comparison
  // below also rules out a warning that the script could not start.
  support::log::Capture capture;
  auto done = run({.create_thread = create_thread(), .prepare_worktree = prepare("main", "feature/x"), .run_setup_script = true});
  ASSERT_TRUE(done) << done.error().message;
  const std::string path = (worktrees() / "shop" / "feature-x").string();
  EXPECT_EQ(thread_events(), (std::vector<std::string>{"thread.created turn-1:bootstrap-create",
                                                       "thread.meta-updated turn-1:bootstrap-thread-meta-update"}));
  auto t1 = thread("t1");
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->branch, "feature/x");
  EXPECT_EQ(t1->worktree_path, path);
  // Asks git itself, so the binding in the read model is checked against the branch really checked
  // out in the worktree.
  EXPECT_EQ(box_.out(path, "git symbolic-ref --short HEAD"), "feature/x");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "INFO kavri_server::bootstrap: the setup script runs in the new worktree thread=t1 "
                                 "script=Install"}));
  // It runs in the thread's terminal, in the worktree, with the project's variables.
  for (int i = 0; i < 1000 && box_.out(path, "cat setup-ran") != repo_ + "|" + path; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 1000 waits of 10 ms, about ten seconds, without failing; this repeated
  // comparison is what reports a script that did not run.
  EXPECT_EQ(box_.out(path, "cat setup-ran"), repo_ + "|" + path);
  // The unmarked script would have left this file in the worktree.
  EXPECT_FALSE(fs::exists(fs::path(path) / "dev-ran"));
  // The bootstrap leaves the terminal open after the script, so the test has to end it.
  terminal::close_terminal_sessions(state_->terminals, "t1", std::nullopt);
}

// The first half asks for a setup script the project does not have. The second half changes only a
// copy of the project and calls setup_run_of directly, so those scripts reach neither the server
// nor a terminal.
TEST_F(TurnBootstrap, NoSetupScriptRunsWithoutANewWorktreeOrAScript) {
  // A project without a setup script: the worktree is made, no terminal opens.
  ASSERT_TRUE(run({.create_thread = create_thread(), .prepare_worktree = prepare("main", "feature/y"), .run_setup_script = true}));
  auto project = state_->runtime.engine->with([](CommandEngine& e) { return e.read_model.projects.front(); });
  EXPECT_FALSE(setup_run_of(project));
  // Both scripts are marked, but the first has only spaces as its command and must be passed over
  // in favour of "make setup".
  project.scripts = {{.id = "a", .name = "A", .command = "  ", .run_on_worktree_create = true},
                     {.id = "b", .name = "B", .command = "make setup", .run_on_worktree_create = true}};
  ASSERT_TRUE(setup_run_of(project));
  EXPECT_EQ(setup_run_of(project)->command, "make setup");
}

// Takes one caller through refusal and success, then adds the single missing scope to show that it
// makes the difference.
TEST_F(TurnBootstrap, ASetupScriptRunsOnlyForACallerThatMayOpenTerminals) {
  add_setup_script("touch setup-ran");
  const auto without_terminal = paired({"orchestration:read", "orchestration:operate"});
  auto answer =
      run({.create_thread = create_thread(), .prepare_worktree = prepare("main", "feature/a"), .run_setup_script = true},
          "t1", without_terminal);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, RpcErrorCode::forbidden);
  EXPECT_EQ(answer.error().message, "Only a client that may open terminals can run the project's setup script.");
  // The details name the missing scope, so a client can tell what to ask for without reading the
  // message.
  EXPECT_EQ(answer.error().details, (support::Json{{"requiredScope", "terminal:operate"}}));
  // Refused before anything was made: no thread, no worktree (where the terminal would open).
  EXPECT_EQ(thread_events(), std::vector<std::string>{});
  // The whole worktrees folder is absent, which shows that the refusal came before any worktree
  // was made.
  EXPECT_FALSE(fs::exists(worktrees()));

  // On an existing thread too; a worktree without the setup script asked for is that caller's to make.
  ASSERT_TRUE(run({.create_thread = create_thread()}));
  // No create_thread is given here, so the project can only be found through the existing thread.
  EXPECT_FALSE(run({.prepare_worktree = prepare("main", "feature/c"), .run_setup_script = true}, "t1", without_terminal));
  // The project still has its setup script, but this request does not ask for it, so the
  // permission plays no part.
  ASSERT_TRUE(run({.prepare_worktree = prepare("main", "feature/d")}, "t1", without_terminal));
  EXPECT_TRUE(fs::exists(worktrees() / "shop" / "feature-d"));

  // The terminal scope is what it takes.
  const std::string path = (worktrees() / "shop" / "feature-e").string();
  // The same request shape that was refused above, now with terminal:operate among the scopes.
  ASSERT_TRUE(run({.prepare_worktree = prepare("main", "feature/e"), .run_setup_script = true}, "t1",
                  paired({"orchestration:read", "orchestration:operate", "terminal:operate"})));
  for (int i = 0; i < 1000 && !fs::exists(fs::path(path) / "setup-ran"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(fs::path(path) / "setup-ran"));
  terminal::close_terminal_sessions(state_->terminals, "t1", std::nullopt);
}

// The counterpart of the refusal: the caller lacks the terminal scope and asks for the setup
// script, yet the project has none, so the turn goes ahead.
TEST_F(TurnBootstrap, AProjectWithoutASetupScriptTakesAWorktreeTurnFromAnyCaller) {
  auto answer = run({.create_thread = create_thread(), .prepare_worktree = prepare("main", "feature/f"), .run_setup_script = true},
                    "t1", paired({"orchestration:read", "orchestration:operate"}));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(thread("t1")->branch, "feature/f");
}

// Deletes the thread by hand between two runs, so the second run meets an id that is known but
// deleted.
TEST_F(TurnBootstrap, AnExistingThreadIsNeverCreatedAgainNorDeleted) {
  ASSERT_TRUE(run({.create_thread = create_thread()}));
  // The id `del` sets this deletion apart from one by the bootstrap, which would be logged as
  // turn-1:bootstrap-cleanup.
  ASSERT_TRUE(dispatch_command(state_->runtime,
                               contracts::ThreadDeleteCommand{.command_id = CommandId::trusted("del"),
                                                              .thread_id = ThreadId::trusted("t1")},
                               contracts::OrchestrationActorKind::Client));
  // Deleted threads count as existing: no second thread.create, and a failing worktree deletes nothing.
  auto failed = run({.create_thread = create_thread(), .prepare_worktree = prepare("no-such-base", std::nullopt)});
  ASSERT_FALSE(failed);
  // One creation and the deletion by hand: the second run added neither a create nor a cleanup,
  // although its worktree failed.
  EXPECT_EQ(thread_events(), (std::vector<std::string>{"thread.created turn-1:bootstrap-create", "thread.deleted del"}));

  // Only the setup script: nothing dispatched.
  ASSERT_TRUE(run({.run_setup_script = true}, "t2"));
  // Still the two events from before, so `t2` was not created either.
  EXPECT_EQ(thread_events().size(), 2u);
}

// Calls prepare_bootstrap_worktree directly, since the choice of the base needs no thread and no
// commands.
TEST_F(TurnBootstrap, StartFromOriginUsesTheFetchedRemoteBranch) {
  // Pushes a commit from another clone, so origin/main is ahead of what `shop` has seen until the
  // bootstrap fetches.
  box_.sh("seed", "git commit -q --allow-empty -m newer && git push -q origin main");
  const std::string remote_tip = box_.out("seed", "git rev-parse HEAD");
  auto from_origin = prepare_bootstrap_worktree(box_.path() / "home" / "userdata",
                                                {.project_cwd = repo_, .base_branch = "main", .branch = "a", .start_from_origin = true});
  ASSERT_TRUE(from_origin) << from_origin.error().message;
  // The worktree can stand on the new commit only if the fetch ran before the base was chosen.
  EXPECT_EQ(box_.out(from_origin->path, "git rev-parse HEAD"), remote_tip);
  // The thread's branch tracks nothing: its first push makes a remote branch of its own, never origin/main.
  EXPECT_EQ(box_.out(from_origin->path, "git rev-parse --abbrev-ref --symbolic-full-name @{u} 2>/dev/null || echo none"),
            "none");

  // Without the flag, or when origin lacks the branch, the local base.
  const std::string local_tip = box_.out("shop", "git rev-parse main");
  auto local = prepare_bootstrap_worktree(box_.path() / "home" / "userdata", prepare("main", "b"));
  ASSERT_TRUE(local);
  // The earlier fetch moved only the remote-tracking ref, so local `main` still points at the
  // older commit and that is the base without the flag.
  EXPECT_EQ(box_.out(local->path, "git rev-parse HEAD"), local_tip);
  // The branch exists in `shop` but was not pushed, so the fetch succeeds, the check of
  // refs/remotes/origin/only-here fails and the local branch becomes the base.
  box_.sh("shop", "git branch only-here");
  auto only_local = prepare_bootstrap_worktree(
      box_.path() / "home" / "userdata",
      {.project_cwd = repo_, .base_branch = "only-here", .branch = "c", .start_from_origin = true});
  ASSERT_TRUE(only_local) << only_local.error().message;
  // The reported ref is the new branch, not the base it started from.
  EXPECT_EQ(only_local->ref_name, "c");

  // The leading dash is caught by the first check, which gives this exact error with no details.
  auto dashed = prepare_bootstrap_worktree(box_.path() / "home" / "userdata", prepare("--upload-pack=x", "d"));
  ASSERT_FALSE(dashed);
  EXPECT_EQ(dashed.error(), (RpcError{RpcErrorCode::invalid_params, "baseBranch is not a valid ref name", std::nullopt}));
}

// `elsewhere` is a real repository with a commit, so git would have no reason to fail there; the
// refusal comes from resolving the project folder, ahead of any worktree work.
TEST_F(TurnBootstrap, AProjectFolderOutsideTheProjectsIsRefused) {
  box_.repo_with_commit("elsewhere");
  contracts::BootstrapPrepareWorktree request = prepare("main", "x");
  request.project_cwd = box_.path("elsewhere").string();
  auto refused = run({.create_thread = create_thread(), .prepare_worktree = request});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, request.project_cwd + " is not a project directory of this server");
  EXPECT_FALSE(fs::exists(worktrees()));
}

// Pins the order and the separator on which the event ids expected in the tests above depend.
TEST(BootstrapCommandId, JoinsTheTurnIdAndTheStage) {
  EXPECT_EQ(bootstrap_command_id(CommandId::trusted("c1"), "bootstrap-create").str(), "c1:bootstrap-create");
}

}  // namespace
}  // namespace kavri::server::bootstrap
