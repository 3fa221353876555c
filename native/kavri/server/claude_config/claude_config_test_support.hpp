// Helpers of the Claude configuration tests and benchmark: an environment of their own, a home folder with
// Claude's folder in it, a state folder, a schema store that cannot be reached, and scripted programs.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/claude_config/settings_context.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::claude_config::testing {

namespace fs = std::filesystem;

inline GetEnv env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

inline std::string unreachable_store() {
  return "http://127.0.0.1:" + std::to_string(catalog::testing::closed_port()) + "/claude-code-settings.json";
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const fs::path& path) {
  auto text = support::read_file(path);
  return text ? *text : std::string("<missing>");
}

// An executable shell script.
inline void write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A home folder (Claude's folder is home/.claude), a state folder and the dependencies that read them, with
// a schema store that refuses connections.
class ClaudeHome {
 public:
  ClaudeHome() {
    deps.getenv = env_of({{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}});
    deps.schema_url = unreachable_store();
    deps.cli_keys = &keys;
    request.state_dir = state_.path();
  }
  fs::path home() const { return home_.path(); }
  fs::path settings_path() const { return home() / ".claude" / "settings.json"; }
  fs::path state_dir() const { return state_.path(); }

  server::testing::TempDir home_;
  server::testing::TempDir state_;
  CliKeyCache keys;
  ClaudeSettingsDeps deps;
  ClaudeSettingsRequest request;
};

}  // namespace kavri::server::claude_config::testing
