#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using support::to_json_text;
using testing::GitSandbox;

class VcsMethodHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.clone_with_origin("shop");
    state_dir_ = box_.path() / "home" / "userdata";
    state_ = testing::state_with_project(state_dir_, box_.path("shop").string());
    ASSERT_TRUE(state_);
  }
  VcsMethodResult worktree(std::string method, Json params, methods::CallerPrincipal caller = {}) {
    return server::testing::run_coroutine(run_worktree_method(state_, std::move(caller), std::move(method), std::move(params)));
  }
  VcsMethodResult status(std::string method, Json params, methods::CallerPrincipal caller = {}) {
    return server::testing::run_coroutine(
        run_vcs_status_method(state_, std::move(caller), std::move(method), std::move(params)));
  }
  Json at(const std::string& cwd, std::initializer_list<std::pair<const char*, Json>> members = {}) {
    Json p = Json::object();
    p["cwd"] = cwd;
    for (const auto& [key, value] : members) p[key] = value;
    return p;
  }

  GitSandbox box_;
  fs::path state_dir_;
  std::shared_ptr<AppState> state_;
};

TEST_F(VcsMethodHandlers, CreateWorktreeGoesBesideTheStateDirectory) {
  auto made = worktree("vcs.createWorktree", at(box_.path("shop").string(), {{"refName", "main"},
                                                                             {"newRefName", "feature/login"},
                                                                             {"baseRefName", "origin/main"}}));
  ASSERT_TRUE(made) << made.error().message;
  const std::string path = (box_.path() / "home" / "worktrees" / "shop" / "feature-login").string();
  EXPECT_EQ(to_json_text(*made), R"({"worktree":{"path":)" + to_json_text(path) + R"(,"refName":"feature/login"}})");
  EXPECT_EQ(box_.out("shop", "git config branch.feature/login.gh-merge-base"), "main");
}

TEST_F(VcsMethodHandlers, CwdComesFirstThenTheNameThenTheProjectCheck) {
  box_.repo_with_commit("elsewhere");
  const std::string outside = box_.path("elsewhere").string();
  EXPECT_EQ(worktree("vcs.init", Json::object()).error(),
            (RpcError{RpcErrorCode::invalid_params, "cwd is required", std::nullopt}));
  EXPECT_EQ(worktree("vcs.unknown", at(outside)).error(), RpcError::unknown_method("vcs.unknown"));
  EXPECT_EQ(status("vcs.unknown", at(outside)).error(), RpcError::unknown_method("vcs.unknown"));
  for (const char* method : {"vcs.init", "vcs.pull", "vcs.switchRef"}) {
    EXPECT_EQ(worktree(method, at(outside, {{"refName", "main"}})).error(),
              (RpcError{RpcErrorCode::rejected, outside + " is not a project directory of this server", std::nullopt}))
        << method;
  }
  EXPECT_EQ(status("vcs.refreshStatus", at(outside)).error().code, RpcErrorCode::rejected);
  EXPECT_EQ(status("vcs.listRefs", at("../etc")).error().code, RpcErrorCode::rejected);

  // A folder inside the project is served: its status is the repository's.
  fs::create_directories(box_.path("shop") / "src");
  auto inside = status("vcs.refreshStatus", at(box_.path("shop").string() + "/src/.."));
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ((*inside)["refName"], "main");
  EXPECT_TRUE((*inside)["isDefaultRef"].get<bool>());
  EXPECT_TRUE((*inside)["hasPrimaryRemote"].get<bool>());
  auto refs = status("vcs.listRefs", at(box_.path("shop").string(), {{"limit", 1}}));
  ASSERT_TRUE(refs);
  EXPECT_EQ((*refs)["nextCursor"], 1);
}

// A project the owner made in a dot-folder of the home folder (~/.aws here) is the owner's alone: git there
// names that folder's files, and a ref or a repository made there writes into it.
TEST(VcsMethodsInAHomeDotFolder, ServeTheOwnerOnly) {
  GitSandbox box;
  box.repo_with_commit("home/.aws/infra");
  const std::string repo = box.path("home/.aws/infra").string();
  std::ofstream(box.path("home/.aws/infra") / "credentials") << "kavri-secret\n";
  const testing::ScopedEnv home("HOME", box.path("home").string());
  auto state = testing::state_with_project(box.path() / "state", repo);
  ASSERT_TRUE(state);
  auto run = [&](const std::string& method, const methods::CallerPrincipal& caller) {
    Json params = Json::object({{"cwd", repo}, {"refName", "probe"}});
    return is_vcs_status_method(method)
               ? server::testing::run_coroutine(run_vcs_status_method(state, caller, method, std::move(params)))
               : server::testing::run_coroutine(run_worktree_method(state, caller, method, std::move(params)));
  };
  const RpcError refused{RpcErrorCode::rejected, repo + " is not a project directory of this server", std::nullopt};
  for (const auto& caller :
       {testing::paired_caller({"orchestration:read"}), testing::paired_caller({"orchestration:read", "orchestration:operate"})}) {
    for (const char* method : {"vcs.refreshStatus", "vcs.listRefs", "vcs.createRef", "vcs.init", "vcs.createWorktree"})
      EXPECT_EQ(run(method, caller).error(), refused) << method;
  }
  EXPECT_EQ(box.out(repo, "git for-each-ref --format='%(refname)' refs/heads"), "refs/heads/main");

  const methods::CallerPrincipal owner = testing::owner_caller();
  auto status = run("vcs.refreshStatus", owner);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_NE(support::to_json_text((*status)["workingTree"]["files"]).find("credentials"), std::string::npos);
  EXPECT_TRUE(run("vcs.createRef", owner));
}

}  // namespace
}  // namespace kavri::server::workspace
