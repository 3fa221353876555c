/*
 * Checks the folder tree's way out and back in on a real file system. The collecting test mixes
 * files that belong in the tree with ones that must be passed over, the joining test is a table of
 * path spellings, and the writing test runs the same tree twice. The second run takes the first
 * run's list as its previous list, just as successive syncs would.
 */
#include "kavri/server/claude_config/sync_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;
using support::Json;

void put_tree_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(SyncedTreeCollect, TakesTextFilesUnderTheFolderAndPassesOverTheRest) {
  server::testing::TempDir dir;
  const fs::path agents = dir.path() / "agents";
  put_tree_file(agents / "top.md", "top");
  put_tree_file(agents / "sub" / "inner.md", "inner");
  // The pair sits on both sides of the limit: 262144 bytes is still collected, 262145 is not.
  put_tree_file(agents / "exact.md", std::string(kSyncedFileLimit, 'a'));
  put_tree_file(agents / "over.md", std::string(kSyncedFileLimit + 1, 'a'));
  // The explicit length 3 keeps the 0 byte and the "b"; built from the literal alone, the string
  // would stop at "a".
  put_tree_file(agents / "zero.md", std::string("a\0b", 3));
  put_tree_file(agents / "latin1.md", "caf\xe9");
  put_tree_file(agents / "top.md.qlix-bak", "old");
  put_tree_file(agents / ".DS_Store", "x");
  put_tree_file(dir.path() / "outside" / "secret.md", "secret");
  fs::create_directory_symlink(dir.path() / "outside", agents / "linked");
  fs::create_symlink(dir.path() / "outside" / "secret.md", agents / "link.md");
  // This link points back at the folder being walked, so following it would recurse without end.
  fs::create_directory_symlink(agents, agents / "sub" / "loop");

  const Json tree = collect_sync_files(agents);
  std::vector<std::string> keys;
  for (const auto& [key, value] : tree.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"exact.md", "sub/inner.md", "top.md"}));
  EXPECT_EQ(tree["sub/inner.md"], "inner");
  EXPECT_EQ(collect_sync_files(dir.path() / "missing"), Json::object());
}

TEST(SyncedTreeJoin, RefusesWhatCouldLeaveTheFolder) {
  const fs::path base = "/base/agents";
  // Both separators count on every platform. "dir/../../evil.md" is refused at its first "..",
  // without working out where the path would end, and "/./\\." is refused because no component is
  // left to add.
  struct Case {
    const char* rel;
    std::optional<fs::path> joined;
  } cases[] = {
      {"a.md", base / "a.md"},
      {"./a.md", base / "a.md"},
      {"dir//a.md", base / "dir" / "a.md"},
      {"dir\\a.md", base / "dir" / "a.md"},
      {"/rooted/a.md", base / "rooted" / "a.md"},
      {"../evil.md", std::nullopt},
      {"dir/../../evil.md", std::nullopt},
      {"C:\\evil.md", std::nullopt},
      {"a:b.md", std::nullopt},
      {"./", std::nullopt},
      {"/./\\.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(join_synced_path(base, c.rel), c.joined) << c.rel;
}

TEST(SyncedTreeWrite, WritesSafePathsRemovesOnlyItsOwnFormerFilesAndLogsTheRest) {
  server::testing::TempDir dir;
  const fs::path base = dir.path() / "agents";
  put_tree_file(base / "mine-local.md", "kept");
  put_tree_file(base / "old" / "gone.md", "listed before");
  put_tree_file(base / "number.md", "listed before, now a number");
  support::log::Capture capture;
  // Each member takes another route: "../evil.md" is refused, "./a.md" is written as a.md,
  // "d/b.md" is written and also listed before, and the number 5 is no text, so the earlier
  // number.md is removed.
  const Json tree = Json::parse(R"({"../evil.md":"x","./a.md":"A","d/b.md":"B","number.md":5})");
  const auto list = write_synced_tree(base, tree, {"number.md", "old/gone.md", "d/b.md"});
  // The list keeps the received spelling "./a.md", not the joined path, because later calls
  // compare it with the tree's keys.
  EXPECT_EQ(list, (std::vector<std::string>{"./a.md", "d/b.md"}));
  EXPECT_EQ(*support::read_file(base / "a.md"), "A");
  EXPECT_EQ(*support::read_file(base / "d" / "b.md"), "B");
  EXPECT_FALSE(fs::exists(dir.path() / "evil.md"));
  EXPECT_FALSE(fs::exists(base / "number.md"));
  EXPECT_FALSE(fs::exists(base / "old"));  // emptied, so removed
  // This file was in neither the tree nor the previous list, so it has to survive.
  EXPECT_TRUE(fs::exists(base / "mine-local.md"));
  bool warned = false;
  for (const auto& line : capture.lines())
    if (line.find("skipped an unsafe synced path") != std::string::npos && line.find("../evil.md") != std::string::npos)
      warned = line.starts_with("WARN");
  EXPECT_TRUE(warned);

  // the second time every file already holds its text: nothing is written
  const auto written_at = fs::last_write_time(base / "a.md");
  // The pause gives a needless rewrite a different time stamp, so that the comparison below could
  // notice it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(write_synced_tree(base, tree, list), list);
  EXPECT_EQ(fs::last_write_time(base / "a.md"), written_at);
}

}  // namespace
}  // namespace kavri::server::claude_config
