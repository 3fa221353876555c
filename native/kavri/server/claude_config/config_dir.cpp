/*
 * Resolves Claude's configuration folder from environment variables and derives the settings path
 * from it. Both go through read_environment, so a caller that supplies `getenv` replaces the
 * process's environment completely instead of adding to it.
 */
#include "kavri/server/claude_config/config_dir.hpp"

#include <cstdlib>

namespace kavri::server::claude_config {

namespace fs = std::filesystem;

std::optional<std::string> read_environment(const GetEnv& getenv, const char* name) {
  if (getenv) return getenv(name);
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<fs::path> claude_config_dir(const GetEnv& getenv) {
  auto read = [&](const char* name) { return read_environment(getenv, name); };
  // An empty value counts as unset: with "" here and HOME=/h the answer is /h/.claude.
  if (auto config = read("CLAUDE_CONFIG_DIR"); config && !config->empty()) return fs::path(*config);
  if (auto home = read("HOME")) return fs::path(*home) / ".claude";
  return std::nullopt;
}

std::optional<fs::path> claude_settings_path(const GetEnv& getenv) {
  auto dir = claude_config_dir(getenv);
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

}  // namespace kavri::server::claude_config
