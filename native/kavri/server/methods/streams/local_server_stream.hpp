// `subscribeDiscoveredLocalServers`: the development servers listening on this machine, sent at once and then
// again whenever the list changes. Each subscription rescans a period after its last scan (or the send that
// followed it); subscriptions that come due within one period share a scan.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/server/terminal/discovery.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/process/async_mutex.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::server::streams {

inline constexpr std::chrono::milliseconds kLocalServerRescanPeriod{3000};

using LocalServerDiscovery = std::function<std::vector<terminal::DiscoveredLocalServer>(
    const std::vector<terminal::RunningTerminal>& terminals)>;

// `terminal::discover_local_servers` with its defaults.
LocalServerDiscovery machine_local_server_discovery();

// The scans of one server's subscriptions. A subscription due while a scan of the same running terminals is
// younger than the period takes that scan's list; one that comes while a scan runs waits for it.
class LocalServerScans {
 public:
  // `timers` null: support::process::default_timers() at each use.
  LocalServerScans(LocalServerDiscovery discover, const support::process::TimerSource* timers,
                   std::chrono::milliseconds period);

  // The servers for `terminals` (sorted), found on the blocking pool or taken from a recent scan. A scan
  // that failed counts as an empty list and is not kept for others.
  support::async::Awaitable<std::vector<terminal::DiscoveredLocalServer>> scan(
      std::vector<terminal::RunningTerminal> terminals);

  const support::process::TimerSource& timers() const;
  std::chrono::milliseconds period() const { return period_; }

 private:
  struct Kept {
    std::vector<terminal::RunningTerminal> terminals;
    support::process::TimerSource::Instant started;
    std::vector<terminal::DiscoveredLocalServer> servers;
  };
  LocalServerDiscovery discover_;
  const support::process::TimerSource* timers_;
  std::chrono::milliseconds period_;
  support::process::AsyncMutex lock_;
  std::optional<Kept> kept_;  // under lock_
};

// {"servers":[...],"scannedAt": `scanned_at`}
support::Json local_server_list_item(const std::vector<terminal::DiscoveredLocalServer>& servers,
                                     std::string scanned_at);

// Scans, sends the list when it differs from the last one sent (the first always goes), sleeps a period,
// and again, until a send fails.
support::async::Awaitable<void> run_discovered_servers_stream(std::shared_ptr<AppState> state, StreamSink sink,
                                                              std::shared_ptr<LocalServerScans> scans);

// subscribeDiscoveredLocalServers, on one set of shared scans for the process.
void add_local_server_stream_hook(StreamHooks& hooks);

}  // namespace kavri::server::streams
