#include "kavri/server/workspace/workspace_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

class WorkspaceRootTest : public ::testing::Test {
 protected:
  server::testing::TempDir dir_;
};

void write_bytes(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(WorkspaceRootTest, PreparesRootsFromHomeAndTheDisk) {
  const std::string home = dir_.path().string();
  const auto with_home = env_of({{"HOME", home}});
  EXPECT_EQ(prepare_workspace_root("  ~  ", false, with_home), home);
  EXPECT_EQ(prepare_workspace_root("~/app", false, with_home), home + "/app");
  EXPECT_EQ(prepare_workspace_root("~\\x", false, with_home), home + "\\x");
  EXPECT_EQ(prepare_workspace_root("~/x", false, env_of({{"USERPROFILE", "/u"}})), "/u/x");
  EXPECT_EQ(prepare_workspace_root("~/x", false, env_of({{"HOME", "\xff"}, {"USERPROFILE", "/u"}})), "/u/x");
  EXPECT_EQ(prepare_workspace_root("~/x", false, env_of({})),
            std::unexpected(std::string("Cannot resolve ~/x: this server has no home directory")));
  EXPECT_EQ(prepare_workspace_root("~ana/x", false, env_of({})), "~ana/x");
  EXPECT_EQ(prepare_workspace_root("projects/app", true, env_of({})), "projects/app");
  EXPECT_EQ(prepare_workspace_root("", true, env_of({})), "");
  EXPECT_FALSE(fs::exists("projects/app"));

  write_bytes(dir_.path() / "file.txt", "x");
  const std::string file = (dir_.path() / "file.txt").string();
  EXPECT_EQ(prepare_workspace_root(file, true, with_home),
            std::unexpected("Workspace root is not a directory: " + file));
  const std::string missing = (dir_.path() / "new" / "deep").string();
  EXPECT_EQ(prepare_workspace_root(missing, false, with_home), missing);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(prepare_workspace_root(missing, true, with_home), missing);
  EXPECT_TRUE(fs::is_directory(missing));
  const std::string under_file = file + "/sub";
  auto refused = prepare_workspace_root(under_file, true, with_home);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Cannot read workspace root " + under_file + ": ")) << refused.error();
}

}  // namespace
}  // namespace kavri::server::workspace
