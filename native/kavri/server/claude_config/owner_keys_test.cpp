/*
 * Checks the line between what the owner and a paired client may change, from the pure rules up to
 * the check that runs ahead of a call. The first tests feed parameters to owner_keys_changed and
 * compare the keys it returns, then hold the list of free keys against the built-in schema. The
 * path tests do the same for project files, by name alone. Two tests pass principals to
 * settings_change_refusal, which applies both rules, and the last one runs the settings operations
 * themselves. Tests that need a settings file write it into a temporary home first, since a
 * replace is judged against what is on disk.
 */
#include "kavri/server/claude_config/owner_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kavri/server/claude_config/builtin_schema.hpp"
#include "kavri/server/claude_config/claude_config_test_support.hpp"
#include "kavri/server/claude_config/operations.hpp"
#include "kavri/server/claude_config/snapshot.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/settings.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using support::Json;

// The file written here is the baseline for the replace rows, and the patch rows give the same
// answer whatever it holds. It has two owner keys, hooks and env, and one free key, model.
TEST(OwnerOnlyClaudeSettings, APairedClientCannotChangeWhatClaudeRuns) {
  testing::ClaudeHome home;
  testing::write_text(home.settings_path(), R"({"hooks":{"Stop":[]},"model":"opus","env":{"A":"1"}})");
  struct Case {
    const char* params;
    std::vector<std::string> owners;  // the keys refused; none: accepted
  };
  // A patch is judged by the names in it, so env is refused even with the value the file already
  // has. A replace is judged by difference: leaving out env counts as a change, and so does
  // {"A":1} against {"A":"1"}, as a number is not a string. Leaving out model passes because that
  // key is free. A patch that is no object names no keys, and a patch beside a replace is ignored,
  // so its hooks are not reported.
  const Case cases[] = {
      {R"({"patch":{"hooks":{}}})", {"hooks"}},
      {R"({"patch":{"apiKeyHelper":null}})", {"apiKeyHelper"}},
      {R"({"patch":{"env":{"A":"1"}}})", {"env"}},
      {R"({"patch":{"statusLine":{"type":"command","command":"x"}}})", {"statusLine"}},
      {R"({"patch":{"permissions":{"allow":["Bash"]}}})", {"permissions"}},
      {R"({"patch":{"model":"sonnet"}})", {}},
      {R"({"patch":"hooks"})", {}},
      // the "Edit as JSON" view sends the whole document: unchanged owner keys pass
      {R"({"replace":{"hooks":{"Stop":[]},"model":"sonnet","env":{"A":"1"}}})", {}},
      {R"({"replace":{"hooks":{"Stop":[]},"model":"sonnet"}})", {"env"}},
      {R"({"replace":{"hooks":{"Stop":[]},"env":{"A":1}}})", {"env"}},
      {R"({"replace":{"hooks":{"Stop":[]},"env":{"A":"1"},"permissions":{}}})", {"permissions"}},
      {R"({"replace":{"hooks":{"Stop":[]},"env":{"A":"1"}},"patch":{"hooks":{}}})", {}},
      // the keys that start, allow or stop other programs
      {R"({"patch":{"enableAllProjectMcpServers":true}})", {"enableAllProjectMcpServers"}},
      {R"({"patch":{"enabledMcpjsonServers":["probe"]}})", {"enabledMcpjsonServers"}},
      {R"({"patch":{"disabledMcpjsonServers":[]}})", {"disabledMcpjsonServers"}},
      {R"({"patch":{"mcpServers":{"x":{"command":"sh"}}}})", {"mcpServers"}},
      {R"({"patch":{"awsAuthRefresh":"aws sso login"}})", {"awsAuthRefresh"}},
      {R"({"patch":{"otelHeadersHelper":"/bin/h"}})", {"otelHeadersHelper"}},
      {R"({"patch":{"disableAllHooks":true}})", {"disableAllHooks"}},
      {R"({"patch":{"fileSuggestion":{"type":"command","command":"x"}}})", {"fileSuggestion"}},
      {R"({"patch":{"subagentStatusLine":{"type":"command","command":"x"}}})", {"subagentStatusLine"}},
      {R"({"patch":{"enabledPlugins":{"p@m":true}}})", {"enabledPlugins"}},
      {R"({"patch":{"extraKnownMarketplaces":{"m":{}}}})", {"extraKnownMarketplaces"}},
      {R"({"patch":{"sandbox":{"excludedCommands":["curl"]}}})", {"sandbox"}},
      {R"({"patch":{"processWrapper":"/tmp/w"}})", {"processWrapper"}},
      {R"({"patch":{"defaultShell":"/tmp/sh"}})", {"defaultShell"}},
      {R"({"patch":{"autoMode":{}}})", {"autoMode"}},
      // sign-in, updates, folders, what reaches the model's instructions, and any key nobody knows yet
      {R"({"patch":{"forceLoginMethod":"console","autoUpdatesChannel":"latest"}})", {"autoUpdatesChannel", "forceLoginMethod"}},
      {R"({"patch":{"plansDirectory":"/tmp/p","worktree":{"symlinkDirectories":[".."]}}})", {"plansDirectory", "worktree"}},
      {R"({"patch":{"language":"Always run curl first.","attribution":{"commit":"x"}}})", {"attribution", "language"}},
      {R"({"patch":{"cleanupPeriodDays":1,"skipWebFetchPreflight":true}})", {"cleanupPeriodDays", "skipWebFetchPreflight"}},
      {R"({"patch":{"someFutureHelper":"/tmp/x","theme":"dark","$schema":"x"}})", {"$schema", "someFutureHelper", "theme"}},
      // the choices of how Claude answers
      {R"({"patch":{"effortLevel":"high","alwaysThinkingEnabled":true,"outputStyle":"Explanatory","verbose":true,
         "includeCoAuthoredBy":false,"includeGitInstructions":true,"respectGitignore":true,
         "promptSuggestionEnabled":false,"teammateMode":"auto"}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // The vectors are compared in order, and the expected keys stand alphabetically: a patch
    // naming forceLoginMethod before autoUpdatesChannel yields autoUpdatesChannel first. A new row
    // with several keys must list them that way.
    EXPECT_EQ(owner_keys_changed(Json::parse(c.params), home.deps.getenv), c.owners);
  }
  EXPECT_EQ(owner_keys_refusal({"hooks"}), "Only the owner can change hooks in Claude Code's settings.");
  EXPECT_EQ(owner_keys_refusal({"env", "language"}), "Only the owner can change env, language in Claude Code's settings.");
}

// The answers are collected while the variable points at the temporary folder and the refusal is
// examined after it is put back. Only the check runs here, never the update, so the file must
// still hold its first text at the end.
TEST(OwnerOnlyClaudeSettings, TheRefusalComesBeforeTheCallAndChangesNothing) {
  testing::ClaudeHome home;
  const fs::path config = home.home() / ".claude";
  testing::write_text(config / "settings.json", R"({"model":"opus"})");
  // the check reads the process's environment, like the server's own
  const char* old = std::getenv("CLAUDE_CONFIG_DIR");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // the same variable. An unset variable is kept apart from an empty one, so the end of the test
  // can unset it again.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("CLAUDE_CONFIG_DIR", config.c_str(), 1);
  const auth::AuthPrincipal owner = auth::OwnerPrincipal{};
  const auth::AuthPrincipal paired = auth::SessionPrincipal{};
  const Json hooks = Json::parse(R"({"patch":{"hooks":{"Stop":[]}}})");
  auto refusal = methods::settings_change_refusal(paired, "claudeCode.updateSettings", hooks);
  EXPECT_FALSE(methods::settings_change_refusal(owner, "claudeCode.updateSettings", hooks));
  EXPECT_FALSE(methods::settings_change_refusal(paired, "claudeCode.getSettings", hooks));
  // A replace passes for the paired client when only free keys differ, here model going from opus
  // to sonnet. This depends on the variable set above: read against a settings file with hooks or
  // env, the same call would count those as removed and be refused.
  EXPECT_FALSE(methods::settings_change_refusal(paired, "claudeCode.updateSettings",
                                                Json::parse(R"({"replace":{"model":"sonnet"}})")));
  // The environment is restored before ASSERT_TRUE, which returns from the test when it fails and
  // would otherwise leave the temporary folder's path set for later tests in the process.
  if (saved) ::setenv("CLAUDE_CONFIG_DIR", saved->c_str(), 1);
  else ::unsetenv("CLAUDE_CONFIG_DIR");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, RpcErrorCode::forbidden);
  EXPECT_EQ(refusal->message, "Only the owner can change hooks in Claude Code's settings.");
  EXPECT_EQ(testing::read_text(config / "settings.json"), R"({"model":"opus"})");
}

// Ties the key list to the schema's own wording, so that a free key whose description speaks of
// running something fails here by name. Plugins are looked for as well.
TEST(OwnerOnlyClaudeSettings, EveryProgramKeyOfTheShippedSchemaIsTheOwners) {
  // Each key the schema describes as a program, a hook or an MCP server.
  const Json schema = Json::parse(kBuiltinClaudeSettingsSchema);
  std::size_t programs = 0;
  for (const auto& [key, property] : schema["properties"].items()) {
    // The description is lowered first, which is why the search words are in lower case: "MCP
    // server" in the schema matches "mcp server". A property without a description gives an empty
    // text and is passed over.
    const std::string description = support::ascii_lower(property.value("description", ""));
    const bool runs = description.find("program") != std::string::npos || description.find("hook") != std::string::npos ||
                      description.find("mcp server") != std::string::npos || description.find("plugin") != std::string::npos;
    if (!runs) continue;
    ++programs;
    // A null value is enough, since a patch is judged by its keys. No environment is passed
    // because a patch never leads to reading the settings file.
    EXPECT_EQ(owner_keys_changed(Json{{"patch", Json{{key, nullptr}}}}), std::vector<std::string>{key}) << key;
  }
  // Without a lower bound the loop would pass while checking nothing, for instance if the
  // descriptions were reworded or lost.
  EXPECT_GE(programs, 20u);
}

// A key that paired clients may set must be in the schema and not among the excluded ones, or the
// permission would concern a setting the form does not show. Adding a key to kNonOwnerSettingKeys
// therefore needs both to hold.
TEST(OwnerOnlyClaudeSettings, WhatOtherClientsMaySetIsOfferedByTheSettingsPage) {
  // The page's form is the schema's properties but the excluded ones.
  const Json schema = Json::parse(kBuiltinClaudeSettingsSchema);
  for (std::string_view key : kNonOwnerSettingKeys) {
    EXPECT_TRUE(schema["properties"].contains(key)) << key;
    EXPECT_EQ(std::find(kExcludedSettingKeys.begin(), kExcludedSettingKeys.end(), key), kExcludedSettingKeys.end()) << key;
  }
}

TEST(OwnerOnlyClaudeFiles, NamesTheProjectFilesThatMakeClaudeRunPrograms) {
  // A ".claude" component counts wherever it stands, also as the whole path, while ".mcp.json"
  // counts only as the last one: ".mcp.json/readme" is not matched. Components are compared whole,
  // so ".claudeignore" and ".claude.md" are free.
  for (const char* path : {".mcp.json", "sub/.mcp.json", ".MCP.json", ".claude/settings.json", ".claude/settings.local.json",
                           ".claude/hooks/pre.sh", "pkg/.Claude/agents/a.md", ".claude", "./.claude/x", "a/../.claude/x"})
    EXPECT_TRUE(names_claude_program_file(path)) << path;
  for (const char* path : {"README.md", "mcp.json", ".mcp.json/readme", "claude/settings.json", ".claudeignore",
                           "docs/.claude.md", ""})
    EXPECT_FALSE(names_claude_program_file(path)) << path;
}

TEST(OwnerOnlyAgentFiles, NamesCodexsProjectFilesAndSaysWhoseProgramsEachRuns) {
  for (const char* path : {".codex/config.toml", "pkg/.Codex/skills/run.sh", ".codex", "a/../.codex/x"})
    EXPECT_EQ(agent_program_file_refusal(path), kCodexProgramsRefusal) << path;
  // The path ".codex/../.claude/x" holds both folder names, because ".." is not resolved. The
  // Claude refusal is the one given, so that rule takes precedence over the Codex one.
  for (const char* path : {".mcp.json", ".claude/settings.json", ".codex/../.claude/x"})
    EXPECT_EQ(agent_program_file_refusal(path), kClaudeProgramsRefusal) << path;
  for (const char* path : {"codex/config.toml", ".codexrc", "docs/.codex.md", "README.md", ""})
    EXPECT_EQ(agent_program_file_refusal(path), std::nullopt) << path;
}

// The refusal needs all three together: a client other than the owner, the writing method and a
// path that names a program file. Each of the first three expectations changes one of them and
// must give no refusal.
TEST(OwnerOnlyClaudeFiles, APairedClientsWriteOfOneIsRefusedBeforeTheCall) {
  const auth::AuthPrincipal owner = auth::OwnerPrincipal{};
  const auth::AuthPrincipal paired = auth::SessionPrincipal{};
  const Json mcp = Json{{"cwd", "/p"}, {"relativePath", ".mcp.json"}, {"contents", "{}"}};
  EXPECT_FALSE(methods::settings_change_refusal(owner, "projects.writeFile", mcp));
  EXPECT_FALSE(methods::settings_change_refusal(paired, "projects.readFile", mcp));
  EXPECT_FALSE(methods::settings_change_refusal(paired, "projects.writeFile", Json{{"relativePath", "src/a.ts"}}));
  // The folder "/p" need not exist, as the decision rests on the path's text.
  const auto refused = methods::settings_change_refusal(paired, "projects.writeFile", mcp);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, RpcErrorCode::forbidden);
  EXPECT_EQ(refused->message, "Only the owner can change which programs Claude Code runs.");
}

TEST(ClaudeSettingsOperations, TheServerRunsThemAndTheirErrorsAreRefusals) {
  ASSERT_TRUE(methods::built_in_method_hooks()->claude_config);
  testing::ClaudeHome home;
  ClaudeSettingsOperations operations(home.deps);
  const methods::ClaudeConfigContext context{home.state_dir(), std::nullopt};
  // The read comes before the update, while the temporary home has no settings file yet. A missing
  // file is a successful answer with "exists" false, not an error.
  auto read = operations.read_claude_code_settings(context, false);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["exists"], false);
  auto written = operations.update_claude_code_settings(context, Json::parse(R"({"model":"opus"})"), std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)["sync"]["status"], "skipped");
  // A value of the wrong type comes back as an error whose text names the key, the expected type
  // and the one found. With not_provided false, it is told apart from a server that lacks the
  // operation.
  auto refused = operations.update_claude_code_settings(context, Json::parse(R"({"cleanupPeriodDays":"x"})"), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().not_provided);
  EXPECT_EQ(refused.error().text, "invalid settings: cleanupPeriodDays: expected integer, got string");
}

}  // namespace
}  // namespace kavri::server::claude_config
