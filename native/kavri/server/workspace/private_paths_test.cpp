#include "kavri/server/workspace/private_paths.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;

SecretFolderEnv secret_env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(UserSecretFolders, AreTheHomesKeyAndConfigurationFoldersAndWhereTheirVariablesPutThem) {
  server::testing::TempDir dir;
  const fs::path home = fs::canonical(dir.path());
  const std::vector<fs::path> in_home = {home / ".ssh", home / ".gnupg", home / ".claude", home / ".codex",
                                         home / ".config"};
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
    EXPECT_EQ(private_paths_within(home).size(), 5u);
    {
      const SecretFoldersHidden nested;
      EXPECT_TRUE(is_private_path(key));
    }
    EXPECT_TRUE(is_private_path(key));  // the inner scope's end leaves the outer one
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
  EXPECT_EQ(held_private_folder(root, env), root / "home" / ".ssh");
  EXPECT_EQ(held_private_folder(root / "home" / "src", env), std::nullopt);
  EXPECT_EQ(held_private_folder(root / "home" / ".config" / "nvim", env), std::nullopt);
  const PrivateDirectory state(root / "elsewhere" / "state");
  EXPECT_EQ(held_private_folder(root / "elsewhere", env), root / "elsewhere" / "state");
}

}  // namespace
}  // namespace kavri::server::workspace
