/*
 * Pins down the sync record's file: which texts are accepted, what bytes are written and which
 * permissions the file ends up with. Each test works in its own temporary folder and goes through
 * the real file, so reader, writer and replace step are exercised together. The written text is
 * compared byte for byte, which makes any change of field order or spacing show up here.
 */
#include "kavri/server/claude_config/sync_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kavri/server/claude_config/claude_files.hpp"

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

// Puts raw text in the file without the writer, so texts the writer would never produce can be
// tried. Truncation lets the cases share one path without leftovers of a longer earlier text.
SyncState read_state_text(const server::testing::TempDir& dir, const std::string& text) {
  const fs::path path = dir.path() / "claude-settings-sync.json";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return read_sync_state(path);
}

TEST(SyncStateFile, ReadsBothFormsAndFallsBackToTheDefaultsAsAWhole) {
  server::testing::TempDir dir;
  SyncState off;
  off.enabled = false;
  SyncState full;
  full.version = 7;
  full.digest = "abc";
  full.manifest = {{"a.md"}, {"s/SKILL.md"}};
  full.statusline_version = 2;
  // Most refused cases carry "enabled":false on purpose: the expected default has enabled true, so
  // a reader that kept the good members of a bad record would fail. The array form may stop early,
  // as with five values that leave the last digest unset, but a seventh value is one more than the
  // record has and refuses it.
  struct Case {
    const char* name;
    std::string text;
    SyncState expected;
  } cases[] = {
      {"only enabled false", R"({"enabled":false})", off},
      {"extra member ignored", R"({"enabled":false,"other":[1,{}]})", off},
      {"null digest is none", R"({"digest":null,"enabled":false})", off},
      {"every field",
       R"({"version":7,"digest":"abc","manifest":{"agents":["a.md"],"skills":["s/SKILL.md"]},"statuslineVersion":2})", full},
      {"array form", R"([7,"abc",[["a.md"],["s/SKILL.md"]],true,2])", full},
      {"negative version", R"({"version":-1,"enabled":false})", {}},
      {"fraction version", R"({"version":3.0,"enabled":false})", {}},
      {"string version", R"({"version":"3","enabled":false})", {}},
      {"repeated key", R"({"enabled":false,"enabled":false})", {}},
      {"seven values", R"([0,null,[[],[]],false,0,null,1])", {}},
      {"trailing text", R"({"enabled":false} x)", {}},
      {"not JSON", "{", {}},
      {"not UTF-8", "{\"digest\":\"\xff\",\"enabled\":false}", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_state_text(dir, c.text), c.expected) << c.name;
  EXPECT_EQ(read_sync_state(dir.path() / "missing.json"), SyncState{});
  EXPECT_TRUE(SyncState{}.enabled);
}

TEST(SyncStateFile, IsTheOwnersAloneHoweverItWasBefore) {
  server::testing::TempDir dir;
  const fs::path path = dir.path() / "claude-settings-sync.json";
  const auto mode = [&](const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 0777;
  };
  // With a fixed mask of 022 an ordinarily created file would come out as 0644, so 0600 has to
  // come from the writer itself.
  const mode_t old_mask = ::umask(022);
  ASSERT_EQ(write_sync_state(path, SyncState{}), std::nullopt);
  EXPECT_EQ(mode(path), 0600u);
  // a copy left readable by an earlier version, and its temporary file
  ::chmod(path.c_str(), 0644);
  // A leftover temporary file with wide permissions must not pass its mode on to the replaced
  // file.
  std::ofstream(claude_temp_path(path)) << "old";
  ::chmod(claude_temp_path(path).c_str(), 0666);
  ASSERT_EQ(write_sync_state(path, SyncState{}), std::nullopt);
  ::umask(old_mask);
  EXPECT_EQ(mode(path), 0600u);
}

TEST(SyncStateFile, WritesTheFieldsInTheirOwnOrderAndLeavesOutMissingDigests) {
  server::testing::TempDir dir;
  // The "state" folder does not exist yet, so this also needs the writer to create it.
  const fs::path path = dir.path() / "state" / "claude-settings-sync.json";
  ASSERT_EQ(write_sync_state(path, SyncState{}), std::nullopt);
  EXPECT_EQ(*support::read_file(path),
            "{\n  \"version\": 0,\n  \"manifest\": {\n    \"agents\": [],\n    \"skills\": []\n  },\n"
            "  \"enabled\": true,\n  \"statuslineVersion\": 0\n}\n");
  SyncState state;
  state.version = 4;
  state.digest = "d";
  state.manifest.agents = {"x.md"};
  state.statusline_digest = "s";
  ASSERT_EQ(write_sync_state(path, state), std::nullopt);
  EXPECT_EQ(*support::read_file(path),
            "{\n  \"version\": 4,\n  \"digest\": \"d\",\n  \"manifest\": {\n    \"agents\": [\n      \"x.md\"\n    ],\n"
            "    \"skills\": []\n  },\n  \"enabled\": true,\n  \"statuslineVersion\": 0,\n  \"statuslineDigest\": \"s\"\n}\n");
  // The round trip covers a record with both digests set and one empty list.
  EXPECT_EQ(read_sync_state(path), state);
  EXPECT_FALSE(fs::exists(path.string() + ".qlix-bak"));
}

}  // namespace
}  // namespace kavri::server::claude_config
