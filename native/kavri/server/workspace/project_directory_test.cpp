#include "kavri/server/workspace/project_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server {
namespace {

namespace fs = std::filesystem;

TEST(ProjectDirectory, AcceptsRootsAndWhatLiesInsideThemAndRefusesEverythingElse) {
  testing::TempDir temp;
  const fs::path base = fs::canonical(temp.path());
  for (const char* dir : {"proj/src", "proj-two", "worktree", "outside"}) fs::create_directories(base / dir);
  fs::create_directory_symlink(base / "outside", base / "proj" / "escape");
  fs::create_directory_symlink(base / "proj", base / "alias");
  const std::vector<std::string> roots = {(base / "proj").string(), (base / "worktree/").string(),
                                          (base / "gone").string()};

  struct Case {
    std::string cwd;
    std::optional<fs::path> accepted;
  };
  const std::vector<Case> cases = {
      {(base / "proj").string(), base / "proj"},
      {(base / "proj/src").string(), base / "proj/src"},
      {(base / "proj/src/..").string(), base / "proj"},
      {(base / "worktree").string(), base / "worktree"},
      {(base / "alias/src").string(), base / "proj/src"},  // a link to a project resolves into it
      {(base / "proj/escape").string(), std::nullopt},     // a link out of the project does not
      {(base / "proj/../outside").string(), std::nullopt},
      {(base / "proj-two").string(), std::nullopt},  // shares the root's text as a prefix only
      {(base / "proj/missing").string(), std::nullopt},
      {(base / "gone").string(), std::nullopt},
      {base.string(), std::nullopt},
      {"/etc", std::nullopt},
      {"/", std::nullopt},
      {"proj", std::nullopt},  // relative
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = confine_to_roots(roots, c.cwd);
    if (c.accepted) {
      ASSERT_TRUE(got) << c.cwd << ": " << got.error().message;
      EXPECT_EQ(*got, *c.accepted) << c.cwd;
    } else {
      ASSERT_FALSE(got) << c.cwd;
      EXPECT_EQ(got.error(), not_a_project_directory(c.cwd));
      EXPECT_EQ(got.error().code, RpcErrorCode::rejected);
      EXPECT_EQ(got.error().message, c.cwd + " is not a project directory of this server");
    }
  }
}

TEST(ProjectDirectory, TheServersOwnFolderIsNoProjectsEvenUnderARootThatHoldsIt) {
  testing::TempDir temp;
  const fs::path base = fs::canonical(temp.path());
  fs::create_directories(base / "state/attachments");
  fs::create_directories(base / "src");
  fs::create_directory_symlink(base / "state", base / "src/state-link");
  workspace::PrivateDirectory state(base / "state");
  const std::vector<std::string> roots = {"/", (base / "state").string()};
  for (const fs::path& cwd : {base / "state", base / "state/attachments", base / "src/state-link"})
    EXPECT_EQ(confine_to_roots(roots, cwd.string()).error(), not_a_project_directory(cwd.string())) << cwd;
  EXPECT_EQ(confine_to_roots(roots, (base / "src").string()), base / "src");
}

TEST(ProjectDirectory, RootsAreTheLiveProjectsAndTheLiveThreadsWorktrees) {
  contracts::OrchestrationReadModel model;
  model.projects.resize(2);
  model.projects[0].workspace_root = "/p/live";
  model.projects[1].workspace_root = "/p/deleted";
  model.projects[1].deleted_at = "2026-01-01T00:00:00.000Z";
  model.threads.resize(3);
  model.threads[0].worktree_path = "/w/live";
  model.threads[1].worktree_path = "/w/deleted";
  model.threads[1].deleted_at = "2026-01-01T00:00:00.000Z";
  EXPECT_EQ(project_directory_roots(model), (std::vector<std::string>{"/p/live", "/w/live"}));
}

}  // namespace
}  // namespace kavri::server
