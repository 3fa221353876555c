/*
 * Checks where Claude's configuration folder is looked for and how the program search list is
 * built and used. The variables come from maps through env_of, so the results do not depend on the
 * environment of the machine running the tests, while the folders and links are real ones under a
 * temporary root. Search lists are compared in order, apart from the Node version folders, whose
 * order is up to the directory listing.
 */
#include "kavri/server/claude_config/cli_search.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "kavri/server/claude_config/claude_config_test_support.hpp"
#include "kavri/server/claude_config/config_dir.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using testing::env_of;

const std::vector<fs::path> kFixedDirs = {"/usr/local/bin", "/usr/bin", "/bin", "/opt/homebrew/bin", "/snap/bin"};

TEST(ClaudeConfigDir, ConfigVariableThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> dir;
  };
  const Case cases[] = {
      {{{"CLAUDE_CONFIG_DIR", " ~/c "}, {"HOME", "/h"}}, fs::path(" ~/c ")},  // as written
      {{{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/h"}}, fs::path("/h/.claude")},
      {{{"HOME", "/h"}}, fs::path("/h/.claude")},
      {{{"USERPROFILE", "/u"}}, std::nullopt},
      {{}, std::nullopt},
  };
  // The settings path is checked with each case because it must follow the folder, and be absent
  // when the folder is.
  for (const Case& c : cases) {
    EXPECT_EQ(claude_config_dir(env_of(c.env)), c.dir);
    EXPECT_EQ(claude_settings_path(env_of(c.env)), c.dir ? std::optional(*c.dir / "settings.json") : std::nullopt);
  }
}

TEST(CliSearchDirs, PathThenHomeToolsThenSystemFolders) {
  EXPECT_EQ(cli_search_dirs(env_of({})), kFixedDirs);

  server::testing::TempDir home;
  const fs::path h = home.path();
  std::vector<fs::path> expected = {"/a", "/usr/bin"};
  for (const char* sub : {".local/bin", ".npm-global/bin", ".volta/bin", ".bun/bin", ".fnm/aliases/default/bin", "n/bin"})
    expected.push_back(h / sub);
  std::vector<fs::path> versions;
  // Only the version folders are created, not the `bin` inside them: the search list keeps folders
  // that do not exist.
  for (const char* version : {"v20.1.0", "v22.3.0"}) {
    fs::create_directories(h / ".nvm/versions/node" / version);
    versions.push_back(h / ".nvm/versions/node" / version / "bin");
  }
  // relative and empty entries would run what the current folder holds
  auto dirs = cli_search_dirs(env_of({{"PATH", "/a::rel/bin:.:/usr/bin"}, {"HOME", h.string()}}));
  // PATH has five entries and keeps two, /a and /usr/bin. Six HOME folders bring that to 8, then
  // come 2 version folders and 5 fixed ones, 15 in all.
  ASSERT_EQ(dirs.size(), expected.size() + versions.size() + kFixedDirs.size());
  EXPECT_EQ(std::vector(dirs.begin(), dirs.begin() + 8), expected);
  EXPECT_TRUE(std::is_permutation(dirs.begin() + 8, dirs.begin() + 10, versions.begin()));  // listing order
  EXPECT_EQ(std::vector(dirs.begin() + 10, dirs.end()), kFixedDirs);  // "/usr/bin" twice

  // A relative HOME makes each folder under it relative too, so the fixed ones alone are left.
  EXPECT_EQ(cli_search_dirs(env_of({{"HOME", "relative-home"}})), kFixedDirs);
}

TEST(CliSearchDirs, FindsRegularFilesAndBuildsTheChildPath) {
  server::testing::TempDir root;
  const fs::path early = root.path() / "early";
  const fs::path late = root.path() / "late";
  fs::create_directories(early / "qlix");  // a folder of that name is passed over
  fs::create_directories(late);
  std::ofstream(late / "qlix") << "#!/bin/sh\n";
  std::ofstream(early / "qlix.cmd") << "";
  fs::create_directory_symlink(late, root.path() / "linked");
  fs::create_directories(root.path() / "with:colon");
  // The first two entries are not absolute, `early` has qlix only as a folder, the next does not
  // exist, and the last holds the PATH separator.
  const std::vector<fs::path> dirs = {"", "relative", early, root.path() / "missing", late, root.path() / "linked",
                                      root.path() / "with:colon"};
  EXPECT_EQ(find_cli_program(dirs, "qlix"), late / "qlix");
  EXPECT_EQ(find_cli_program({early}, "qlix"), std::nullopt);
  EXPECT_EQ(child_search_path(dirs),
            early.string() + ":" + late.string() + ":" + (root.path() / "linked").string());
}

}  // namespace
}  // namespace kavri::server::claude_config
