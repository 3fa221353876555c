#pragma once
// The server configuration document the web interface reads first: environment, authentication, keybindings,
// every configured provider instance with its program's installed version and models, editors, logs directory, settings
// and protocol features. Built afresh on every call; only the agent programs' version answers are remembered
// (per program file, see version_probe.hpp).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server {
struct ServerIdentity;
}

namespace kavri::server::config {

class VersionProbeCache;
struct ProviderCatalogs;

// What the build looks at outside the state directory; tests replace it.
struct ServerConfigEnvironment {
  VersionProbeCache* probes = nullptr;  // null: the process-wide cache
  // Reads an environment variable; empty: the process environment.
  std::function<std::optional<std::string>(const char* name)> getenv;
  const ProviderCatalogs* catalogs = nullptr;  // null: the process's model catalogs
};

// The user's home directory as the document's `cwd`: HOME, else USERPROFILE, each used only when set,
// non-empty and UTF-8; else "/".
std::string home_directory(const std::function<std::optional<std::string>(const char* name)>& getenv);

// Blocking (it may start the agent programs): callers run it on the blocking pool. Never fails.
support::Json build_server_config(const ServerIdentity& identity);
support::Json build_server_config(const ServerIdentity& identity, const ServerConfigEnvironment& env);

}  // namespace kavri::server::config
