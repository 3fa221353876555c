// The self-update's download path against a loopback feed: update-state events delivered to the page per
// second while a package streams in (each event serialised as the page receives it), and the raw download
// throughput with the signature check.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>

#include "kavri/desktop/commands/desktop_commands.hpp"
#include "kavri/desktop/commands/http_updater.hpp"
#include "kavri/desktop/commands/loopback_feed_test.hpp"

namespace {

using namespace kavri;
using kavri::desktop::testing::LoopbackFeed;
using kavri::desktop::testing::SigningKey;

// A loopback server offers a manifest and the package it describes, signed with a key made for the
// run. One benchmark goes through the desktop commands, a check and then repeated downloads, and
// counts the events emitted on the way. The other calls the updater directly with an empty
// progress callback, leaving out the cost of events.
struct Feed {
  LoopbackFeed server;
  SigningKey key;
  std::string package;
  explicit Feed(std::size_t size) : package(size, 'k') {
    // The signature covers the exact bytes served at /pkg, so a change to the package has to come
    // before this line.
    support::Json doc = {{"version", "9.0.0"}, {"url", server.url("/pkg")}, {"signature", key.sign(package)}};
    server.set("/latest.json", {.body = doc.dump()});
    server.set("/pkg", {.body = package});
  }
  desktop::HttpUpdaterConfig config() const {
    return {.endpoint = server.url("/latest.json"), .pubkey = key.setting(), .current_version = "0.1.103",
            .executable = "/nonexistent"};
  }
};

void BM_UpdateStateEventsDuringDownload(benchmark::State& state) {
  Feed feed(static_cast<std::size_t>(state.range(0)));
  std::atomic<std::size_t> events{0};
  std::size_t delivered_bytes = 0;
  const auto config = feed.config();
  // The callback holds references to both counters, which are therefore declared before the
  // commands and outlive them.
  desktop::DesktopCommands commands(desktop::DesktopFacilities{
      .store_dir = std::filesystem::temp_directory_path().string(),
      .updater = [config] { return desktop::make_http_updater(config); },
      .emit =
          [&](std::string_view event, const support::Json& payload) {
            // What the shell hands to the page: the event record as text.
            delivered_bytes += support::to_json_text(support::Json{{"event", event}, {"payload", payload}}).size();
            ++events;
          },
  });
  (void)commands.run_update_check();
  for (auto _ : state) {
    auto reply = commands.download_update();
    benchmark::DoNotOptimize(reply);
  }
  // Counting starts before the check, so any event emitted there is included. kIsRate divides by
  // elapsed time, kAvgIterations by passes: 50 events over 5 passes would show as 10.
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["events_per_download"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  benchmark::DoNotOptimize(delivered_bytes);
}
BENCHMARK(BM_UpdateStateEventsDuringDownload)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadThroughput(benchmark::State& state) {
  Feed feed(static_cast<std::size_t>(state.range(0)));
  auto updater = desktop::make_http_updater(feed.config());
  // One check serves all passes, so the loop times downloads alone.
  auto found = (*updater)->check();
  for (auto _ : state) {
    auto package = (*updater)->download(**found, [](std::size_t, std::optional<std::uint64_t>) {});
    // Without this, a download that fails early would be reported as a very high throughput.
    if (!package) state.SkipWithError(package.error().to_string().c_str());
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Packages of 8 MiB and 64 MiB show whether throughput holds as size grows; wall-clock time
// includes waiting on the socket, which CPU time would miss.
BENCHMARK(BM_DownloadThroughput)->Arg(8 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
