/*
 * Checks the split of a status record on a value made in memory, and the reading of statuses on
 * real folders prepared with the git command line. The fixture gives each test a temporary folder
 * with a plain `repo` directory inside, which becomes a work tree only when the test runs `git
 * init`. Left as it is, that directory serves as the case outside any repository.
 */
#include "kavri/net/ws/vcs_status.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavri::net {
namespace {

namespace fs = std::filesystem;
using support::Json;
using support::to_json_text;

TEST(VcsStatus, SplitPutsTheFiveRemoteKeysApart) {
  Json status = vcs_status_outside_repository();
  status["refName"] = "main";
  // One key of each half is changed, to show that values travel with their keys.
  status["aheadOfDefaultCount"] = 3;
  const auto [local, remote] = split_vcs_status(status);
  EXPECT_EQ(to_json_text(remote), R"({"aheadCount":0,"aheadOfDefaultCount":3,"behindCount":0,"hasUpstream":false,"pr":null})");
  EXPECT_FALSE(local.contains("pr"));
  EXPECT_EQ(local["refName"], "main");
  // A key that was dropped, or copied into both halves, would upset this sum.
  EXPECT_EQ(local.size() + remote.size(), status.size());

  // A value that is no object gives two empty objects rather than a failure.
  const auto [l2, r2] = split_vcs_status(Json::array({1}));
  EXPECT_EQ(to_json_text(l2), "{}");
  EXPECT_EQ(to_json_text(r2), "{}");
}

class VcsStatusGit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs that go on at the same time apart.
    dir_ = fs::temp_directory_path() / ("kavri-vcs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by a run that never reached TearDown could still be
    // here.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "repo");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The identity is passed with -c, so commits work on a machine where git has none configured.
  // `args` reaches the shell as it stands and must bring its own quoting.
  void git(const std::string& args) {
    const std::string cmd = "git -C '" + (dir_ / "repo").string() + "' -c user.name=t -c user.email=t@e " + args +
                            " >/dev/null 2>&1";
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // git looks. Folders in `name` must exist already.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / "repo" / name) << text; }
  fs::path dir_;
};

TEST_F(VcsStatusGit, ReadsARealRepository) {
  git("init -q -b main");
  write("a.txt", "one\n");
  git("add a.txt");
  git("commit -q -m first");
  auto clean = read_vcs_status((dir_ / "repo").string());
  ASSERT_TRUE(clean) << clean.error().to_string();
  EXPECT_TRUE((*clean)["isRepo"].get<bool>());
  EXPECT_EQ((*clean)["refName"], "main");
  EXPECT_FALSE((*clean)["hasWorkingTreeChanges"].get<bool>());

  write("a.txt", "two\n");
  fs::create_directories(dir_ / "repo" / "new dir");
  // An untracked file in a new folder: the reading must list the file itself, not just the folder,
  // and keep the blank in its path.
  write("new dir/b.txt", "x");
  auto changed = read_vcs_status((dir_ / "repo").string());
  ASSERT_TRUE(changed);
  std::vector<std::string> paths;
  for (const auto& f : (*changed)["workingTree"]["files"]) paths.push_back(f["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "new dir/b.txt"}));
  EXPECT_TRUE((*changed)["hasWorkingTreeChanges"].get<bool>());
}

TEST_F(VcsStatusGit, OutsideAWorkTreeAndMissingDirectories) {
  // A plain directory (the temporary folder is no work tree) reads as no repository.
  auto plain = read_vcs_status((dir_ / "repo").string());
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(*plain, vcs_status_outside_repository());
  EXPECT_FALSE(read_vcs_status((dir_ / "missing").string()));
  EXPECT_FALSE(read_vcs_status(""));  // would otherwise read the server's own directory
}

TEST_F(VcsStatusGit, EveryFolderOfAWorkTreeReadsTheSameStatusAsItsTopLevel) {
  // git reports the top level with symbolic links resolved, so the expected path has to be
  // resolved as well.
  const std::string repo = fs::canonical(dir_ / "repo").string();
  EXPECT_EQ(vcs_status_root(repo), repo);  // not a work tree yet: the folder itself
  git("init -q -b main");
  fs::create_directories(dir_ / "repo" / "sub" / "deeper");
  write("sub/deeper/c.txt", "c");
  write("top.txt", "t");
  const std::string sub = repo + "/sub/deeper";
  EXPECT_EQ(vcs_status_root(sub), repo);
  EXPECT_EQ(vcs_status_root(repo), repo);
  // Not a directory, so the name comes back unchanged without running git.
  EXPECT_EQ(vcs_status_root(repo + "/missing"), repo + "/missing");
  EXPECT_EQ(*read_vcs_status(sub), *read_vcs_status(repo));
}

TEST_F(VcsStatusGit, DetachedHeadAndUpstreamThatDoesNotResolve) {
  git("init -q -b main");
  write("a.txt", "one\ntwo\n");
  git("add a.txt");
  git("commit -q -m first");
  // An upstream that is configured but gone: no upstream to compare with.
  git("config branch.main.remote origin");
  git("config branch.main.merge refs/heads/gone");
  auto gone = read_vcs_status((dir_ / "repo").string());
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)["refName"], "main");
  EXPECT_FALSE((*gone)["hasUpstream"].get<bool>());
  EXPECT_EQ((*gone)["aheadCount"], 0);

  git("checkout -q --detach");
  write("a.txt", "one\n");
  auto detached = read_vcs_status((dir_ / "repo").string());
  ASSERT_TRUE(detached);
  EXPECT_TRUE((*detached)["refName"].is_null());
  // The file went from two lines to one: one deletion, no insertion.
  EXPECT_EQ(to_json_text((*detached)["workingTree"]),
            R"({"deletions":1,"files":[{"deletions":1,"insertions":0,"path":"a.txt"}],"insertions":0})");
}

}  // namespace
}  // namespace kavri::net
