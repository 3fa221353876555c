#include "kavri/server/claude_config/sync_document.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;
using support::Json;

void put_sync_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Json read_sync_json(const fs::path& path) { return Json::parse(*support::read_file(path)); }

class SyncDocument : public ::testing::Test {
 protected:
  SyncDocument() {
    paths_ = *locate_claude_sync_paths([this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "CLAUDE_CONFIG_DIR") return (dir_.path() / "claude").string();
      if (std::string_view(name) == "HOME") return dir_.path().string();
      return std::nullopt;
    });
  }
  server::testing::TempDir dir_;
  ClaudeSyncPaths paths_;
};

constexpr const char* kSyncLocalSettings = R"({
  "model": "opus",
  "statusLine": {"type": "command", "command": "mine"},
  "hooks": {
    "Stop": [
      {"hooks": [{"type": "command", "command": "say done"}, {"type": "command", "command": "run qlix-hook --stop"}]},
      {"hooks": [{"type": "command", "command": "/usr/bin/qlix-settings push"}]}
    ],
    "PreToolUse": [{"matcher": "*", "hooks": [{"type": "command", "command": "qlix-autoupdate"}]}]
  }
})";

TEST_F(SyncDocument, CollectsTheSectionsWithoutWhatBelongsToThisMachine) {
  put_sync_file(paths_.settings, kSyncLocalSettings);
  put_sync_file(paths_.claude_json, R"({"theme":"dark","oauthAccount":{"email":"x"},"outputStyle":"brief"})");
  put_sync_file(paths_.keybindings, "null");
  put_sync_file(paths_.themes / "night.json", R"({"bg":"#000"})");
  put_sync_file(paths_.themes / "notes.txt", "x");
  put_sync_file(paths_.themes / "broken.json", "{");
  put_sync_file(paths_.user_memory, "caf\xe9");  // not UTF-8: no userMemory
  put_sync_file(paths_.agents / "a.md", "agent");

  const Json document = collect_sync_document(paths_);
  EXPECT_EQ(document, Json::parse(R"({
    "version": 2,
    "settings": {"model": "opus", "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say done"}]}]}},
    "globalPrefs": {"theme": "dark", "outputStyle": "brief"},
    "keybindings": null,
    "themes": {"night.json": {"bg": "#000"}},
    "agents": {"a.md": "agent"},
    "skills": {}
  })"));

  // only managed entries: hooks goes as a whole
  put_sync_file(paths_.settings, R"({"hooks":{"Stop":[{"hooks":[{"command":"qlix-hook"}]}]}})");
  EXPECT_EQ(collect_sync_document(paths_)["settings"], Json::object());
}

TEST_F(SyncDocument, TheDigestFollowsContentNotLayout) {
  put_sync_file(paths_.settings, R"({"a":1,"b":[1.5,"x"]})");
  const std::string first = document_digest(collect_sync_document(paths_));
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(document_digest(collect_sync_document(paths_)), first);
  put_sync_file(paths_.settings, "{\n  \"b\": [1.5, \"x\"],\n  \"a\": 1\n}\n");
  EXPECT_EQ(document_digest(collect_sync_document(paths_)), first);
  put_sync_file(paths_.agents / "deep" / "new.md", "x");
  EXPECT_NE(document_digest(collect_sync_document(paths_)), first);
  EXPECT_EQ(document_digest(Json::parse(R"({"b":1,"a":"\u00e9"})")),
            document_digest(Json::parse(R"({"a":"\u00e9","b":1})")));
}

TEST_F(SyncDocument, AppliesReceivedSettingsKeepingThisMachinesStatusLineAndManagedHooks) {
  put_sync_file(paths_.settings, kSyncLocalSettings);
  const Json received = Json::parse(R"({"settings": {
    "theme": "light",
    "statusLine": {"type": "command", "command": "theirs"},
    "hooks": {
      "Stop": [{"hooks": [{"command": "their stop"}, {"command": "qlix-hook from elsewhere"}]}],
      "Notification": [{"hooks": [{"command": "qlix-settings elsewhere"}]}]
    }
  }})");
  SyncState state;
  EXPECT_EQ(apply_sync_document(paths_, received, state), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_sync_json(paths_.settings), Json::parse(R"({
    "theme": "light",
    "statusLine": {"type": "command", "command": "mine"},
    "hooks": {
      "Stop": [
        {"hooks": [{"command": "their stop"}]},
        {"hooks": [{"type": "command", "command": "run qlix-hook --stop"}]},
        {"hooks": [{"type": "command", "command": "/usr/bin/qlix-settings push"}]}
      ],
      "PreToolUse": [{"matcher": "*", "hooks": [{"type": "command", "command": "qlix-autoupdate"}]}]
    }
  })"));
  EXPECT_EQ(read_sync_json(fs::path(paths_.settings.string() + ".qlix-bak")), Json::parse(kSyncLocalSettings));

  // no local status line, no managed hooks, none received: neither is written
  put_sync_file(paths_.settings, R"({"model":"x"})");
  apply_sync_document(paths_, Json::parse(R"({"settings":{"statusLine":{"command":"theirs"},"a":1}})"), state);
  EXPECT_EQ(read_sync_json(paths_.settings), Json::parse(R"({"a":1})"));
}

TEST_F(SyncDocument, AppliesTheOtherSectionsAndLeavesWhatCannotBeMergedAlone) {
  SyncState state;
  const Json received = Json::parse(R"({
    "version": 2,
    "globalPrefs": {"theme": "dark", "oauthAccount": "not carried"},
    "keybindings": {"ctrl+k": "x"},
    "themes": {"folder/night.json": {"bg": 1}, "notes.txt": 1, "..": {}, "dir/": {}},
    "userMemory": "remember",
    "agents": {"./a.md": "A", "../evil.md": "E"},
    "skills": {}
  })");
  const auto applied = apply_sync_document(paths_, received, state);
  EXPECT_EQ(applied, (std::vector<std::string>{"~/.claude.json (1 prefs)", "keybindings.json", "themes/night.json",
                                               "CLAUDE.md", "1 agent files", "0 skill files"}));
  EXPECT_EQ(read_sync_json(paths_.claude_json), Json::parse(R"({"theme":"dark"})"));
  EXPECT_EQ(read_sync_json(paths_.keybindings), Json::parse(R"({"ctrl+k":"x"})"));
  EXPECT_EQ(read_sync_json(paths_.themes / "night.json"), Json::parse(R"({"bg":1})"));
  EXPECT_EQ(*support::read_file(paths_.user_memory), "remember");
  EXPECT_EQ(*support::read_file(paths_.agents / "a.md"), "A");
  EXPECT_EQ(state.manifest.agents, std::vector<std::string>{"./a.md"});

  // a .claude.json that is not JSON stays as it is, without a backup or a temporary file
  put_sync_file(paths_.claude_json, "{broken");
  const auto again = apply_sync_document(
      paths_, Json::parse(R"({"globalPrefs":{"theme":"light"},"keybindings":null,"other":1})"), state);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(*support::read_file(paths_.claude_json), "{broken");
  EXPECT_FALSE(fs::exists(paths_.claude_json.string() + ".qlix-bak"));
  EXPECT_FALSE(fs::exists(paths_.claude_json.string() + ".kavricode-tmp"));
  EXPECT_TRUE(apply_sync_document(paths_, Json::array(), state).empty());
}

TEST_F(SyncDocument, ASectionThatCannotBeWrittenIsLoggedAndTheRestStillApplied) {
  fs::create_directories(paths_.keybindings);  // a folder where the file belongs
  support::log::Capture capture;
  SyncState state;
  const auto applied =
      apply_sync_document(paths_, Json::parse(R"({"keybindings":{"a":1},"userMemory":"m"})"), state);
  EXPECT_EQ(applied, std::vector<std::string>{"CLAUDE.md"});
  bool warned = false;
  for (const auto& line : capture.lines())
    warned = warned || (line.starts_with("WARN") && line.find("could not apply a synced section") != std::string::npos &&
                        line.find("keybindings.json") != std::string::npos);
  EXPECT_TRUE(warned);
}

TEST_F(SyncDocument, TheNewestFileTimeEndsOnALoopOfLinks) {
  put_sync_file(paths_.agents / "a" / "b.md", "x");
  fs::create_directory_symlink(paths_.agents, paths_.agents / "a" / "loop");
  fs::last_write_time(paths_.agents / "a" / "b.md", fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::int64_t latest = 0;
  latest_mtime_in_tree(paths_.agents, latest);
  EXPECT_EQ(latest, *file_mtime_ms(paths_.agents / "a" / "b.md"));
  std::int64_t unchanged = 5;
  latest_mtime_in_tree(paths_.skills, unchanged);
  EXPECT_EQ(unchanged, 5);
}

TEST(ClaudeJsonPath, FollowsTheConfigFolderThenTheHome) {
  auto env = [](std::map<std::string, std::string> vars) -> GetEnv {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(claude_json_path(env({{"CLAUDE_CONFIG_DIR", "/c"}, {"HOME", "/h"}})), fs::path("/c/.claude.json"));
  EXPECT_EQ(claude_json_path(env({{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/h"}})), fs::path("/h/.claude.json"));
  EXPECT_EQ(claude_json_path(env({{"USERPROFILE", "/u"}})), fs::path("/u/.claude.json"));
  EXPECT_EQ(locate_claude_sync_paths(env({})), std::nullopt);
}

}  // namespace
}  // namespace kavri::server::claude_config
