// The cloud sync loop: one task per server that pushes the event log to the account service in sequence
// order, oldest unsynced events first, and marks what the service acknowledged. It wakes on the event
// broadcast or after a minute without events, halves a batch the service refuses as too large and doubles
// it again after successes, backs off after failures, and stops for good when the session is rejected.
// Logs under the target "kavri_server".
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/support/process/timers.hpp"
#include "kavri/sync/client.hpp"

namespace kavri::sync {

inline constexpr std::string_view kCloudSyncLogTarget = "kavri_server";
inline constexpr std::size_t kMaxPushBatch = 500;
inline constexpr std::string_view kSessionRejectedMessage =
    "cloud sync stopped: the account session was rejected; run `kavri account link` again";

// The loop's durations; tests hand in their own timer source and, where they need it, shorter limits.
struct CloudSyncOptions {
  std::chrono::milliseconds push_timeout{60'000};
  std::chrono::milliseconds backoff_unit{5'000};  // the wait after n failures in a row: unit << min(n, 6)
  std::chrono::milliseconds backoff_cap{300'000};
  std::chrono::milliseconds idle_read{60'000};  // the store is read again after this long without events
  const support::process::TimerSource* timers = nullptr;  // default_timers() when none
};

// The back-off after `failures` failed cycles in a row: 10, 20, 40, 80, 160, 300, 300, … seconds by default.
std::chrono::milliseconds backoff_after(const CloudSyncOptions& options, std::uint32_t failures);

// The loop; ends only when the session is rejected or the broadcast is closed.
support::async::Awaitable<void> run_cloud_sync(SyncClient client, server::ServerRuntime runtime,
                                               CloudSyncOptions options = {});

// Reads the state directory's account session; without one returns nothing (the caller logs that). With one,
// logs "cloud sync enabled" with the push address and starts the loop on a strand of `executor`.
std::optional<support::async::TaskHandle> start_cloud_sync(boost::asio::any_io_executor executor,
                                                           const server::ServerRuntime& runtime,
                                                           const std::filesystem::path& state_dir,
                                                           std::string environment_id, CloudSyncOptions options = {});

}  // namespace kavri::sync
