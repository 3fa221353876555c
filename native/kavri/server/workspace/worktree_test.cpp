#include "kavri/server/workspace/worktree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/project_directory.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using support::to_json_text;
using testing::GitSandbox;

TEST(Worktrees, TheRootSitsBesideTheStateDirectory) {
  EXPECT_EQ(worktrees_root("/home/u/.kavricode/userdata"), fs::path("/home/u/.kavricode/worktrees"));
  EXPECT_EQ(worktrees_root("/home/u/.kavricode/userdata/"), fs::path("/home/u/.kavricode/worktrees"));
  // "/" has no parent to sit beside, so the folder goes inside it. "userdata" below takes the same
  // way out, because its parent path is empty.
  EXPECT_EQ(worktrees_root("/"), fs::path("/worktrees"));
  EXPECT_EQ(worktrees_root("userdata"), fs::path("userdata/worktrees"));
  EXPECT_EQ(default_worktree_path("/w", "/src/shop", "feature/login/x"), fs::path("/w/shop/feature-login-x"));
  EXPECT_EQ(default_worktree_path("/w", "/src/shop/", "main"), fs::path("/w/shop/main"));
  // "/" has no last name to offer, so the repository folder falls back to "repo".
  EXPECT_EQ(default_worktree_path("/w", "/", "main"), fs::path("/w/repo/main"));
}

// Gives each test its own clone named "shop", with worktrees placed beside the sandbox's "state"
// path, as worktrees_root would place them.
class WorktreeMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.clone_with_origin("shop");
    cwd_ = box_.path("shop").string();
    root_ = box_.path("state").parent_path() / "worktrees";
  }
  VcsMethodResult call(std::string_view method, Json params) { return worktree_method_task(method, params, root_); }
  // Every set of parameters starts with the clone as cwd; the members are written after it, so one
  // named "cwd" would replace it.
  Json params(std::initializer_list<std::pair<const char*, Json>> members) {
    Json p = Json::object();
    p["cwd"] = cwd_;
    for (const auto& [key, value] : members) p[key] = value;
    return p;
  }

  GitSandbox box_;
  std::string cwd_;
  fs::path root_;
};

TEST_F(WorktreeMethods, CreateAddsTheBranchInTheDefaultFolderAndRecordsItsBase) {
  auto made = call("vcs.createWorktree", params({{"refName", "main"},
                                                 {"newRefName", "feature/login"},
                                                 {"baseRefName", "origin/main"}}));
  ASSERT_TRUE(made) << made.error().message;
  const std::string path = (root_ / "shop" / "feature-login").string();
  EXPECT_EQ(to_json_text(*made), R"({"worktree":{"path":)" + to_json_text(path) + R"(,"refName":"feature/login"}})");
  EXPECT_EQ(box_.out(path, "git symbolic-ref --short HEAD"), "feature/login");
  // The base is stored without its part up to the first "/": "origin/main" becomes "main".
  EXPECT_EQ(box_.out("shop", "git config branch.feature/login.gh-merge-base"), "main");

  // Checking out a remote branch as it is: the folder is named after it, nothing is configured.
  auto detached = call("vcs.createWorktree", params({{"refName", "origin/main"}, {"baseRefName", "origin/x"}}));
  ASSERT_TRUE(detached) << detached.error().message;
  // Without a new branch the folder and the answer take the ref's own name, here "origin/main"
  // with its "/" turned into "-". The base given is not recorded, since there is no new branch to
  // record it for.
  EXPECT_EQ((*detached)["worktree"]["path"], (root_ / "shop" / "origin-main").string());
  EXPECT_EQ((*detached)["worktree"]["refName"], "origin/main");

  // A second worktree on the same default path: git refuses, with the operation's record.
  auto again = call("vcs.createWorktree", params({{"refName", "main"}, {"newRefName", "feature/login"}}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, RpcErrorCode::rejected);
  EXPECT_TRUE(again.error().message.starts_with("GitVcsDriver.createWorktree: ")) << again.error().message;
  // The path and the start ref follow --end-of-options, so git cannot read either of them as an
  // option.
  EXPECT_EQ((*again.error().details)["command"],
            "git worktree add --no-track -b feature/login --end-of-options " + path + " main");
}

TEST_F(WorktreeMethods, ANewBranchTracksNoBranchWhateverItStartsFrom) {
  // From a remote branch git would make it track that branch: a push of the thread's work would then be refused
  // (push.default simple) or land on origin/main (upstream). The project's own branch keeps its upstream.
  for (const char* base : {"origin/main", "main"}) {
    // One branch name per base, thread/remote and thread/local, because both worktrees exist at
    // the same time and a branch can be created only once.
    const std::string branch = std::string("thread/") + (base[0] == 'o' ? "remote" : "local");
    auto made = call("vcs.createWorktree", params({{"refName", base}, {"newRefName", branch}}));
    ASSERT_TRUE(made) << base << ": " << made.error().message;
    const std::string path = (*made)["worktree"]["path"].get<std::string>();
    EXPECT_EQ(box_.out(path, "git symbolic-ref --short HEAD"), branch) << base;
    EXPECT_EQ(box_.out(path, "git rev-parse HEAD"), box_.out("shop", "git rev-parse origin/main")) << base;
    // git fails when a branch has no upstream, and the shell then prints "none". The branch's
    // merge setting is read separately below, so a tracking entry that does not resolve would be
    // noticed too.
    EXPECT_EQ(box_.out(path, "git rev-parse --abbrev-ref --symbolic-full-name @{u} 2>/dev/null || echo none"), "none")
        << base;
    EXPECT_EQ(box_.out("shop", "git config branch." + branch + ".merge 2>/dev/null || echo none"), "none") << base;
  }
  EXPECT_EQ(box_.out("shop", "git rev-parse --abbrev-ref --symbolic-full-name main@{u}"), "origin/main");
}

TEST_F(WorktreeMethods, ARelativePathCountsFromTheRepository) {
  auto made = call("vcs.createWorktree",
                   params({{"refName", "main"}, {"newRefName", "rel"}, {"path", "../worktrees/side/rel"}}));
  ASSERT_TRUE(made) << made.error().message;
  // The answer holds the path joined to cwd, not a normalised one, so the ".." stays in it.
  EXPECT_EQ((*made)["worktree"]["path"], cwd_ + "/../worktrees/side/rel");
  EXPECT_TRUE(fs::exists(root_ / "side" / "rel" / "a.txt"));

  // Removal: refused with changes unless forced; a name that reads as an option is still a path.
  box_.write((root_ / "side/rel/a.txt").string(), "changed\n");
  // git itself refuses to remove a worktree with modified files; the changed a.txt is what makes
  // this call fail and the forced one below meaningful.
  auto refused = call("vcs.removeWorktree", params({{"path", "../worktrees/side/rel"}}));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("GitVcsDriver.removeWorktree: ")) << refused.error().message;
  auto forced = call("vcs.removeWorktree", params({{"path", "../worktrees/side/rel"}, {"force", true}}));
  ASSERT_TRUE(forced) << forced.error().message;
  EXPECT_TRUE(forced->is_null());
  EXPECT_FALSE(fs::exists(root_ / "side" / "rel"));
  // The path is the text "--force" and the force parameter is absent. git gets it after
  // --end-of-options, looks for a worktree of that name and fails.
  auto option = call("vcs.removeWorktree", params({{"path", "--force"}}));
  ASSERT_FALSE(option);
  EXPECT_EQ((*option.error().details)["command"], "git worktree remove --end-of-options --force");
}

TEST_F(WorktreeMethods, APathGoesUnderTheWorktreesFolderOrInsideTheProjectOnly) {
  const fs::path state = box_.path("state");
  fs::create_directories(state);
  PrivateDirectory private_state(state);
  struct Case {
    std::string path;
    bool allowed;
  };
  // Paths are judged after resolving: "../worktrees/../side/rel" begins in the worktrees folder
  // but ends in side/rel beside the project, so it is refused. Inside the project or under the
  // worktrees folder is allowed, and the state directory is refused in both its absolute and its
  // relative form.
  const Case cases[] = {
      {"../side/rel", false},
      {box_.path("elsewhere/rel").string(), false},
      {"../worktrees/../side/rel", false},
      {(state / "checkout").string(), false},
      {"../state/checkout", false},
      {"nested/rel", true},
      {(root_ / "shop" / "abs").string(), true},
  };
  int branch = 0;
  for (const Case& c : cases) {
    // A fresh branch for each case, b1, b2 and so on, so that no case can fail merely because its
    // branch already exists.
    auto made = call("vcs.createWorktree",
                     params({{"refName", "main"}, {"newRefName", "b" + std::to_string(++branch)}, {"path", c.path}}));
    if (c.allowed) {
      EXPECT_TRUE(made) << c.path << ": " << made.error().message;
      continue;
    }
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error(), not_a_project_directory(c.path)) << c.path;
  }
  // create_worktree makes the parent folders before it runs git, so their absence shows that the
  // refusal came earlier than that.
  EXPECT_FALSE(fs::exists(box_.path("side")));
  EXPECT_FALSE(fs::exists(box_.path("elsewhere")));
  EXPECT_FALSE(fs::exists(state / "checkout"));
}

TEST_F(WorktreeMethods, ParametersAreReadInOrderAndNamesThatReadAsOptionsNeverReachGit) {
  struct Case {
    std::string_view method;
    Json params;
    RpcErrorCode code;
    std::string message;
  };
  // The order of the checks shows in the messages: a missing cwd is reported even for the unknown
  // method vcs.nope, and the method name matters only once cwd is there. Blank text and a value of
  // the wrong type, such as the number 3, count as missing. Names starting with "-" are refused,
  // the bare "-" included, which git would read as the previously checked out branch.
  const std::vector<Case> cases = {
      {"vcs.init", Json::object(), RpcErrorCode::invalid_params, "cwd is required"},
      {"vcs.nope", Json::object(), RpcErrorCode::invalid_params, "cwd is required"},
      {"vcs.init", Json::array(), RpcErrorCode::invalid_params, "cwd is required"},
      {"vcs.init", Json{{"cwd", "  "}}, RpcErrorCode::invalid_params, "cwd is required"},
      {"vcs.nope", params({}), RpcErrorCode::unknown_method, "unknown method vcs.nope"},
      {"vcs.createWorktree", params({}), RpcErrorCode::invalid_params, "refName is required"},
      {"vcs.removeWorktree", params({{"path", " "}}), RpcErrorCode::invalid_params, "path is required"},
      {"vcs.switchRef", params({{"refName", 3}}), RpcErrorCode::invalid_params, "refName is required"},
      {"vcs.createWorktree", params({{"refName", "--output=x"}}), RpcErrorCode::invalid_params,
       "refName is not a valid ref name"},
      {"vcs.createWorktree", params({{"refName", "main"}, {"newRefName", "-b"}}), RpcErrorCode::invalid_params,
       "newRefName is not a valid ref name"},
      {"vcs.createWorktree", params({{"refName", "main"}, {"baseRefName", "--upload-pack=x"}}),
       RpcErrorCode::invalid_params, "baseRefName is not a valid ref name"},
      {"vcs.createRef", params({{"refName", "--output=x"}}), RpcErrorCode::invalid_params,
       "refName is not a valid ref name"},
      {"vcs.switchRef", params({{"refName", "-"}}), RpcErrorCode::invalid_params, "refName is not a valid ref name"},
  };
  // A `git` that leaves a mark: none of these calls may start it.
  const fs::path bin = box_.path() / "bin";
  fs::create_directories(bin);
  box_.write((bin / "git").string(), "#!/bin/sh\ntouch " + (box_.path() / "git-ran").string() + "\nexit 1\n");
  ::chmod((bin / "git").c_str(), 0755);
  // PATH now holds nothing but the marking script's folder. This has to wait until here, because
  // the fixture's setup needs the real git for its clone.
  testing::ScopedEnv path("PATH", bin.string());
  for (const Case& c : cases) {
    auto got = call(c.method, c.params);
    ASSERT_FALSE(got) << c.method << " " << c.params.dump();
    // The whole error is compared, including that it carries no details, unlike the failures that
    // come from a git command.
    EXPECT_EQ(got.error(), (RpcError{c.code, c.message, std::nullopt})) << c.method << " " << c.params.dump();
  }
  EXPECT_FALSE(fs::exists(box_.path() / "git-ran"));
}

TEST_F(WorktreeMethods, CreateRefTakesOnlyTheJsonTrueAsTheSwitchFlag) {
  // The text "true" is not the JSON value true: the branch is created, but the checkout stays on
  // main.
  auto made = call("vcs.createRef", params({{"refName", "topic"}, {"switchRef", "true"}}));
  ASSERT_TRUE(made);
  EXPECT_EQ(box_.out("shop", "git symbolic-ref --short HEAD"), "main");
  auto switched = call("vcs.createRef", params({{"refName", "topic2"}, {"switchRef", true}}));
  ASSERT_TRUE(switched);
  EXPECT_EQ(box_.out("shop", "git symbolic-ref --short HEAD"), "topic2");
}

TEST_F(WorktreeMethods, SwitchAndPullAnswerThroughTheMethodSurface) {
  auto pulled = call("vcs.pull", params({}));
  ASSERT_TRUE(pulled) << pulled.error().message;
  // A fresh clone has nothing to fetch, so the pull reports that it was skipped and still names
  // the branch and its upstream.
  EXPECT_EQ(to_json_text(*pulled), R"({"refName":"main","status":"skipped_up_to_date","upstreamRef":"origin/main"})");
  auto switched = call("vcs.switchRef", params({{"refName", "origin/main"}}));
  ASSERT_TRUE(switched);
  // Switching to the remote branch ends on the local branch "main", and the answer names that one
  // rather than the ref asked for.
  EXPECT_EQ(to_json_text(*switched), R"({"refName":"main"})");
}

}  // namespace
}  // namespace kavri::server::workspace
