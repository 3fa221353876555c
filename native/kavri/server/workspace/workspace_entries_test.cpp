/*
 * Runs listing, search and browsing against real temporary folders and git repositories. Listings
 * are flattened to short strings so that kind, path and order are compared at once. Where the
 * system decides the order of files, a test sorts before comparing; elsewhere the order itself is
 * under test. The browsing tests share a fixture with a small set of folders.
 */
#include "kavri/server/workspace/workspace_entries.hpp"

#include <gtest/gtest.h>

#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::GitSandbox;
using testing::ScopedEnv;

// Keeps the order of the list, so a comparison also checks that folders come before files.
std::vector<std::string> described(const EntryList& list) {
  std::vector<std::string> out;
  for (const auto& entry : list.entries) out.push_back((entry.directory ? "d " : "f ") + entry.path);
  return out;
}

TEST(WorkspaceEntries, RepositoryListsWhatGitKeeps) {
  GitSandbox box;
  box.repo_with_commit("repo");
  box.write("repo/.gitignore", "build/\n*.log\n");
  box.write("repo/build/out.o", "x");
  box.write("repo/debug.log", "x");
  box.write("repo/src/new.md", "x");
  auto listed = list_workspace_entries(box.path("repo").string());
  ASSERT_TRUE(listed);
  // Git prints untracked files before tracked ones, so the committed a.txt comes last. The ignored
  // build/out.o and debug.log are absent, and with them the folder "build".
  EXPECT_EQ(described(*listed), (std::vector<std::string>{"d src", "f .gitignore", "f src/new.md", "f a.txt"}));
  EXPECT_FALSE(listed->truncated);
  // The first 48 characters end just inside the second entry, enough to pin the key order and the
  // kind of a folder.
  EXPECT_EQ(support::to_json_text(entry_list_json(*listed)).substr(0, 48),
            R"({"entries":[{"kind":"directory","path":"src"},{")");
}

// "a/target" and "a/.git" are plain files here: the skip goes by name, whatever the type. "Target"
// stays because the comparison is case-sensitive.
TEST(WorkspaceEntries, PlainFolderSkipsTheUsualHeavyFoldersAtEveryDepth) {
  server::testing::TempDir dir;
  const fs::path root = dir.path();
  for (const char* file : {"a/b/c.txt", ".git/config", "node_modules/x/y.js", "target/debug/app", "a/target",
                           "a/node_modules/z.js", "a/.git", "Target/kept.txt", "empty/.keep"}) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "x";
  }
  // Holds no file at any depth, so neither folder may appear in the listing.
  fs::create_directories(root / "only-folders/inner");
  auto listed = list_workspace_entries(root.string());
  ASSERT_TRUE(listed);
  auto entries = described(*listed);
  // The four folders in front are left unsorted on purpose, as their byte order ("Target" before
  // "a") is part of the promise.
  std::sort(entries.begin() + 4, entries.end());  // files come in the order the system lists them
  EXPECT_EQ(entries, (std::vector<std::string>{"d Target", "d a", "d a/b", "d empty", "f Target/kept.txt",
                                               "f a/b/c.txt", "f empty/.keep"}));
}

TEST(WorkspaceEntries, FolderLinkCyclesAreEnteredOnce) {
  server::testing::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "a/b");
  std::ofstream(root / "a/b/file.txt") << "x";
  fs::create_directory_symlink("../..", root / "a/b/up");   // back to the root
  fs::create_directory_symlink("../b", root / "a/b/self");  // to its own folder
  fs::create_directory_symlink(root / "a/b", root / "side"); // a second way into a/b: listed again
  // stat fails on this link, and the walk then lists it as a file.
  fs::create_symlink(root / "missing", root / "broken");
  auto listed = list_workspace_entries(root.string());
  ASSERT_TRUE(listed);
  auto entries = described(*listed);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"d a", "d a/b", "d side", "f a/b/file.txt", "f broken",
                                               "f side/file.txt"}));
}

// "out" leads outside the root and must vanish, while "in" leads to a folder inside it and is
// listed under its own name.
TEST(WorkspaceEntries, NeitherLinksOutOfTheRootNorTheServersOwnFolderAreListed) {
  GitSandbox box;
  for (const char* file : {"outside/secret.txt", "plain/src/a.txt", "plain/state/server-token", "repo/state/auth.json"})
    box.write(file, "x");
  box.sh("repo", "git init -q -b main");
  fs::create_directory_symlink(box.path("outside"), box.path("plain/out"));
  fs::create_directory_symlink(box.path("plain/src"), box.path("plain/in"));
  // Both objects stay in scope through all the listings below.
  PrivateDirectory plain_state(box.path("plain/state"));
  PrivateDirectory repo_state(box.path("repo/state"));

  auto plain = list_workspace_entries(box.path("plain").string());
  ASSERT_TRUE(plain);
  auto entries = described(*plain);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"d in", "d src", "f in/a.txt", "f src/a.txt"}));

  // state/auth.json is untracked and not ignored, so git itself would name it; the empty result
  // shows that the private folder is filtered from git's output as well.
  auto repo = list_workspace_entries(box.path("repo").string());
  ASSERT_TRUE(repo);
  EXPECT_EQ(described(*repo), std::vector<std::string>{});
  // A private folder is refused as a root, not answered with an empty list.
  EXPECT_FALSE(list_workspace_entries(box.path("plain/state").string()));
}

TEST(WorkspaceEntries, AClientOtherThanTheOwnerListsNoDotEntryOfTheHomeFolder) {
  // A plain folder and a repository, each made the home folder: the walk and git's listing.
  for (const char* kind : {"plain", "repo"}) {
    SCOPED_TRACE(kind);
    GitSandbox box;
    for (const char* file : {".netrc", ".aws/credentials", "notes.txt", "src/.env"}) box.write(file, "x");
    if (std::string_view(kind) == "repo") box.sh("", "git init -q -b main");
    // Makes the sandbox the home folder, which is what turns its dot entries into private ones for
    // another client.
    ScopedEnv home("HOME", box.path().string());
    auto listed = [&] {
      auto list = list_workspace_entries(box.path().string());
      std::vector<std::string> entries = list ? described(*list) : std::vector<std::string>{"refused"};
      std::sort(entries.begin(), entries.end());
      // The expectations cover the four files written above, so any git configuration file in the
      // sandbox is left out of the comparison.
      std::erase_if(entries, [](const std::string& entry) { return entry.find("gitconfig") != std::string::npos; });
      return entries;
    };
    EXPECT_EQ(listed(), (std::vector<std::string>{"d .aws", "d src", "f .aws/credentials", "f .netrc", "f notes.txt",
                                                  "f src/.env"}));
    // In force from here to the end of the pass, so the full listing above has to come first.
    // src/.env stays visible afterwards because it does not lie directly in the home folder.
    const SecretFoldersHidden other_client;
    EXPECT_EQ(listed(), (std::vector<std::string>{"d src", "f notes.txt", "f src/.env"}));
  }
}

TEST(WorkspaceEntries, TwentyThousandFilesAtMost) {
  server::testing::TempDir dir;
  fs::create_directories(dir.path() / "d");
  // One file over the limit, the smallest number that must set the truncated flag.
  for (int i = 0; i < 20001; ++i) std::ofstream(dir.path() / "d" / std::to_string(i));
  auto listed = list_workspace_entries(dir.path().string());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->truncated);
  EXPECT_EQ(listed->entries.size(), 20001u);  // the folder and 20,000 files
  EXPECT_TRUE(listed->entries[0].directory);

  // Leaves exactly 20,000 files. The entry count stays at 20,001 with the folder, so only the flag
  // tells the two cases apart.
  fs::remove(dir.path() / "d" / "0");
  auto exact = list_workspace_entries(dir.path().string());
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->entries.size(), 20001u);
}

TEST(WorkspaceEntries, RootMustBeAFolder) {
  // A missing path already fails to resolve, and is reported as invalid rather than as an io
  // error.
  EXPECT_EQ(list_workspace_entries("/no/such/root").error(),
            (WorkspaceError{WorkspaceError::Kind::invalid, "/no/such/root is not a directory"}));
}

TEST(WorkspaceEntrySearch, RanksNameStartsThenNameMatchesThenFolderMatches) {
  GitSandbox box;
  box.sh("", "git init -q -b main repo");
  for (const char* file : {"main/lib.md", "src/domain.md", "src/main.md", "other.txt"}) box.write("repo/" + std::string(file), "x");
  const std::string root = box.path("repo").string();
  for (const char* query : {"main", "MAIN"}) {
    auto found = search_workspace_entries(root, query, 50, std::nullopt);
    ASSERT_TRUE(found);
    // The ranks are {0, 4}, {0, 11}, {1, 13} and {2, 11}. "src/main.md" and "main/lib.md" are
    // equally long, so the tier alone separates them.
    EXPECT_EQ(described(*found),
              (std::vector<std::string>{"d main", "f src/main.md", "f src/domain.md", "f main/lib.md"}))
        << query;
    EXPECT_FALSE(found->truncated);
  }
  // With an empty query the length decides: "other.txt" has 9 bytes. "main/lib.md" and
  // "src/main.md" tie at 11, and the stable sort keeps git's order between them.
  auto files = search_workspace_entries(root, "", 2, std::string("file"));
  EXPECT_EQ(described(*files), (std::vector<std::string>{"f other.txt", "f main/lib.md"}));
  EXPECT_TRUE(files->truncated);
  // A limit of 0 returns nothing but still reports that there were matches.
  auto none = search_workspace_entries(root, "main", 0, std::nullopt);
  EXPECT_TRUE(none->entries.empty());
  EXPECT_TRUE(none->truncated);
  // "folder" is not one of the two kind names, so nothing passes the filter.
  EXPECT_TRUE(search_workspace_entries(root, "", 50, std::string("folder"))->entries.empty());
  auto unicode = search_workspace_entries(root, "\xC3\x84", 50, std::nullopt);  // "Ä" finds nothing here
  EXPECT_TRUE(unicode->entries.empty());
}

TEST(WorkspaceEntrySearch, UnicodeQueriesMatchInAnyCase) {
  server::testing::TempDir dir;
  std::ofstream(dir.path() / "\xC3\x84pfel.txt") << "x";  // "Äpfel.txt"
  // Case differs in both the non-ASCII letter and the ASCII ones, so lowering ASCII alone would
  // find nothing.
  auto found = search_workspace_entries(dir.path().string(), "\xC3\xA4PF", 5, std::nullopt);  // "äPF"
  ASSERT_TRUE(found);
  ASSERT_EQ(found->entries.size(), 1u);
}

// "apfile" shares the prefix "ap" with two folders but is a file, so it must never be offered.
class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"Apple", "apricot", "banana", ".config", ".cache"}) fs::create_directories(dir_.path() / folder);
    std::ofstream(dir_.path() / "apfile") << "x";
  }
  std::vector<std::string> names(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& entry : answer["entries"]) out.push_back(entry["name"]);
    return out;
  }
  std::string root() const { return dir_.path().string(); }
  server::testing::TempDir dir_;
};

TEST_F(Browse, PrefixInAnyCaseAndHiddenFoldersOnlyWhenAskedFor) {
  auto found = browse_filesystem(root() + "/ap", std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ(names(*found), (std::vector<std::string>{"Apple", "apricot"}));
  // Without a trailing slash the parent is returned bare; the "~/" case in the next test keeps its
  // slash.
  EXPECT_EQ((*found)["parentPath"], root());
  EXPECT_EQ((*found)["entries"][0]["fullPath"], root() + "/Apple");

  auto inside = browse_filesystem(root() + "/", std::nullopt);
  EXPECT_EQ(names(*inside), (std::vector<std::string>{"Apple", "apricot", "banana"}));
  // The same full path as above: a folder that already ends in "/" must not get a second one.
  EXPECT_EQ((*inside)["entries"][0]["fullPath"], root() + "/Apple");
  EXPECT_EQ(names(*browse_filesystem(root() + "/.c", std::nullopt)), (std::vector<std::string>{".cache", ".config"}));
  // A relative path is resolved against the given folder, here the root, which leaves "b" as the
  // prefix.
  EXPECT_EQ(names(*browse_filesystem("b", root())), (std::vector<std::string>{"banana"}));
}

TEST_F(Browse, HomeFolderAndMissingFolders) {
  ScopedEnv home("HOME", root());
  auto found = browse_filesystem("~/", std::nullopt);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["parentPath"], root() + "/");
  // Apple, apricot and banana; the two hidden folders need a prefix that starts with a dot.
  EXPECT_EQ(names(*found).size(), 3u);
  // The folder to open is "missing/sub", and the failed open supplies the message.
  auto missing = browse_filesystem(root() + "/missing/sub/x", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "io: No such file or directory");
}

TEST_F(Browse, TwoHundredFoldersByName) {
  // Starting at 1000 gives all names the same width, so byte order equals number order: f1000 to
  // f1229, cut after f1199.
  for (int i = 0; i < 230; ++i) fs::create_directories(dir_.path() / "many" / ("f" + std::to_string(1000 + i)));
  auto found = browse_filesystem(root() + "/many/", std::nullopt);
  ASSERT_TRUE(found);
  auto got = names(*found);
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got.front(), "f1000");
  EXPECT_EQ(got.back(), "f1199");
}

}  // namespace
}  // namespace kavri::server::workspace
