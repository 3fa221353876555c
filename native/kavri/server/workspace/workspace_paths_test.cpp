/*
 * Runs the path checks, reads and writes against real folders, links and git repositories in a
 * temporary directory. The fixture's workspace is a subfolder, so its siblings serve as the
 * outside that must stay unread and unchanged. Refusals are checked by their exact text and, for
 * writes, also by what is on disk afterwards, since a refused write must leave no folder behind.
 * The last test races a second process against the calls.
 */
#include "kavri/server/workspace/workspace_paths.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view bytes) {
  // Makes the missing parents first, as ofstream creates only the file. The stream is a temporary,
  // so the bytes are flushed and closed when the statement ends.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparisons with non-empty text also
// prove that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class WorkspacePathsTest : public ::testing::Test {
 protected:
  WorkspacePathsTest() { fs::create_directories(app_); }
  std::string app() const { return app_.string(); }

  // Must stay declared before app_, whose initializer uses it; members are initialized in order of
  // declaration.
  server::testing::TempDir dir_;
  fs::path app_ = dir_.path() / "app";
};

TEST_F(WorkspacePathsTest, KeepsResolvedPathsInsideTheRoot) {
  write_file(app_ / "src" / "a.txt", "a");
  // "app2" begins with the letters of "app", so a comparison by characters instead of whole
  // components would take it for inside.
  write_file(dir_.path() / "app2" / "x", "x");
  write_file(dir_.path() / "secret.txt", "s");
  fs::create_symlink(dir_.path() / "secret.txt", app_ / "link.txt");
  fs::create_symlink(app_ / "src" / "a.txt", app_ / "inner.txt");

  EXPECT_EQ(resolve_workspace_path(app(), "src/a.txt"), fs::canonical(app_ / "src" / "a.txt"));
  EXPECT_EQ(resolve_workspace_path(app(), "inner.txt"), fs::canonical(app_ / "src" / "a.txt"));
  // Four ways out: climbing, a link, a sibling with a similar name, and an absolute path that
  // replaces the root when joined.
  for (std::string rel : {std::string("../secret.txt"), std::string("link.txt"), std::string("../app2/x"),
                          (dir_.path() / "app2" / "x").string()}) {
    auto refused = resolve_workspace_path(app(), rel);
    ASSERT_FALSE(refused) << rel;
    EXPECT_EQ(refused.error(), (WorkspaceError{WorkspaceError::Kind::invalid, rel + " is outside the workspace root"}));
  }
  auto missing = resolve_workspace_path(app(), "nope.txt");
  EXPECT_EQ(missing.error().display(), "nope.txt: No such file or directory");
  // A missing root is an Io error, shown with "io: ", while a missing entry under a good root is
  // Invalid and carries its path.
  auto no_root = resolve_workspace_path((dir_.path() / "gone").string(), "a");
  EXPECT_EQ(no_root.error().display(), "io: No such file or directory");
}

TEST_F(WorkspacePathsTest, ReadsTheFirstMebibyteAsText) {
  std::string big(3'000'000, 'a');
  // a three-byte character cut by the limit
  big.replace(kWorkspaceReadLimit - 1, 3, "\xE2\x82\xAC");
  write_file(app_ / "big.txt", big);
  auto read = read_workspace_file(app(), "big.txt");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ((*read)["byteLength"], 3000000);
  EXPECT_EQ((*read)["truncated"], true);
  EXPECT_EQ((*read)["relativePath"], "big.txt");
  const std::string contents = (*read)["contents"];
  // Only \xE2 lies below the limit, at index 1,048,575. That lone byte becomes one U+FFFD, itself
  // three bytes, so the text is 1,048,578 bytes long, slightly over the limit.
  EXPECT_EQ(contents, std::string(kWorkspaceReadLimit - 1, 'a') + "\xEF\xBF\xBD");

  write_file(app_ / "empty.txt", "");
  EXPECT_EQ(support::to_json_text(*read_workspace_file(app(), "empty.txt")),
            R"({"byteLength":0,"contents":"","relativePath":"empty.txt","truncated":false})");
  // An empty path names the root, which resolves and opens but is then turned away as a directory.
  EXPECT_EQ(read_workspace_file(app(), "").error().kind, WorkspaceError::Kind::io);  // the root is a folder
  // Resolving fails before containment is looked at, so a missing entry above the root is reported
  // as missing, not as outside.
  EXPECT_EQ(read_workspace_file(app(), "../missing").error().display(), "../missing: No such file or directory");
}

TEST_F(WorkspacePathsTest, WritesThroughATemporaryFileInsideTheRoot) {
  auto written = write_workspace_file(app(), "a/b/c.txt", "hello");
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(support::to_json_text(*written), R"({"relativePath":"a/b/c.txt"})");
  EXPECT_EQ(read_file(app_ / "a" / "b" / "c.txt"), "hello");
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(app_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // The exact list also proves that no ".kavritmp" file was left behind.
  EXPECT_EQ(left, (std::vector<std::string>{"a", "b", "c.txt"}));

  // The second write finds folders and target in place, which takes the path without mkdirat and
  // renames over an existing file.
  ASSERT_TRUE(write_workspace_file(app(), "a/b/c.txt", "again"));
  EXPECT_EQ(read_file(app_ / "a" / "b" / "c.txt"), "again");
}

TEST_F(WorkspacePathsTest, NeverWritesOutsideTheRoot) {
  const fs::path outside_dir = dir_.path() / "elsewhere";
  fs::create_directories(outside_dir);
  fs::create_symlink(outside_dir, app_ / "out");
  write_file(outside_dir / "victim.txt", "keep");
  fs::create_symlink(outside_dir / "victim.txt", app_ / "planted.txt");

  // The first three are refused by the text of the path alone. "out/x.txt" looks harmless as text
  // and is stopped only when the walk reaches the link.
  for (std::string rel : {std::string("../x.txt"), (outside_dir / "x.txt").string(), std::string("a/../../x.txt"),
                          std::string("out/x.txt")}) {
    auto refused = write_workspace_file(app(), rel, "x");
    ASSERT_FALSE(refused) << rel;
    EXPECT_EQ(refused.error(), (WorkspaceError{WorkspaceError::Kind::invalid, rel + " is outside the workspace root"}));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "x.txt"));
  EXPECT_FALSE(fs::exists(outside_dir / "x.txt"));
  // "a/../../x.txt" must be refused before its first folder is made.
  EXPECT_FALSE(fs::exists(app_ / "a"));

  // a link in the target's place is replaced, never written through
  ASSERT_TRUE(write_workspace_file(app(), "planted.txt", "new"));
  EXPECT_EQ(read_file(outside_dir / "victim.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(app_ / "planted.txt"));
  EXPECT_EQ(read_file(app_ / "planted.txt"), "new");

  EXPECT_EQ(write_workspace_file(app(), "/", "x").error().display(), "/ has no parent");
  // Here the root itself cannot be resolved, so the error is Io rather than Invalid.
  EXPECT_EQ(write_workspace_file((dir_.path() / "gone").string(), "a.txt", "x").error().kind, WorkspaceError::Kind::io);
}

TEST_F(WorkspacePathsTest, TheServersOwnFolderIsOutsideEveryRoot) {
  // A project at the folder that holds the state directory, as one at "/" holds every one.
  const fs::path state = app_ / "state";
  write_file(state / "server-token", "owner");
  write_file(state / "settings.json", "{}");
  write_file(app_ / "kept.txt", "kept");
  fs::create_symlink(state / "server-token", app_ / "token-link");
  // The refusals below rest on this object, which lives until the test ends.
  PrivateDirectory private_state(state);

  // The same folder reached directly, by a link and through dots. The missing entry must get the
  // same answer as an existing one.
  for (std::string rel : {std::string("state/server-token"), std::string("token-link"), std::string("state"),
                          std::string("./state/../state/settings.json"), std::string("state/missing.json")}) {
    EXPECT_EQ(resolve_workspace_path(app(), rel).error().display(), rel + " is outside the workspace root") << rel;
    EXPECT_EQ(read_workspace_file(app(), rel).error().display(), rel + " is outside the workspace root") << rel;
  }
  // "state" alone has an allowed parent, so it is refused only because the full target is checked.
  // "state/new/x.txt" must fail before `new` is made.
  for (std::string rel : {std::string("state/settings.json"), std::string("state/new/x.txt"), std::string("state")}) {
    EXPECT_EQ(write_workspace_file(app(), rel, "{\"launchArgs\":[]}").error().display(),
              rel + " is outside the workspace root")
        << rel;
  }
  EXPECT_EQ(read_file(state / "settings.json"), "{}");
  EXPECT_FALSE(fs::exists(state / "new"));
  // Through a root inside it, nothing at all.
  EXPECT_EQ(read_workspace_file(state.string(), "server-token").error().display(),
            "server-token is outside the workspace root");
  // A root that merely contains the private folder still serves its other files.
  EXPECT_TRUE(read_workspace_file(app(), "kept.txt"));
}

TEST_F(WorkspacePathsTest, WritesNeverReachTheRepositorysGitFolder) {
  testing::GitSandbox box;
  box.repo_with_commit("repo");
  // A work tree whose git folder lies inside it under another name.
  box.sh("", "git init -q -b main --separate-git-dir " + (box.path() / "split" / "meta").string() + " split");
  // In "repo" the component's name is enough, in any letter case. In "split" the entries under
  // "meta" carry no such name and are caught only through the directories that git reports.
  for (const auto& [root, rel] : std::initializer_list<std::pair<std::string, std::string>>{
           {"repo", ".git/config"},
           {"repo", ".git/hooks/new/pre-commit"},
           {"repo", ".GIT/config"},
           {"repo", "sub/.git"},
           {"split", ".git"},
           {"split", "meta/config"},
           {"split", "meta/new/config"}}) {
    auto refused = write_workspace_file(box.path(root).string(), rel, "[core]\n");
    ASSERT_FALSE(refused) << rel;
    EXPECT_EQ(refused.error().display(), rel + " is inside the repository's git directory") << rel;
  }
  EXPECT_FALSE(fs::exists(box.path("repo") / ".git" / "hooks" / "new"));
  // The name check looks at the whole path before the walk starts, so not even the harmless first
  // folder "sub" is made.
  EXPECT_FALSE(fs::exists(box.path("repo") / "sub"));
  EXPECT_FALSE(fs::exists(box.path("split") / "meta" / "new"));
  // Names that only begin with ".git" are ordinary, both as a folder to create and as a file.
  EXPECT_TRUE(write_workspace_file(box.path("repo").string(), ".github/workflow.yml", "on: push\n"));
  EXPECT_TRUE(write_workspace_file(box.path("repo").string(), ".gitignore", "build/\n"));
}

TEST_F(WorkspacePathsTest, ALinkSwappedInDuringReadsAndWritesNeverLeadsOut) {
  // A second process swaps the folder `swap` between a real folder and a link to a folder outside, as fast
  // as it can, while reads and writes go through it.
  const fs::path outside_dir = dir_.path() / "outside";
  write_file(outside_dir / "f.txt", "SECRET");
  write_file(app_ / "real" / "f.txt", "inside");
  fs::create_symlink(outside_dir, app_ / "link");
  const std::string swap = (app_ / "swap").string();
  const std::string real = (app_ / "real").string();
  const std::string link = (app_ / "link").string();
  const std::string parked = (app_ / "parked").string();
  fs::create_directories(app_ / "swap");
  // `swap` and `real` hold the same text, so a read is right whichever of them it meets.
  write_file(app_ / "swap" / "f.txt", "inside");
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  // The child never leaves this block. The death signal set first ends it if the test process dies
  // before reaching the kill below.
  if (swapper == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // One round parks the folder, puts the link in its place and takes it back, does the same with
    // `real`, and restores the folder. Between renames `swap` is missing for a moment, so failed
    // reads and writes are expected.
    for (;;) {  // renames only: nothing that could wait on a lock another thread held at the fork
      ::rename(swap.c_str(), parked.c_str());
      ::rename(link.c_str(), swap.c_str());
      ::rename(swap.c_str(), link.c_str());
      ::rename(real.c_str(), swap.c_str());
      ::rename(swap.c_str(), real.c_str());
      ::rename(parked.c_str(), swap.c_str());
    }
  }
  int reads = 0;
  int writes = 0;
  // A few seconds of races, however many rounds fit.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    if (auto read = read_workspace_file(app(), "swap/f.txt")) {
      // A read may fail, but one that succeeds must have come from inside the workspace.
      EXPECT_EQ((*read)["contents"], "inside");
      ++reads;
    }
    if (write_workspace_file(app(), "swap/w.txt", "w")) ++writes;
  }
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  // Without a single success the checks in the loop would have proved nothing.
  EXPECT_GT(reads + writes, 0);
  EXPECT_EQ(read_file(outside_dir / "f.txt"), "SECRET");
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(outside_dir)) outside.push_back(entry.path().filename().string());
  // Neither "w.txt" nor a temporary file may have landed outside.
  EXPECT_EQ(outside, std::vector<std::string>{"f.txt"});
}

}  // namespace
}  // namespace kavri::server::workspace
