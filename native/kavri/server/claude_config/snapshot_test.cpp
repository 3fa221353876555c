#include "kavri/server/claude_config/snapshot.hpp"

#include <gtest/gtest.h>

#include "kavri/server/claude_config/claude_config_test_support.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using support::Json;
using testing::write_script;
using testing::write_text;

fs::path npm_claude_cli() { return fs::path(KAVRI_FIXTURES_DIR).parent_path() / "node_modules" / ".bin" / "claude"; }

class SnapshotTest : public ::testing::Test {
 protected:
  Json snapshot(bool refresh = false) {
    auto built = build_claude_settings_snapshot(home_.request, refresh, home_.deps);
    if (!built) ADD_FAILURE() << built.error();
    return built ? *built : Json();
  }
  std::string failure() {
    auto built = build_claude_settings_snapshot(home_.request, false, home_.deps);
    return built ? std::string("<no error>") : built.error();
  }
  testing::ClaudeHome home_;
};

TEST_F(SnapshotTest, WithoutASettingsFile) {
  const Json s = snapshot();
  EXPECT_EQ(s["version"], 1);
  EXPECT_EQ(s["path"], home_.settings_path().string());
  EXPECT_EQ(s["exists"], false);
  EXPECT_EQ(s["settings"], Json::object());
  EXPECT_EQ(s["unknownKeys"], Json::array());
  ASSERT_EQ(s["excludedKeys"].size(), 26u);
  EXPECT_EQ(s["excludedKeys"].front(), "theme");
  EXPECT_EQ(s["excludedKeys"].back(), "$schema");
  EXPECT_EQ(s["schemaSource"], Json::parse(R"({"fetchedAt":null,"origin":"bundled","url":")" + home_.deps.schema_url + "\"}"));
  EXPECT_EQ(s["schema"]["title"], "Claude Code Settings");
  EXPECT_EQ(s["cli"], Json::parse(R"({"path":null,"version":null})"));
  EXPECT_FALSE(fs::exists(home_.state_dir() / "claude-settings-schema.json"));
}

TEST_F(SnapshotTest, UnreadableFilesFailTheWholeSnapshot) {
  const std::string path = home_.settings_path().string();
  write_text(home_.settings_path(), "");
  EXPECT_TRUE(failure().starts_with(path + " is not valid JSON: ")) << failure();
  write_text(home_.settings_path(), "{\"a\":1,}");
  EXPECT_TRUE(failure().starts_with(path + " is not valid JSON: ")) << failure();
  for (const char* not_object : {"[]", "null", "\"text\""}) {
    write_text(home_.settings_path(), not_object);
    EXPECT_EQ(failure(), path + " is not a JSON object");
  }
  fs::remove(home_.settings_path());
  fs::create_directory(home_.settings_path());
  EXPECT_TRUE(failure().starts_with("cannot read " + path + ": ")) << failure();

  home_.deps.getenv = testing::env_of({});
  EXPECT_EQ(failure(), "cannot locate the Claude configuration directory");
}

TEST_F(SnapshotTest, KeysTheSchemaDoesNotDescribeAreListedInKeyOrder) {
  write_text(home_.settings_path(), R"({"zzz":1,"theme":"dark","$schema":"x","alpha":2,"Zeta":3,"model":"opus"})");
  const Json s = snapshot();
  EXPECT_EQ(s["exists"], true);
  EXPECT_EQ(s["settings"].size(), 6u);
  EXPECT_EQ(s["unknownKeys"], Json::parse(R"([{"key":"Zeta","knownToCli":null},{"key":"alpha","knownToCli":null},
                                              {"key":"zzz","knownToCli":null}])"));

  // a schema without object properties describes nothing
  write_text(home_.state_dir() / "claude-settings-schema.json",
             R"({"fetchedAt":"2999-01-01T00:00:00.000Z","schema":{"properties":[]},"url":"u"})");
  EXPECT_EQ(snapshot()["unknownKeys"].size(), 4u);
}

TEST_F(SnapshotTest, CliVersionAndKeysFromAScriptedProgram) {
  const fs::path cli = home_.home() / "bin" / "claude";
  write_script(cli, "printf '  2.0.14 (Claude Code)\\n'\nexit 3\n# \"fooBar\" is read here\n");
  write_text(home_.settings_path(), R"({"fooBar":1,"other":2})");
  home_.request.cli = cli;
  Json s = snapshot();
  EXPECT_EQ(s["cli"], Json::parse(R"({"path":")" + cli.string() + R"(","version":"2.0.14"})"));
  EXPECT_EQ(s["unknownKeys"], Json::parse(R"([{"key":"fooBar","knownToCli":true},{"key":"other","knownToCli":false}])"));

  const fs::path silent = home_.home() / "bin" / "silent";
  write_script(silent, "printf ' \\n\\t'\n");
  home_.request.cli = silent;
  EXPECT_EQ(snapshot()["cli"]["version"], nullptr);

  home_.request.cli = home_.home() / "bin" / "missing";
  s = snapshot();
  EXPECT_EQ(s["cli"], Json::parse(R"({"path":")" + home_.request.cli->string() + R"(","version":null})"));
  EXPECT_EQ(s["unknownKeys"][0]["knownToCli"], nullptr);
}

TEST_F(SnapshotTest, TheRealClaudeCli) {
  const fs::path cli = fs::canonical(npm_claude_cli());
  write_text(home_.settings_path(), R"({"apiKeyHelperX":1,"env":{},"hooks":{},"includeCoAuthoredBy":true,"zzzNotAKey":1})");
  home_.request.cli = cli;
  // the CLI's own description of the schema fits the file: nothing it mentions is unknown to our schema
  const Json s = snapshot();
  ASSERT_TRUE(s["cli"]["version"].is_string());
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(s["cli"]["version"].get<std::string>()[0])));
  // "includeCoAuthoredBy" is quoted in the CLI's own text; the two made-up keys are not
  EXPECT_EQ(s["unknownKeys"], Json::parse(R"([{"key":"apiKeyHelperX","knownToCli":false},
                                              {"key":"zzzNotAKey","knownToCli":false}])"));
  auto quoted = home_.keys.lookup(cli, {"includeCoAuthoredBy", "zzzNotAKey"});
  EXPECT_EQ(quoted["includeCoAuthoredBy"], true);
  EXPECT_EQ(quoted["zzzNotAKey"], false);
}

}  // namespace
}  // namespace kavri::server::claude_config
