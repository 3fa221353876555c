#include "kavri/server/workspace/refs_list.hpp"

#include <gtest/gtest.h>

#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using support::to_json_text;
using testing::GitSandbox;

std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& ref : list["refs"]) out.push_back(ref["name"].get<std::string>());
  return out;
}

TEST(RefList, RecordsOfLocalAndRemoteBranchesAndTheirWorktrees) {
  GitSandbox box;
  box.clone_with_origin("clone");
  const std::string clone = box.path("clone").string();
  box.sh("clone", "git branch side && git worktree add -q ../second side");

  const Json all = list_refs(clone, {});
  EXPECT_EQ(names(all), (std::vector<std::string>{"main", "side", "origin/main"}));  // origin/HEAD never
  EXPECT_EQ(to_json_text(all["refs"][0]),
            R"({"current":true,"isDefault":true,"name":"main","worktreePath":)" + to_json_text(clone) + "}");
  EXPECT_EQ(to_json_text(all["refs"][1]), R"({"current":false,"isDefault":false,"name":"side","worktreePath":)" +
                                              to_json_text(box.path("second").string()) + "}");
  EXPECT_EQ(to_json_text(all["refs"][2]),
            R"({"current":false,"isDefault":true,"isRemote":true,"name":"origin/main","remoteName":"origin","worktreePath":null})");
  EXPECT_TRUE(all["hasPrimaryRemote"].get<bool>());
  EXPECT_TRUE(all["isRepo"].get<bool>());
  EXPECT_TRUE(all["nextCursor"].is_null());
  EXPECT_EQ(all["totalCount"], 3);

  EXPECT_EQ(names(list_refs(clone, {.query = std::nullopt, .ref_kind = "local"})), (std::vector<std::string>{"main", "side"}));
  EXPECT_EQ(names(list_refs(clone, {.query = std::nullopt, .ref_kind = "remote"})), (std::vector<std::string>{"origin/main"}));
  EXPECT_EQ(names(list_refs(clone, {.query = "MAIN"})), (std::vector<std::string>{"main", "origin/main"}));
  EXPECT_EQ(names(list_refs(clone, {.query = ""})).size(), 3u);

  fs::create_directories(box.path() / "plain");
  EXPECT_EQ(to_json_text(list_refs(box.path("plain").string(), {})),
            R"({"hasPrimaryRemote":false,"isRepo":false,"nextCursor":null,"refs":[],"totalCount":0})");
}

TEST(RefList, PagesByPositionAndALimitOfZeroEndsThePaging) {
  GitSandbox box;
  box.repo_with_commit("r");
  box.sh("r", "for i in $(seq 1 149); do echo \"create refs/heads/b$i HEAD\"; done | git update-ref --stdin");
  const std::string repo = box.path("r").string();
  Json params = Json::object();
  params["cwd"] = repo;
  auto first = vcs_status_method_task("vcs.listRefs", params);  // cursor 0, limit 100
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["refs"].size(), 100u);
  EXPECT_EQ((*first)["nextCursor"], 100);
  EXPECT_EQ((*first)["totalCount"], 150);
  params["cursor"] = 100;
  auto second = vcs_status_method_task("vcs.listRefs", params);
  EXPECT_EQ((*second)["refs"].size(), 50u);
  EXPECT_TRUE((*second)["nextCursor"].is_null());
  params["cursor"] = 10;
  params["limit"] = 0;
  auto none = vcs_status_method_task("vcs.listRefs", params);
  EXPECT_EQ((*none)["refs"].size(), 0u);
  EXPECT_TRUE((*none)["nextCursor"].is_null());
  EXPECT_EQ((*none)["totalCount"], 150);
  params["cursor"] = 500;
  params["limit"] = -3;  // not a count: the default
  auto past = vcs_status_method_task("vcs.listRefs", params);
  EXPECT_EQ((*past)["refs"].size(), 0u);
  EXPECT_TRUE((*past)["nextCursor"].is_null());
}

}  // namespace
}  // namespace kavri::server::workspace
