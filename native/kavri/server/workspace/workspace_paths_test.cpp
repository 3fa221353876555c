#include "kavri/server/workspace/workspace_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class WorkspacePathsTest : public ::testing::Test {
 protected:
  WorkspacePathsTest() { fs::create_directories(app_); }
  std::string app() const { return app_.string(); }

  server::testing::TempDir dir_;
  fs::path app_ = dir_.path() / "app";
};

TEST_F(WorkspacePathsTest, KeepsResolvedPathsInsideTheRoot) {
  write_file(app_ / "src" / "a.txt", "a");
  write_file(dir_.path() / "app2" / "x", "x");
  write_file(dir_.path() / "secret.txt", "s");
  fs::create_symlink(dir_.path() / "secret.txt", app_ / "link.txt");
  fs::create_symlink(app_ / "src" / "a.txt", app_ / "inner.txt");

  EXPECT_EQ(resolve_workspace_path(app(), "src/a.txt"), fs::canonical(app_ / "src" / "a.txt"));
  EXPECT_EQ(resolve_workspace_path(app(), "inner.txt"), fs::canonical(app_ / "src" / "a.txt"));
  for (std::string rel : {std::string("../secret.txt"), std::string("link.txt"), std::string("../app2/x"),
                          (dir_.path() / "app2" / "x").string()}) {
    auto refused = resolve_workspace_path(app(), rel);
    ASSERT_FALSE(refused) << rel;
    EXPECT_EQ(refused.error(), (WorkspaceError{WorkspaceError::Kind::invalid, rel + " is outside the workspace root"}));
  }
  auto missing = resolve_workspace_path(app(), "nope.txt");
  EXPECT_EQ(missing.error().display(), "nope.txt: No such file or directory");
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
  EXPECT_EQ(contents, std::string(kWorkspaceReadLimit - 1, 'a') + "\xEF\xBF\xBD");

  write_file(app_ / "empty.txt", "");
  EXPECT_EQ(support::to_json_text(*read_workspace_file(app(), "empty.txt")),
            R"({"byteLength":0,"contents":"","relativePath":"empty.txt","truncated":false})");
  EXPECT_EQ(read_workspace_file(app(), "").error().kind, WorkspaceError::Kind::io);  // the root is a folder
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
  EXPECT_EQ(left, (std::vector<std::string>{"a", "b", "c.txt"}));

  ASSERT_TRUE(write_workspace_file(app(), "a/b/c.txt", "again"));
  EXPECT_EQ(read_file(app_ / "a" / "b" / "c.txt"), "again");
}

TEST_F(WorkspacePathsTest, NeverWritesOutsideTheRoot) {
  const fs::path outside_dir = dir_.path() / "elsewhere";
  fs::create_directories(outside_dir);
  fs::create_symlink(outside_dir, app_ / "out");
  write_file(outside_dir / "victim.txt", "keep");
  fs::create_symlink(outside_dir / "victim.txt", app_ / "planted.txt");

  for (std::string rel : {std::string("../x.txt"), (outside_dir / "x.txt").string(), std::string("a/../../x.txt"),
                          std::string("out/x.txt")}) {
    auto refused = write_workspace_file(app(), rel, "x");
    ASSERT_FALSE(refused) << rel;
    EXPECT_EQ(refused.error(), (WorkspaceError{WorkspaceError::Kind::invalid, rel + " is outside the workspace root"}));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "x.txt"));
  EXPECT_FALSE(fs::exists(outside_dir / "x.txt"));
  EXPECT_FALSE(fs::exists(app_ / "a"));

  // a link in the target's place is replaced, never written through
  ASSERT_TRUE(write_workspace_file(app(), "planted.txt", "new"));
  EXPECT_EQ(read_file(outside_dir / "victim.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(app_ / "planted.txt"));
  EXPECT_EQ(read_file(app_ / "planted.txt"), "new");

  EXPECT_EQ(write_workspace_file(app(), "/", "x").error().display(), "/ has no parent");
  EXPECT_EQ(write_workspace_file((dir_.path() / "gone").string(), "a.txt", "x").error().kind, WorkspaceError::Kind::io);
}

}  // namespace
}  // namespace kavri::server::workspace
