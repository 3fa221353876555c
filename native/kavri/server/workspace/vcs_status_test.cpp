#include "kavri/server/workspace/vcs_status.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "kavri/server/workspace/git_run_counter_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using support::to_json_text;
using testing::GitSandbox;

TEST(VcsStatusRecord, APlainFolderGivesTheFixedRecord) {
  GitSandbox box;
  fs::create_directories(box.path() / "plain");
  EXPECT_EQ(to_json_text(vcs_status(box.path("plain").string())),
            R"({"aheadCount":0,"behindCount":0,"hasPrimaryRemote":false,"hasUpstream":false,)"
            R"("hasWorkingTreeChanges":false,"isDefaultRef":false,"isRepo":false,"pr":null,"refName":null,)"
            R"("workingTree":{"deletions":0,"files":[],"insertions":0}})");
}

TEST(VcsStatusRecord, ARepositoryWithoutCommitsListsItsUntrackedFilesWithLineCounts) {
  GitSandbox box;
  box.sh("", "git init -q -b main fresh");
  box.write("fresh/three.txt", "a\nb\nc");
  box.write("fresh/bin.dat", std::string("\x00\xff\xfe\x01", 4));
  box.write("fresh/empty.txt", "");
  box.write("fresh/dir/caf\xc3\xa9.md", "x\n");
  box.write("fresh/ignored.log", "1\n2\n");
  box.write("fresh/.gitignore", "*.log\n");
  const Json status = vcs_status(box.path("fresh").string());
  EXPECT_EQ(status["refName"], "main");
  EXPECT_FALSE(status.contains("aheadOfDefaultCount"));
  EXPECT_TRUE(status["hasWorkingTreeChanges"].get<bool>());
  EXPECT_EQ(to_json_text(status["workingTree"]),
            R"({"deletions":0,"files":[{"deletions":0,"insertions":1,"path":".gitignore"},)"
            R"({"deletions":0,"insertions":0,"path":"bin.dat"},{"deletions":0,"insertions":1,"path":"dir/café.md"},)"
            R"({"deletions":0,"insertions":0,"path":"empty.txt"},{"deletions":0,"insertions":3,"path":"three.txt"}],)"
            R"("insertions":5})");
}

TEST(VcsStatusRecord, TrackedChangesUpstreamAndDefaultBranchDistances) {
  GitSandbox box;
  box.clone_with_origin("clone");
  const std::string clone = box.path("clone").string();
  Json on_main = vcs_status(clone);
  EXPECT_TRUE(on_main["isDefaultRef"].get<bool>());
  EXPECT_TRUE(on_main["hasPrimaryRemote"].get<bool>());
  EXPECT_TRUE(on_main["hasUpstream"].get<bool>());
  EXPECT_FALSE(on_main.contains("aheadOfDefaultCount"));

  box.sh("clone", "git switch -q -c feature/x && git commit -q --allow-empty -m 1 && git commit -q --allow-empty -m 2");
  box.write("clone/a.txt", "changed\nmore\n");
  box.write("clone/pic.bin", std::string("\x89PNG\x00\x01", 6));
  box.sh("clone", "git add pic.bin");
  Json feature = vcs_status(clone);
  EXPECT_EQ(feature["refName"], "feature/x");
  EXPECT_FALSE(feature["isDefaultRef"].get<bool>());
  EXPECT_EQ(feature["aheadOfDefaultCount"], 2);
  EXPECT_FALSE(feature["hasUpstream"].get<bool>());
  EXPECT_EQ(to_json_text(feature["workingTree"]),
            R"({"deletions":1,"files":[{"deletions":1,"insertions":2,"path":"a.txt"},)"
            R"({"deletions":0,"insertions":0,"path":"pic.bin"}],"insertions":2})");

  // Ahead of and behind the upstream.
  box.sh("seed", "git commit -q --allow-empty -m remote && git push -q origin main");
  box.sh("clone", "git switch -q main && git commit -q --allow-empty -m local && git fetch -q");
  Json diverged = vcs_status(clone);
  EXPECT_EQ(diverged["aheadCount"], 1);
  EXPECT_EQ(diverged["behindCount"], 1);

  // Without origin/main the count is against the local main.
  box.sh("", "git init -q -b main solo && cd solo && git commit -q --allow-empty -m 0 && git switch -q -c f && "
             "git commit -q --allow-empty -m 1");
  EXPECT_EQ(vcs_status(box.path("solo").string())["aheadOfDefaultCount"], 1);
}

TEST(VcsStatusRecord, DefaultBranchRemotesAndUpstreamsInTheirLessCommonForms) {
  GitSandbox box;
  box.clone_with_origin("clone");
  const std::string clone = box.path("clone").string();

  // A detached HEAD has no branch but still its distance from the default branch.
  box.sh("clone", "git commit -q --allow-empty -m 1 && git checkout -q --detach");
  Json detached = vcs_status(clone);
  EXPECT_TRUE(detached["refName"].is_null());
  EXPECT_FALSE(detached["isDefaultRef"].get<bool>());
  EXPECT_FALSE(detached["hasUpstream"].get<bool>());
  EXPECT_EQ(detached["aheadOfDefaultCount"], 1);

  // An upstream other than the default branch says nothing of the distance from it.
  box.sh("clone", "git switch -q -c side && git push -q -u origin side && git commit -q --allow-empty -m 2");
  Json side = vcs_status(clone);
  EXPECT_EQ(side["aheadCount"], 1);
  EXPECT_EQ(side["aheadOfDefaultCount"], 2);

  // origin's HEAD names the default branch, whatever it is called; an upstream whose branch is gone is none.
  box.sh("seed", "git switch -q -c develop && git push -q origin develop");
  box.sh("clone", "git fetch -q && git remote set-head origin develop && git switch -q -c topic --track origin/develop && "
                  "git commit -q --allow-empty -m t");
  Json topic = vcs_status(clone);
  EXPECT_EQ(topic["aheadOfDefaultCount"], 1);
  EXPECT_TRUE(topic["hasUpstream"].get<bool>());
  EXPECT_EQ(topic["aheadCount"], 1);
  box.sh("clone", "git switch -q develop");
  EXPECT_TRUE(vcs_status(clone)["isDefaultRef"].get<bool>());
  box.sh("clone", "git switch -q topic && git update-ref -d refs/remotes/origin/develop && git remote set-head origin main");
  Json gone = vcs_status(clone);
  EXPECT_FALSE(gone["hasUpstream"].get<bool>());
  EXPECT_EQ(gone["aheadCount"], 0);

  // A remote counts once it is configured, fetched or not.
  box.repo_with_commit("solo");
  const std::string solo = box.path("solo").string();
  EXPECT_FALSE(vcs_status(solo)["hasPrimaryRemote"].get<bool>());
  box.sh("solo", "git remote add upstream https://example.invalid/x.git");
  EXPECT_TRUE(vcs_status(solo)["hasPrimaryRemote"].get<bool>());
}

TEST(VcsStatusRecord, TheDefaultBranchBeforeItsFirstPushCountsWhatNoRemoteHas) {
  GitSandbox box;
  box.repo_with_commit("r");
  const std::string repo = box.path("r").string();
  auto count = [&] {
    const Json status = vcs_status(repo);
    EXPECT_TRUE(status["isDefaultRef"].get<bool>());
    return status.contains("aheadOfDefaultCount") ? to_json_text(status["aheadOfDefaultCount"]) : "none";
  };
  // No remote: nowhere to push, nothing counted.
  EXPECT_EQ(count(), "none");
  box.sh("", "git init -q --bare -b main origin.git");
  box.sh("r", "git remote add origin ../origin.git");
  EXPECT_EQ(count(), "1");
  box.sh("r", "git commit -q --allow-empty -m 2");
  EXPECT_EQ(count(), "2");
  // Pushed by hand without an upstream: the remote's copy has it all; a commit after it is counted.
  box.sh("r", "git push -q origin main");
  EXPECT_EQ(count(), "0");
  box.sh("r", "git commit -q --allow-empty -m 3");
  EXPECT_EQ(count(), "1");
  // With an upstream its own distance tells.
  box.sh("r", "git push -q -u origin main");
  EXPECT_EQ(count(), "none");
  EXPECT_EQ(vcs_status(repo)["aheadCount"], 0);
}

TEST(VcsStatusRecord, FromAFolderInsideTheWorkTreeUntrackedFilesAreThoseBelowIt) {
  GitSandbox box;
  box.repo_with_commit("r");
  box.write("r/top.txt", "x\n");
  box.write("r/pkg/new.txt", "a\nb\n");
  box.write("r/pkg/deep/caf\xc3\xa9.md", "c\n");
  box.write("r/a.txt", "one\nchanged\n");
  // Tracked changes stay those of the whole work tree, named from its top, as `git diff HEAD` gives them.
  EXPECT_EQ(to_json_text(vcs_status(box.path("r/pkg").string())["workingTree"]),
            R"({"deletions":0,"files":[{"deletions":0,"insertions":1,"path":"a.txt"},)"
            R"({"deletions":0,"insertions":1,"path":"deep/café.md"},{"deletions":0,"insertions":2,"path":"new.txt"}],)"
            R"("insertions":4})");
}

TEST(VcsStatusRecord, APollRunsGitForTheStatusTheRefsAndWhatChangedSinceTheLastPoll) {
  GitSandbox box;
  box.clone_with_origin("clone");
  const std::string clone = box.path("clone").string();
  testing::GitRunCounter counter(box.path());
  auto commands = [&counter] { return counter.take_commands(); };
  using Names = std::vector<std::string>;
  // The polls read the time from this clock, set from the changed file's own times: just written, or left
  // alone for a while. The real clock would make the check depend on how fast the machine runs it.
  support::ManualClock clock;
  support::ScopedClock scoped(clock);
  auto changes_aged = [&](std::int64_t seconds) {
    struct stat info {};
    ASSERT_EQ(::lstat((box.path("clone") / "a.txt").c_str(), &info), 0);
    clock.set_unix_nanos((std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec) + seconds) * 1'000'000'000);
  };

  // Clean, on the default branch. The first poll reads the repository's filter drivers; later polls keep
  // them while git's configuration files are unchanged.
  vcs_status(clone);
  EXPECT_EQ(commands(), (Names{"config", "status", "for-each-ref"}));
  // Commits of their own: the counts are remembered for the whole process by commit, and another check's sandbox
  // may make the same commits (same tree, parent, author, second and message) and count them first.
  box.sh("clone", "git switch -q -c feature --track origin/main && git commit -q --allow-empty -m 'poll counts 1'");
  box.write("clone/a.txt", "changed\n");
  box.write("clone/new.txt", "new\n");
  changes_aged(0);
  commands();
  // The line counts of tracked changes take a run of their own; the distance from the default branch is the
  // distance from the upstream, which tracks it.
  // (The switch wrote the branch's upstream into the configuration: the drivers are read again.)
  Json first = vcs_status(clone);
  EXPECT_EQ(commands(), (Names{"config", "status", "diff", "for-each-ref"}));
  EXPECT_EQ(first["aheadOfDefaultCount"], 1);
  EXPECT_EQ(first["hasUpstream"], true);
  EXPECT_EQ(first["aheadCount"], 1);
  // The changes are too fresh to trust their times.
  EXPECT_EQ(vcs_status(clone), first);
  EXPECT_EQ(commands(), (Names{"status", "diff", "for-each-ref"}));
  // Once the changed files are a few seconds old, the line counts of the same changes are known too.
  changes_aged(10);
  EXPECT_EQ(vcs_status(clone), first);
  EXPECT_EQ(commands(), (Names{"status", "diff", "for-each-ref"}));
  EXPECT_EQ(vcs_status(clone), first);
  EXPECT_EQ(commands(), (Names{"status", "for-each-ref"}));
  box.write("clone/a.txt", "changed again\n");
  changes_aged(10);
  commands();
  EXPECT_EQ(vcs_status(clone)["workingTree"]["files"][0]["insertions"], 1);
  EXPECT_EQ(commands(), (Names{"status", "diff", "for-each-ref"}));
  box.write("clone/a.txt", "changed\n");
  changes_aged(10);
  box.sh("clone", "git checkout -q --detach");
  commands();
  // Detached, with no upstream: the distance from the default branch takes a run of its own, once; the file
  // changed back since the last count.
  EXPECT_EQ(vcs_status(clone)["aheadOfDefaultCount"], 1);
  EXPECT_EQ(commands(), (Names{"status", "diff", "for-each-ref", "rev-list"}));
  EXPECT_EQ(vcs_status(clone)["aheadOfDefaultCount"], 1);
  EXPECT_EQ(commands(), (Names{"status", "for-each-ref"}));
  // A new commit is counted afresh, once; the same changes keep their counts.
  box.sh("clone", "git commit -q --allow-empty -m 'poll counts 2'");
  commands();
  EXPECT_EQ(vcs_status(clone)["aheadOfDefaultCount"], 2);
  EXPECT_EQ(commands(), (Names{"status", "for-each-ref", "rev-list"}));
  EXPECT_EQ(vcs_status(clone)["aheadOfDefaultCount"], 2);
  EXPECT_EQ(commands(), (Names{"status", "for-each-ref"}));
}

TEST(VcsStatusRecord, LineCountsStreamThroughTheFile) {
  GitSandbox box;
  const fs::path dir = box.path();
  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t lines;
  };
  const std::string boundary = std::string(65535, 'a') + "\xc3\xa9\n";  // a character cut between two reads
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"one", "x", 1},
      {"one-lf", "x\n", 1},
      {"two", "x\ny", 2},
      {"crlf", "x\r\ny\r\n", 2},
      {"blank-lines", "\n\n\n", 3},
      {"boundary", boundary, 1},
      {"nul", std::string("a\0b\n", 4), 1},
      {"invalid", "ok\n\xff\n", 0},
      {"overlong", "\xc0\xaf\n", 0},
      {"surrogate", "\xed\xa0\x80\n", 0},
      {"truncated", "ab\xe2\x82", 0},
  };
  for (const Case& c : cases) {
    box.write(c.name, c.bytes);
    EXPECT_EQ(count_text_file_lines(dir / c.name), c.lines) << c.name;
  }
  // Links are not followed; FIFOs and folders are not files; a missing file counts nothing.
  fs::create_symlink(dir / "two", dir / "link");
  EXPECT_EQ(count_text_file_lines(dir / "link"), 0u);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(count_text_file_lines(dir / "fifo"), 0u);
  EXPECT_EQ(count_text_file_lines(dir), 0u);
  EXPECT_EQ(count_text_file_lines(dir / "missing"), 0u);
}

TEST(VcsStatusRecord, RefreshStatusReadsItsCwd) {
  GitSandbox box;
  box.repo_with_commit("r");
  Json params = Json::object();
  EXPECT_EQ(vcs_status_method_task("vcs.refreshStatus", params).error().message, "cwd is required");
  params["cwd"] = box.path("r").string();
  auto status = vcs_status_method_task("vcs.refreshStatus", params);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["refName"], "main");
  EXPECT_EQ(vcs_status_method_task("vcs.other", params).error().code, RpcErrorCode::unknown_method);
}

}  // namespace
}  // namespace kavri::server::workspace
