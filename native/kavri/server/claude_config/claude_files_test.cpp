/*
 * Exercises the file-writing helpers on real files, with a new temporary folder for each test. The
 * replace path is driven directly first, then through the JSON writer that also makes the backup,
 * and the results are read back from disk. The writers return an optional error, so EXPECT_FALSE
 * on such a call means that it succeeded. No test takes the file's lock, since each works alone in
 * its own folder.
 */
#include "kavri/server/claude_config/claude_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kavri/server/claude_config/claude_config_test_support.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using support::Json;
using testing::read_text;
using testing::write_text;

TEST(ClaudeFiles, ReplaceCreatesFoldersAndLeavesTheTemporaryFileAfterAFailedRename) {
  server::testing::TempDir dir;
  const fs::path target = dir.path() / "a" / "b" / "settings.json";
  EXPECT_EQ(claude_temp_path(target), dir.path() / "a" / "b" / "settings.json.kavricode-tmp");
  EXPECT_FALSE(replace_file_atomically(target, "one"));
  EXPECT_EQ(read_text(target), "one");
  EXPECT_FALSE(fs::exists(claude_temp_path(target)));

  // a folder in the target's place cannot be renamed over
  fs::remove(target);
  // A file cannot be renamed over a folder, so the last step must fail. Creating the parent
  // folders and writing the temporary file still succeed, which is why the reported step is
  // `rename`.
  fs::create_directories(target / "inside");
  auto failed = replace_file_atomically(target, "two");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, FileWriteError::Step::rename);
  EXPECT_TRUE(failed->to_string().starts_with(target.string() + ": ")) << failed->to_string();
  EXPECT_EQ(read_text(claude_temp_path(target)), "two");
  fs::remove_all(target);
  EXPECT_FALSE(replace_file_atomically(target, "three"));  // overwrites the old temporary file
  EXPECT_EQ(read_text(target), "three");
  EXPECT_FALSE(fs::exists(claude_temp_path(target)));
}

TEST(ClaudeFiles, AReplacedFileKeepsItsMode) {
  server::testing::TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  write_text(target, "old");
  ::chmod(target.c_str(), 0604);
  // A leftover temporary file must not pass on its own bits: the result has to be 0604 from the
  // old target, not 0777 from the leftover.
  write_text(claude_temp_path(target), "stale");
  ::chmod(claude_temp_path(target).c_str(), 0777);
  EXPECT_FALSE(replace_file_atomically(target, "new"));
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(ClaudeFiles, WritesWithOneBackupGeneration) {
  server::testing::TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  const fs::path backup = dir.path() / "settings.json.qlix-bak";
  EXPECT_FALSE(write_json_with_backup(target, Json::parse(R"({"b":[],"a":{"é":1}})")));
  EXPECT_EQ(read_text(target), "{\n  \"a\": {\n    \"é\": 1\n  },\n  \"b\": []\n}");
  EXPECT_FALSE(fs::exists(backup));
  // Each write backs up what the one before it left: this one saves the object, and the next
  // replaces that copy with "2".
  EXPECT_FALSE(write_json_with_backup(target, Json::parse("2")));
  EXPECT_EQ(read_text(backup), "{\n  \"a\": {\n    \"é\": 1\n  },\n  \"b\": []\n}");
  EXPECT_FALSE(write_json_with_backup(target, Json::parse("3")));
  EXPECT_EQ(read_text(backup), "2");

  backup_before_replace(dir.path() / "missing");
  fs::create_directory(dir.path() / "folder");
  backup_before_replace(dir.path() / "folder");
  EXPECT_FALSE(fs::exists(dir.path() / "missing.qlix-bak"));
  EXPECT_FALSE(fs::exists(dir.path() / "folder.qlix-bak"));
}

TEST(ClaudeFiles, ReadJsonFileTakesExactlyOneValue) {
  server::testing::TempDir dir;
  const fs::path file = dir.path() / "f.json";
  // Blanks around the value are accepted but a second value is not; the byte 0xff never occurs in
  // UTF-8, and an empty file holds no value.
  const std::pair<std::string, std::optional<Json>> cases[] = {
      {" {\"a\": 1} \n", Json::parse(R"({"a":1})")},
      {"{\"a\": 1} {}", std::nullopt},
      {"\"\xff\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    write_text(file, text);
    EXPECT_EQ(read_json_file(file), value);
  }
  EXPECT_EQ(read_json_file(dir.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace kavri::server::claude_config
