// Whether the installed agent programs are behind their latest release: the latest version of each one's
// npm package, checked in the background against the registry and remembered (6 hours after a success, 15
// minutes after a failure), the advisory every provider snapshot carries, and the update state that the
// provider update method publishes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::server::updates {

inline constexpr std::string_view kNpmRegistryVariable = "KAVRICODE_NPM_REGISTRY_URL";
inline constexpr std::string_view kDefaultNpmRegistry = "https://registry.npmjs.org";

struct UpdateCheckSettings {
  std::string registry;  // no trailing slash; empty: no registry, every check fails at once
  std::chrono::seconds success_lifetime{21600};
  std::chrono::seconds failure_lifetime{900};
  std::chrono::milliseconds request_limit{10000};
  const support::process::TimerSource* timers = nullptr;  // null: the default timers
};

// The defaults, with the registry from KAVRICODE_NPM_REGISTRY_URL when it is set and not blank, else the
// public one.
UpdateCheckSettings update_check_settings_from_env();

// The npm package and update command of a driver kind ("claudeAgent", "codex"); none for others.
struct ProviderPackage {
  std::string_view package;
  std::string_view update_command;
};
std::optional<ProviderPackage> provider_package(std::string_view driver);

// The cache of latest versions and the checks in flight; checks run on the blocking pool and keep the
// cache alive until they end.
class UpdateChecks {
 public:
  explicit UpdateChecks(UpdateCheckSettings settings = {});

  // Never waits for the network: without a fresh entry it starts a check and answers "unknown".
  support::Json build_version_advisory(std::string_view driver, const std::optional<std::string>& installed,
                                       bool checks_enabled);
  // Starts the background check of the driver's package unless one is in flight.
  void start_update_check(std::string_view driver);
  // Forgets the driver's package, so that the next advisory checks again.
  void invalidate_update_check(std::string_view driver);
  // The check itself (blocking): asks the registry and stores what it found.
  void check_npm_latest_task(const std::string& package);
  std::size_t checks_in_flight() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// An advisory with status "unknown", `latestVersion` and `checkedAt` null and `canUpdate` false.
support::Json unknown_version_advisory(const std::optional<std::string>& installed,
                                       const std::optional<std::string>& update_command,
                                       const std::optional<std::string>& message);

// {status, startedAt, finishedAt: now, message, output}: the output trimmed and cut to its last 10,000
// characters.
support::Json build_provider_update_result(std::string started_at, std::string status,
                                           const std::optional<std::string>& message,
                                           const std::optional<std::string>& output);

// A version text as numbers: trimmed, then read as claude_model_ids' version_components.
std::vector<std::uint64_t> parse_version_components(std::string_view text);
bool is_version_older(std::string_view a, std::string_view b);

}  // namespace kavri::server::updates
