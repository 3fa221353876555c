/*
 * Checks which folders count as secret, held or refused, using temporary homes and either a fake
 * environment function or a scoped HOME. Tests that depend on hiding ask the same question without
 * a SecretFoldersHidden and again under one, because that guard alone changes the answer on its
 * thread. Expected paths are built from canonical roots, since the code under test returns
 * resolved paths.
 */
#include "kavri/server/workspace/private_paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;

// The closure owns the map, so the returned function can outlive the call; a name not in the map
// reads as unset.
SecretFolderEnv secret_env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(UserSecretFolders, AreTheHomesKeyAndConfigurationFoldersAndWhereTheirVariablesPutThem) {
  server::testing::TempDir dir;
  // The temporary folder may be reached through a link, and an unresolved home would then differ
  // from the resolved results.
  const fs::path home = fs::canonical(dir.path());
  const std::vector<fs::path> in_home = {home / ".ssh", home / ".gnupg", home / ".claude", home / ".codex",
                                         home / ".config"};
  // Comparing whole vectors fixes the order as well as the contents.
  EXPECT_EQ(user_secret_folders(secret_env_of({{"HOME", home.string()}})), in_home);
  EXPECT_EQ(user_secret_folders(secret_env_of({{"USERPROFILE", home.string()}})), in_home);
  EXPECT_EQ(user_secret_folders(secret_env_of({})), std::vector<fs::path>{});

  auto moved = user_secret_folders(secret_env_of({{"HOME", home.string()},
                                           {"CLAUDE_CONFIG_DIR", "/srv/claude"},
                                           {"CODEX_HOME", "/srv/codex"},
                                           {"GNUPGHOME", "/srv/gnupg"},
                                           {"XDG_CONFIG_HOME", "/srv/config"},
                                           {"CLAUDE_UNUSED", "relative/ignored"}}));
  for (const char* folder : {"/srv/claude", "/srv/codex", "/srv/gnupg", "/srv/config"})
    EXPECT_NE(std::find(moved.begin(), moved.end(), fs::path(folder)), moved.end()) << folder;
  // Five from the home plus four from the variables: .claude and .codex in the home stay listed
  // beside the folders that replace them, and CLAUDE_UNUSED adds none.
  EXPECT_EQ(moved.size(), in_home.size() + 4);
  // A relative setting names no folder.
  EXPECT_EQ(user_secret_folders(secret_env_of({{"CODEX_HOME", "codex"}})), std::vector<fs::path>{});
}

TEST(SecretFoldersHidden, MakesThemPrivateOnItsOwnThreadForItsLifetime) {
  server::testing::TempDir dir;
  const fs::path home = fs::canonical(dir.path());
  testing::ScopedEnv env("HOME", home.string());
  const fs::path key = home / ".ssh" / "id_ed25519";
  const fs::path notes = home / "notes.txt";
  EXPECT_FALSE(is_private_path(key));
  {
    const SecretFoldersHidden hidden;
    EXPECT_TRUE(is_private_path(key));
    EXPECT_TRUE(is_private_path(home / ".config"));
    EXPECT_FALSE(is_private_path(notes));
    // The five fixed folders under the home are counted without having been created here; a secret
    // folder outside the home would be left out.
    EXPECT_EQ(private_paths_within(home).size(), 5u);
    {
      const SecretFoldersHidden nested;
      EXPECT_TRUE(is_private_path(key));
    }
    EXPECT_TRUE(is_private_path(key));  // the inner scope's end leaves the outer one
    // Starts as true, so the expectation below passes only if the other thread really ran and
    // wrote false.
    bool elsewhere = true;
    std::thread([&] { elsewhere = is_private_path(key); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(is_private_path(key));
  EXPECT_TRUE(private_paths_within(home).empty());
}

TEST(HeldPrivateFolder, NamesTheSecretOrStateFolderAPathWouldHold) {
  server::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const auto env = secret_env_of({{"HOME", (root / "home").string()}});
  EXPECT_EQ(held_private_folder(root / "home" / ".ssh", env), root / "home" / ".ssh");
  // All five secret folders lie inside `root`; .ssh is the one named because it is added first.
  EXPECT_EQ(held_private_folder(root, env), root / "home" / ".ssh");
  EXPECT_EQ(held_private_folder(root / "home" / "src", env), std::nullopt);
  // A path inside a secret folder holds none itself, so this function reports nothing for it.
  EXPECT_EQ(held_private_folder(root / "home" / ".config" / "nvim", env), std::nullopt);
  // Registered only now, so the earlier expectations saw secret folders alone. The state folder
  // lies outside the home and is found through the registry.
  const PrivateDirectory state(root / "elsewhere" / "state");
  EXPECT_EQ(held_private_folder(root / "elsewhere", env), root / "elsewhere" / "state");
}

TEST(SecretFoldersHidden, HidesEveryDotEntryOfTheHomeFolderButTheServersWorktrees) {
  server::testing::TempDir dir;
  const fs::path home = fs::canonical(dir.path());
  testing::ScopedEnv env("HOME", home.string());
  // Listing a root that holds the home reads its entries from the disk, so .aws and .kavricode
  // must exist to appear below. The .github folder is there to show that dot-entries deeper down
  // are not hidden.
  for (const char* folder : {".aws", ".kavricode/worktrees/app/x", "src/app/.github"}) fs::create_directories(home / folder);
  // The cases expect the worktrees folder of this state directory to be .kavricode/worktrees, the
  // exception within a hidden dot-entry.
  const PrivateDirectory state(home / ".kavricode" / "userdata");
  struct Case {
    fs::path path;
    bool hidden;
  };
  const Case cases[] = {
      {home / ".aws" / "credentials", true},
      {home / ".aws", true},
      {home / ".netrc", true},
      {home / ".local" / "share" / "keyrings" / "login.keyring", true},
      {home / ".kavricode", true},
      {home / ".kavricode" / "userdata" / "server-token", true},
      {home / ".kavricode" / "worktrees" / "app" / "x" / "main.c", false},
      {home / "src" / "app" / ".github" / "ci.yml", false},
      {home / "notes.txt", false},
      {home, false},
      {"/etc/shadow", false},  // a read of another root: no root is made there by other clients
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without hiding, only the registered state folder is private, so the expected value is true
    // just for the path containing "/userdata".
    EXPECT_EQ(is_private_path(c.path), c.path.string().find("/userdata") != std::string::npos);  // the owner's
    // Made after the first check and destroyed with each iteration, so the next case again starts
    // with nothing hidden.
    const SecretFoldersHidden hidden;
    EXPECT_EQ(is_private_path(c.path), c.hidden);
  }
  const SecretFoldersHidden hidden;
  std::vector<fs::path> within = private_paths_within(home);
  // Directory iteration has no fixed order, so the list is sorted before it is compared. It joins
  // the registered userdata, the five fixed folders, and .aws and .kavricode read from the disk.
  std::sort(within.begin(), within.end());
  EXPECT_EQ(within, (std::vector<fs::path>{".aws", ".claude", ".codex", ".config", ".gnupg", ".kavricode", ".kavricode/userdata", ".ssh"}));
  // Seen from the parent, results carry the home's own name in front, as in "<home>/.aws".
  within = private_paths_within(home.parent_path());
  EXPECT_NE(std::find(within.begin(), within.end(), home.filename() / ".aws"), within.end());
  EXPECT_EQ(private_paths_within(home / "src"), std::vector<fs::path>{});
}

TEST(NonOwnerRefusal, SystemFoldersButThoseOfTheHomeFolder) {
  // A service account's home under a system folder is its own.
  testing::ScopedEnv env("HOME", "/var/lib/kavri-service");
  using Kind = RefusedFolder::Kind;
  struct Case {
    const char* path;
    std::optional<RefusedFolder> refused;
  };
  // The last field says whether the path is the refused folder itself: true for /etc, false for
  // /var/lib/other, which only lies in /var. /etcetera/app shares letters with /etc but no whole
  // component, so it passes.
  const Case cases[] = {
      {"/var/lib/kavri-service/src/app", std::nullopt},
      {"/var/lib/kavri-service/.aws", RefusedFolder{Kind::private_folder, "/var/lib/kavri-service/.aws", true}},
      {"/var/lib/other", RefusedFolder{Kind::system_folder, "/var", false}},
      {"/etc", RefusedFolder{Kind::system_folder, "/etc", true}},
      {"/private/etc/hosts", RefusedFolder{Kind::system_folder, "/private/etc", false}},
      {"/root/src", RefusedFolder{Kind::system_folder, "/root", false}},
      {"/srv/app", std::nullopt},
      {"/opt/app", std::nullopt},
      {"/home/other/app", std::nullopt},
      {"/tmp/app", std::nullopt},
      {"/etcetera/app", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(non_owner_refusal(c.path).has_value(), false);  // the owner's thread refuses nothing here
    const SecretFoldersHidden hidden;
    const auto refused = non_owner_refusal(c.path);
    // A mismatch ends the test here, so past the `continue` both optionals are known to hold a
    // value and can be dereferenced.
    ASSERT_EQ(refused.has_value(), c.refused.has_value());
    if (!refused) continue;
    EXPECT_EQ(refused->kind, c.refused->kind);
    EXPECT_EQ(refused->folder, c.refused->folder);
    EXPECT_EQ(refused->is_it, c.refused->is_it);
  }
}

}  // namespace
}  // namespace kavri::server::workspace
