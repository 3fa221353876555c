/*
 * Turns scans for listening development servers into a stream of JSON items. Each subscription
 * runs its own loop and remembers what it last sent, while the costly scan goes through one shared
 * object that keeps its latest successful result under an async lock. A pass lists the running
 * terminals, asks the shared object for servers, sends on a difference, then sleeps one period.
 * The hook registration creates that object and hands it to each stream it starts.
 */
#include "kavri/server/methods/streams/local_server_stream.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <exception>
#include <string>
#include <tuple>
#include <utility>

#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/process/default_timers.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::streams {

namespace asio = boost::asio;
using terminal::DiscoveredLocalServer;
using terminal::RunningTerminal;

namespace {

struct DiscoveredLocalServerList {
  std::vector<DiscoveredLocalServer> servers;
  std::string scanned_at;
};

constexpr auto describe(std::type_identity<DiscoveredLocalServerList>) {
  using T = DiscoveredLocalServerList;
  using contracts::field;
  return contracts::record_fields<T>(field("scannedAt", &T::scanned_at), field("servers", &T::servers));
}

// One order for the same terminals, however the table happened to list them.
void sort_terminals(std::vector<RunningTerminal>& terminals) {
  // The reuse test in scan compares whole vectors, so order matters: the same two terminals listed
  // as B, A and then A, B would otherwise count as different and cost a second scan.
  std::sort(terminals.begin(), terminals.end(), [](const RunningTerminal& a, const RunningTerminal& b) {
    return std::tie(a.thread_id, a.terminal_id, a.pid) < std::tie(b.thread_id, b.terminal_id, b.pid);
  });
}

}  // namespace

LocalServerDiscovery machine_local_server_discovery() {
  return [](const std::vector<RunningTerminal>& terminals) { return terminal::discover_local_servers(terminals); };
}

LocalServerScans::LocalServerScans(LocalServerDiscovery discover, const support::process::TimerSource* timers,
                                   std::chrono::milliseconds period)
    : discover_(std::move(discover)), timers_(timers), period_(period) {}

const support::process::TimerSource& LocalServerScans::timers() const {
  return timers_ ? *timers_ : support::process::default_timers();
}

asio::awaitable<std::vector<DiscoveredLocalServer>> LocalServerScans::scan(std::vector<RunningTerminal> terminals) {
  sort_terminals(terminals);
  support::process::AsyncMutex::Guard guard = co_await lock_.lock();
  // Read after the lock is won, since the wait may have lasted a whole scan. Age runs from a
  // scan's start and the bound is strict: with a 3000 ms period, a result 2999 ms old is reused
  // and one 3000 ms old is not.
  const support::process::TimerSource::Instant started = timers().now();
  if (kept_ && kept_->terminals == terminals && started - kept_->started < period_) co_return kept_->servers;
  // Unset means the scan threw; a scan that ran and found nothing holds an empty list, which is
  // kept like any other.
  std::optional<std::vector<DiscoveredLocalServer>> found;
  try {
    // The job owns copies because it runs on a pool thread, and terminals is still needed here for
    // the kept entry.
    auto job = [discover = discover_, terminals]() { return discover(terminals); };
    auto running = support::async::run_blocking(std::move(job));
    found = co_await std::move(running);
  } catch (const std::exception&) {
    // A failed scan counts as finding nothing.
  }
  if (!found) co_return std::vector<DiscoveredLocalServer>();
  kept_ = Kept{std::move(terminals), started, *found};
  co_return std::move(*found);
}

support::Json local_server_list_item(const std::vector<DiscoveredLocalServer>& servers, std::string scanned_at) {
  return contracts::value_tree(DiscoveredLocalServerList{servers, std::move(scanned_at)});
}

asio::awaitable<void> run_discovered_servers_stream(std::shared_ptr<AppState> state, StreamSink sink,
                                                    std::shared_ptr<LocalServerScans> scans) {
  std::optional<std::vector<DiscoveredLocalServer>> last_sent;
  for (;;) {
    std::vector<RunningTerminal> terminals = terminal::list_running_terminal_pids(state->terminals);
    auto scanning = scans->scan(std::move(terminals));
    std::vector<DiscoveredLocalServer> servers = co_await std::move(scanning);
    // The scan time takes no part in the comparison, so an unchanged list is not sent again just
    // because its timestamp moved.
    if (!last_sent || *last_sent != servers) {
      support::Json item = local_server_list_item(servers, core::now_iso());
      if (!co_await send_item(sink, std::move(item))) co_return;
      last_sent = std::move(servers);
    }
    // This is the clock that scan ages are measured on, so a sleeper wakes with its own last scan
    // at least one period old.
    auto sleeping = scans->timers().sleep_for(scans->period());
    co_await std::move(sleeping);
  }
}

void add_local_server_stream_hook(StreamHooks& hooks) {
  auto scans = std::make_shared<LocalServerScans>(machine_local_server_discovery(), nullptr, kLocalServerRescanPeriod);
  hooks.local_server_stream = [scans](std::shared_ptr<AppState> state, std::string, support::Json,
                                      StreamSink sink) -> asio::awaitable<void> {
    auto running = run_discovered_servers_stream(std::move(state), std::move(sink), scans);
    co_await std::move(running);
  };
}

}  // namespace kavri::server::streams
