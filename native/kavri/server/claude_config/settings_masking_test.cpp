#include "kavri/server/claude_config/settings_masking.hpp"

#include <gtest/gtest.h>

#include "kavri/server/integration/redact.hpp"

namespace kavri::server::claude_config {
namespace {

using support::Json;

TEST(ClaudeSettingsMasking, MasksTheOwnersSecretsAndKeepsTheRest) {
  Json settings = Json::parse(R"json({
    "apiKeyHelper": "security find-generic-password -s claude -w",
    "awsCredentialExport": "aws configure export-credentials",
    "env": {"ANTHROPIC_AUTH_TOKEN": "sk-ant-oat01-abcdefghijklmnop", "GITHUB_TOKEN": "ghp_x",
            "AWS_SECRET_ACCESS_KEY": "wJalrXUtnFEMI", "API_KEY": "${API_KEY}", "DISABLE_TELEMETRY": "1",
            "ANTHROPIC_BASE_URL": "https://gateway.example", "DATABASE_URL": "postgres://app:hunter2@db/app"},
    "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "curl -H 'Authorization: Bearer abcdef0123456789' https://x"}]}]},
    "mcpServers": {"github": {"command": "npx", "args": ["-y", "server-github"],
                              "env": {"GITHUB_PERSONAL_ACCESS_TOKEN": "ghp_secret"},
                              "headers": {"Authorization": "Bearer tok_0123456789", "X-Team": "core"}}},
    "model": "opus",
    "permissions": {"allow": ["Bash(npm test)"]}
  })json");
  const Json kept_model = settings["model"];
  const Json kept_permissions = settings["permissions"];
  mask_claude_settings_secrets(settings);
  EXPECT_EQ(settings["apiKeyHelper"], "***");
  EXPECT_EQ(settings["awsCredentialExport"], "***");
  const Json& env = settings["env"];
  for (const char* name : {"ANTHROPIC_AUTH_TOKEN", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY"}) EXPECT_EQ(env[name], "***") << name;
  EXPECT_EQ(env["API_KEY"], "${API_KEY}");  // a placeholder holds nothing
  EXPECT_EQ(env["DISABLE_TELEMETRY"], "1");
  EXPECT_EQ(env["ANTHROPIC_BASE_URL"], "https://gateway.example");
  // values under other names go through the integration masking as they are
  EXPECT_EQ(env["DATABASE_URL"], integration::redact_secrets("postgres://app:hunter2@db/app"));
  EXPECT_EQ(env["DATABASE_URL"].get<std::string>().find("hunter2"), std::string::npos);
  const std::string hook = settings["hooks"]["Stop"][0]["hooks"][0]["command"];
  EXPECT_EQ(hook.find("abcdef0123456789"), std::string::npos) << hook;
  EXPECT_NE(hook.find("curl"), std::string::npos) << hook;
  const Json& github = settings["mcpServers"]["github"];
  EXPECT_EQ(github["env"]["GITHUB_PERSONAL_ACCESS_TOKEN"], "***");
  EXPECT_EQ(github["headers"]["Authorization"], "Bearer ***");  // the scheme is no secret
  EXPECT_EQ(github["headers"]["X-Team"], "core");
  EXPECT_EQ(github["command"], "npx");
  EXPECT_EQ(settings["model"], kept_model);
  EXPECT_EQ(settings["permissions"], kept_permissions);
}

TEST(ClaudeSettingsMasking, ASnapshotHasOnlyItsSettingsMasked) {
  Json snapshot = Json{{"path", "/home/u/.claude/settings.json"},
                       {"settings", Json{{"env", Json{{"GITHUB_TOKEN", "ghp_x"}}}}},
                       {"unknownKeys", Json::array()}};
  mask_claude_settings_snapshot(snapshot);
  EXPECT_EQ(snapshot, (Json{{"path", "/home/u/.claude/settings.json"},
                            {"settings", Json{{"env", Json{{"GITHUB_TOKEN", "***"}}}}},
                            {"unknownKeys", Json::array()}}));
  Json odd = Json::array();
  mask_claude_settings_snapshot(odd);
  EXPECT_EQ(odd, Json::array());
}

}  // namespace
}  // namespace kavri::server::claude_config
