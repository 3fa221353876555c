/*
 * Runs whole saves through update_claude_settings and compares both the answer and the text left
 * in settings.json. The cases steer it through home_.deps: the environment decides where the
 * folder lies and which qlix is found, and the hook decides what the sync answers. Refusals are
 * checked by their message and, where a file existed, by its unchanged text.
 */
#include "kavri/server/claude_config/update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "kavri/server/claude_config/claude_config_test_support.hpp"
#include "kavri/server/claude_config/claude_files.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using support::Json;
using testing::read_text;
using testing::write_text;

Json settings_json(std::string_view text) { return Json::parse(text); }

// GoogleTest builds a new fixture for each test, so changes a case makes to home_.deps do not
// reach the next one.
class UpdateTest : public ::testing::Test {
 protected:
  std::expected<Json, std::string> update(std::optional<Json> patch, std::optional<Json> replace = std::nullopt) {
    return update_claude_settings(home_.request, patch, replace, home_.deps);
  }
  testing::ClaudeHome home_;
};

TEST_F(UpdateTest, APatchOnAMachineWithoutAFileWritesExactlyThatKey) {
  auto answer = update(settings_json(R"({"model":"opus"})"));
  ASSERT_TRUE(answer) << answer.error();
  // The full text is compared, which also pins the two-space indent and the closing line feed that
  // the save adds.
  EXPECT_EQ(read_text(home_.settings_path()), "{\n  \"model\": \"opus\"\n}\n");
  EXPECT_EQ((*answer)["exists"], true);
  EXPECT_EQ((*answer)["settings"], settings_json(R"({"model":"opus"})"));
  EXPECT_EQ((*answer)["sync"], settings_json(R"({"status":"skipped","detail":"QLIX is not linked on this machine"})"));
  // The temporary file is renamed over the target, so nothing may remain under its name after a
  // successful save.
  EXPECT_FALSE(fs::exists(claude_temp_path(home_.settings_path())));
}

TEST_F(UpdateTest, PatchesSetAndRemoveTopLevelKeysAndReplaceWins) {
  write_text(home_.settings_path(), R"({"b":{"x":1,"y":2},"a":[1],"c":"é"})");
  // Members are replaced whole, not merged: "b" loses x and y and holds only z. "a" is removed,
  // "gone" was never there and causes no error, and "c" is not mentioned and so stays.
  ASSERT_TRUE(update(settings_json(R"({"b":{"z":3},"a":null,"gone":null})")));
  EXPECT_EQ(read_text(home_.settings_path()), "{\n  \"b\": {\n    \"z\": 3\n  },\n  \"c\": \"é\"\n}\n");
  // a replace is written as sent, null members included, and the patch beside it is ignored
  ASSERT_TRUE(update(settings_json(R"({"model":"opus"})"), settings_json(R"({"n":null,"e":{},"l":[],"unknownToSchema":1})")));
  EXPECT_EQ(read_text(home_.settings_path()), "{\n  \"e\": {},\n  \"l\": [],\n  \"n\": null,\n  \"unknownToSchema\": 1\n}\n");
  // With neither input the depth check has nothing to measure, so the message comes from the
  // change step, after the file was read.
  EXPECT_EQ(update(std::nullopt).error(), "pass patch or replace");
}

TEST_F(UpdateTest, SchemaViolationsLeaveTheFileAsItWas) {
  const std::string before = R"({"cleanupPeriodDays":"soon","model":"opus"})";
  write_text(home_.settings_path(), before);
  // the whole new document is checked, so an old bad value blocks an unrelated patch
  EXPECT_EQ(update(settings_json(R"({"includeCoAuthoredBy":false})")).error(),
            "invalid settings: cleanupPeriodDays: expected integer, got string");
  // Errors follow the key order of the merged document, not of the patch, so the old
  // cleanupPeriodDays error stands between the two new ones. The index in allow[1] counts from 0
  // and points at the 3.
  EXPECT_EQ(update(settings_json(R"({"permissions":{"allow":["Bash",3]},"alwaysThinkingEnabled":1})")).error(),
            "invalid settings: alwaysThinkingEnabled: expected boolean, got number; "
            "cleanupPeriodDays: expected integer, got string; permissions.allow[1]: expected string, got number");
  EXPECT_EQ(read_text(home_.settings_path()), before);
  // A patch that mends the bad key itself goes through, because the merged document is then valid.
  ASSERT_TRUE(update(settings_json(R"({"cleanupPeriodDays":30})")));
  EXPECT_EQ(settings_json(read_text(home_.settings_path()))["cleanupPeriodDays"], 30);
}

TEST_F(UpdateTest, BrokenFilesAndDeepValuesAreRefused) {
  write_text(home_.settings_path(), "{\"a\":1, // a comment\n}");
  // Even a full replacement needs a readable current file, since the read comes before the
  // replacement is applied.
  auto refused = update(std::nullopt, settings_json("{}"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(home_.settings_path().string() + " is not valid JSON: ")) << refused.error();

  fs::remove(home_.settings_path());
  std::string deep = "1";
  // 128 arrays around a number, plus the object that holds "x", make a depth of 129, one over the
  // limit. Stripping one pair of brackets further down gives exactly 128, which is accepted.
  for (int i = 0; i < 128; ++i) deep = "[" + deep + "]";
  EXPECT_TRUE(update(settings_json(R"({"x":)" + deep + "}")).error().starts_with("the settings nest deeper than 128"));
  // The refusal comes before the write, so no file may have been created.
  EXPECT_FALSE(fs::exists(home_.settings_path()));
  ASSERT_TRUE(update(settings_json(R"({"x":)" + deep.substr(1, deep.size() - 2) + "}")));

  // An empty environment names no home and no configuration folder, so the save stops before it
  // has a path.
  home_.deps.getenv = testing::env_of({});
  EXPECT_EQ(update(settings_json("{}")).error(), "cannot locate the Claude configuration directory");
}

TEST_F(UpdateTest, WriteFailuresNameTheirStep) {
  // a folder that cannot be made (even by root): nothing under /proc/self
  home_.deps.getenv = testing::env_of({{"CLAUDE_CONFIG_DIR", "/proc/self/kavri-claude"}});
  EXPECT_TRUE(update(settings_json(R"({"model":"opus"})")).error().starts_with("cannot create /proc/self/kavri-claude: "));

  // the temporary name is taken by a folder: the settings file stays as it was
  home_.deps.getenv = testing::env_of({{"HOME", home_.home().string()}});
  write_text(home_.settings_path(), "{}");
  // The entry inside makes the folder non-empty, so neither opening the name for writing nor a
  // plain remove can clear the way.
  fs::create_directories(claude_temp_path(home_.settings_path()) / "inside");
  auto no_temp = update(settings_json(R"({"model":"opus"})"));
  ASSERT_FALSE(no_temp);
  EXPECT_TRUE(no_temp.error().starts_with("cannot write " + claude_temp_path(home_.settings_path()).string() + ": "))
      << no_temp.error();
  EXPECT_EQ(read_text(home_.settings_path()), "{}");
}

// Sixteen threads each add a key of their own. If the lock did not span read and rename, two of
// them could start from the same text and one key would be lost. The mode is checked as well,
// because replacing by rename puts a new file in place, and the old bits survive only if they are
// carried over.
TEST_F(UpdateTest, TheFileKeepsItsModeAndConcurrentPatchesAllLand) {
  write_text(home_.settings_path(), "{}");
  ::chmod(home_.settings_path().c_str(), 0640);
  constexpr int kWriters = 16;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([this, i] {
      auto done = update(Json::object({{"key" + std::to_string(i), i}}));
      if (!done) ADD_FAILURE() << done.error();
    });
  }
  // The file is read only after all the writers have ended, so the count cannot catch a save
  // halfway.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(settings_json(read_text(home_.settings_path())).size(), static_cast<std::size_t>(kWriters));
  struct stat st{};
  ASSERT_EQ(::stat(home_.settings_path().c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves the permission bits with setuid, setgid and
  // sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// In the first half the hook answers "skipped", which is final and runs once per save. In the
// second it answers nothing, so the save falls back to the qlix program.
TEST_F(UpdateTest, TheSyncDecidesFirstAndTheToolPushesWhenItManagesTheSync) {
  int syncs = 0;
  home_.deps.sync_after_settings_saved = [&]() -> std::optional<Json> {
    ++syncs;
    return settings_json(R"({"status":"skipped","detail":"a sync is already running"})");
  };
  auto synced = update(settings_json(R"({"model":"opus"})"));
  ASSERT_TRUE(synced);
  EXPECT_EQ((*synced)["sync"]["detail"], "a sync is already running");
  EXPECT_EQ(syncs, 1);

  home_.deps.sync_after_settings_saved = [] { return std::optional<Json>(); };
  home_.deps.qlix_linked = [] { return true; };
  const fs::path bin = home_.home() / "tools";
  // Stands in for the real program and is found through the PATH set below; the 7 in its output
  // becomes both "v7" and the number in the expected answer.
  testing::write_script(bin / "qlix", "echo 'settings pushed (v7)'\n");
  home_.deps.getenv = testing::env_of({{"HOME", home_.home().string()}, {"PATH", bin.string()}});
  auto pushed = update(settings_json(R"({"model":"sonnet"})"));
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)["sync"], settings_json(R"({"status":"pushed","detail":"synced to QLIX as v7","version":7})"));
}

}  // namespace
}  // namespace kavri::server::claude_config
