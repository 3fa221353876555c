// When the Claude settings sync runs: a periodic task (15 s after start, then 300 s after each cycle ends),
// a settled turn, a Claude session about to start, a settings save (which waits for its pass and reports
// it) and a moved settings version on the account service. A triggered pass is not started within 3 s of the
// start of the last one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kavri/server/claude_config/sync_pass.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

inline constexpr std::chrono::seconds kFirstSyncDelay{15};
inline constexpr std::chrono::seconds kSyncCycleGap{300};
inline constexpr std::chrono::seconds kTriggerGuard{3};

// The ClaudeCodeSettingsSync status of a save: none when the account-switching tool keeps the sync itself.
// Runs the pass on the caller's thread.
std::optional<support::Json> sync_after_settings_saved(const SyncEnvironment& env);
inline std::optional<support::Json> sync_after_settings_saved() { return sync_after_settings_saved(sync_environment()); }

// Starts a pass on the blocking pool and returns at once, unless the gate says no or a pass began (or was
// started by a trigger) less than 3 s ago.
void trigger_claude_sync(std::string_view reason);

// Triggers a pass when `version` differs from the stored one.
void check_settings_version_moved(std::uint64_t version);

// One periodic cycle: the pass, then the status line's update check. Blocking.
void periodic_sync_task();

// The periodic loop (never ends); its waits go through support::process::default_timers().
support::async::Awaitable<void> periodic_sync_loop();

// Forgets when the last pass began and was triggered (tests).
void reset_sync_triggers();

// Spawns periodic_sync_loop on `executor`.
void spawn_claude_sync(boost::asio::any_io_executor executor);

}  // namespace kavri::server::claude_config
