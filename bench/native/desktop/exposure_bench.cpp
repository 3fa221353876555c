// The advertised endpoint listing the network-access page asks for: with Tailscale Serve off (the settings
// file and two interface enumerations) and on (plus one run of a scripted `tailscale status --json` that
// answers at once, and the descriptor probe against a closed loopback port).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "kavri/desktop/exposure/exposure_host.hpp"

namespace kavri::desktop::exposure {
namespace {

struct BenchDir {
  std::filesystem::path path;
  std::string saved_path;
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-exposure-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    std::filesystem::create_directory(path / "bin");
    const auto script = path / "bin" / "tailscale";
    std::ofstream(script) << "#!/bin/sh\necho '{\"Self\":{\"DNSName\":\"box.tail1.ts.net.\"}}'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    saved_path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", ((path / "bin").string() + ":" + saved_path).c_str(), 1);
  }
  ~BenchDir() {
    ::setenv("PATH", saved_path.c_str(), 1);
    std::filesystem::remove_all(path);
  }
};

void run_listing(benchmark::State& state, bool serve_on) {
  BenchDir dir;
  ExposureHost host({.state_dir = dir.path,
                     .local_port = [] { return std::uint16_t{53123}; },
                     .start_listener = [](std::function<void()>) -> support::Result<StartedListener> {
                       return StartedListener{50123, [] {}};
                     },
                     // A refused loopback connection: the probe's cost without the network's.
                     .probe = [](const std::string&) { return probe_environment_descriptor("http://127.0.0.1:9/"); }});
  (void)save_exposure_settings(dir.path, {"local-only", serve_on, 443});
  for (auto _ : state) benchmark::DoNotOptimize(host.get_advertised_endpoints());
}

void BM_AdvertisedEndpointsServeOff(benchmark::State& state) { run_listing(state, false); }
BENCHMARK(BM_AdvertisedEndpointsServeOff)->Unit(benchmark::kMicrosecond);

void BM_AdvertisedEndpointsServeOn(benchmark::State& state) { run_listing(state, true); }
BENCHMARK(BM_AdvertisedEndpointsServeOn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavri::desktop::exposure
