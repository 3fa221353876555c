#include "kavri/server/config/server_config.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "kavri/contracts/settings/decode.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::config {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::TempDir;

class ConfigEnvVar {
 public:
  ConfigEnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ConfigEnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ConfigEnvVar(const ConfigEnvVar&) = delete;
  ConfigEnvVar& operator=(const ConfigEnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void fake_config_program(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// A state directory, an empty home and a search path that holds only what a test puts there.
class ServerConfigTest : public ::testing::Test {
 protected:
  ServerConfigTest()
      : bin_((root_.path() / "bin").string()),
        home_((root_.path() / "home").string()),
        path_("PATH", bin_.c_str()),
        home_var_("HOME", home_.c_str()),
        npm_("NPM_CONFIG_PREFIX", nullptr) {
    fs::create_directories(bin_);
    fs::create_directories(home_);
    fs::create_directories(root_.path() / "state");
    identity_.state_dir = root_.path() / "state";
    identity_.environment_id = contracts::EnvironmentId::trusted("env-1");
    identity_.host_name = "box";
    identity_.server_version = "0.1.0";
  }

  Json build() { return build_server_config(identity_, ServerConfigEnvironment{&probes_, {}, &catalogs_}); }

  // Catalogs of the test's own: no catalog address and no npm registry.
  catalog::CatalogServices services_;
  ProviderCatalogs catalogs_ = catalog::provider_catalogs(services_);
  TempDir root_;
  std::string bin_;
  std::string home_;
  ConfigEnvVar path_;
  ConfigEnvVar home_var_;
  ConfigEnvVar npm_;
  ServerIdentity identity_;
  VersionProbeCache probes_{std::chrono::milliseconds(2000)};
};

TEST_F(ServerConfigTest, WithoutAgentProgramsNothingIsStarted) {
  const Json doc = build();
  EXPECT_EQ(probes_.runs(), 0u);

  const Json& providers = doc["providers"];
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0]["driver"], "claudeAgent");
  EXPECT_EQ(providers[1]["driver"], "codex");
  // Programs that are not installed: entries the interface can read (one of its four states, no null advisory),
  // so their cards say "Not found" rather than wait for a status that never comes.
  for (const auto& p : providers) {
    EXPECT_EQ(p["installed"], false);
    EXPECT_TRUE(p["version"].is_null());
    EXPECT_EQ(p["status"], "error");
    EXPECT_FALSE(p.contains("versionAdvisory"));
  }
  EXPECT_EQ(doc["keybindings"].size(), 45u);
  std::vector<std::string> codex_models;
  for (const auto& m : providers[1]["models"]) codex_models.push_back(m["slug"].get<std::string>());
  EXPECT_EQ(codex_models, (std::vector<std::string>{"gpt-6-astra", "gpt-5.6-luna", "gpt-5.6-sol", "gpt-5.6-terra",
                                                    "gpt-5.5-codex", "gpt-5.3-codex", "gpt-5.2"}));

  EXPECT_EQ(doc["cwd"], home_);
  EXPECT_EQ(doc["keybindingsConfigPath"], (identity_.state_dir / "keybindings.json").string());
  EXPECT_EQ(doc["observability"]["logsDirectoryPath"], (identity_.state_dir / "logs").string());
  EXPECT_EQ(doc["auth"]["sessionCookieName"], "kavricode_session");
  EXPECT_EQ(doc["availableEditors"], Json::array({"file-manager"}));
  EXPECT_EQ(doc["issues"], Json::array());
  EXPECT_EQ(doc["threadSnapshotPagination"], false);

  // A reader of the document keeps the providers that are not installed too: their cards can say so.
  auto decoded = contracts::settings::decode_settings<contracts::settings::ServerConfig>(doc);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->providers.size(), 2u);
  EXPECT_EQ(decoded->available_editors, std::vector<std::string>{"file-manager"});
  EXPECT_EQ(decoded->settings.enable_assistant_streaming, true);
}

TEST_F(ServerConfigTest, OffersTheCodeEditorsOnTheSearchPathBeforeTheFileManager) {
  fake_config_program(bin_, "code", "exit 0");
  fake_config_program(bin_, "zed", "exit 0");
  const Json doc = build();
  EXPECT_EQ(doc["availableEditors"], Json::array({"vscode", "zed", "file-manager"}));
  auto decoded = contracts::settings::decode_settings<contracts::settings::ServerConfig>(doc);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->available_editors, (std::vector<std::string>{"vscode", "zed", "file-manager"}));
}

TEST_F(ServerConfigTest, VersionsAreTheFirstWordForClaudeAndTheLastForCodex) {
  fake_config_program(bin_, "claude", "echo '2.1.0 (Claude Code)'");
  fake_config_program(bin_, "codex", "echo 'codex-cli 0.98.0'; exit 1");
  const Json doc = build();
  EXPECT_EQ(doc["providers"][0]["version"], "2.1.0");
  EXPECT_EQ(doc["providers"][0]["installed"], true);
  EXPECT_EQ(doc["providers"][1]["version"], "0.98.0");
  EXPECT_EQ(probes_.runs(), 2u);

  auto decoded = contracts::settings::decode_settings<contracts::settings::ServerConfig>(doc);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded->providers.size(), 2u);
  EXPECT_EQ(decoded->providers[1].version, "0.98.0");

  build();  // answered from the cache
  EXPECT_EQ(probes_.runs(), 2u);
}

TEST_F(ServerConfigTest, SilentOrHungProgramsGiveNoVersion) {
  fake_config_program(bin_, "claude", "printf '  \\n\\n'");
  fake_config_program(bin_, "codex", "/bin/sleep 30");
  VersionProbeCache quick(std::chrono::milliseconds(100));
  const Json doc = build_server_config(identity_, ServerConfigEnvironment{&quick, {}, &catalogs_});
  EXPECT_EQ(doc["providers"][0]["installed"], true);
  EXPECT_TRUE(doc["providers"][0]["version"].is_null());
  EXPECT_EQ(doc["providers"][1]["installed"], true);
  EXPECT_TRUE(doc["providers"][1]["version"].is_null());
}

TEST_F(ServerConfigTest, ListsEveryConfiguredInstanceWithItsProgramsVersion) {
  fake_config_program(bin_, "claude", "echo '2.1.0 (Claude Code)'");
  std::ofstream(identity_.state_dir / "settings.json", std::ios::binary)
      << R"({"providerInstances": {"claudeAgent_work": {"driver": "claudeAgent", "displayName": "Work"},
                                   "old_one": {"driver": "retired"}}})";
  const Json doc = build();
  const Json& providers = doc["providers"];
  ASSERT_EQ(providers.size(), 4u);
  EXPECT_EQ(providers[0]["instanceId"], "claudeAgent_work");
  EXPECT_EQ(providers[0]["version"], "2.1.0");
  EXPECT_EQ(providers[0]["models"], providers[2]["models"]);
  EXPECT_EQ(providers[1]["instanceId"], "old_one");
  EXPECT_EQ(providers[2]["instanceId"], "claudeAgent");
  EXPECT_EQ(providers[3]["instanceId"], "codex");
  EXPECT_EQ(probes_.runs(), 1u);  // one program, asked once for all its instances

  // A reader of the document keeps every instance, the unavailable one and codex (not installed here) included.
  auto decoded = contracts::settings::decode_settings<contracts::settings::ServerConfig>(doc);
  ASSERT_TRUE(decoded) << decoded.error().message();
  std::vector<std::string> ids;
  for (const auto& provider : decoded->providers) ids.push_back(std::string(provider.instance_id.str()));
  EXPECT_EQ(ids, (std::vector<std::string>{"claudeAgent_work", "old_one", "claudeAgent", "codex"}));
}

TEST_F(ServerConfigTest, OnlyTheJsonValueFalseTurnsUpdateChecksOff) {
  const auto settings = identity_.state_dir / "settings.json";
  const std::pair<const char*, bool> cases[] = {{R"({"enableProviderUpdateChecks": "false"})", true},
                                                {R"({"enableProviderUpdateChecks": false})", false},
                                                {R"({})", true}};
  for (const auto& [text, on] : cases) {
    std::ofstream(settings, std::ios::binary) << text;
    EXPECT_EQ(provider_update_checks_enabled(load_server_settings(identity_)), on) << text;
  }
}

TEST(HomeDirectory, FallsThroughUnsetEmptyAndNonUtf8Values) {
  using Env = std::map<std::string, std::string>;
  const std::pair<Env, std::string> cases[] = {
      {{{"HOME", "/home/a"}, {"USERPROFILE", "C:\\Users\\a"}}, "/home/a"},
      {{{"USERPROFILE", "C:\\Users\\a"}}, "C:\\Users\\a"},
      {{{"HOME", ""}, {"USERPROFILE", "C:\\Users\\a"}}, "C:\\Users\\a"},
      {{{"HOME", "/home/\xFF"}, {"USERPROFILE", "C:\\Users\\a"}}, "C:\\Users\\a"},
      {{{"HOME", ""}, {"USERPROFILE", ""}}, "/"},
      {{}, "/"},
  };
  for (const auto& [env, want] : cases) {
    auto getenv = [&env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(home_directory(getenv), want);
  }
}

}  // namespace
}  // namespace kavri::server::config
