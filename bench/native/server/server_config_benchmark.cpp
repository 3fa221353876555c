// Configuration documents built per second once both agent programs' versions are remembered: what every
// `server.getConfig` and configuration stream start costs (search path lookups, two settings reads, one
// keybindings read, the provider entries).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/config/server_config.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/server/runtime/identity.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavri::server;

struct Setup {
  fs::path root;
  ServerIdentity identity;
  std::string old_path;

  Setup() {
    // mkdtemp writes the chosen name over the X's, so it needs this mutable string; root is taken
    // from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "kavri-config-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directories(root / "bin");
    fs::create_directories(root / "state");
    for (const auto& [name, text] : {std::pair{"claude", "2.1.0 (Claude Code)"}, std::pair{"codex", "codex-cli 0.98.0"}}) {
      const fs::path p = root / "bin" / name;
      // The temporary stream closes at the end of this statement, so the script is fully written
      // before its mode changes. It names /bin/sh by absolute path and thus starts under the
      // narrowed PATH.
      std::ofstream(p) << "#!/bin/sh\necho '" << text << "'\n";
      ::chmod(p.c_str(), 0755);
    }
    std::ofstream(root / "state" / "settings.json") << R"({"enableAssistantStreaming": false})";
    std::ofstream(root / "state" / "keybindings.json") << R"([{"key": "mod+shift+k", "command": "terminal.toggle"}])";
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* p = std::getenv("PATH")) old_path = p;
    ::setenv("PATH", (root / "bin").c_str(), 1);
    identity.state_dir = root / "state";
    identity.environment_id = kavri::contracts::EnvironmentId::trusted("env-bench");
    identity.host_name = "bench";
    identity.server_version = "0.1.0";
  }
  ~Setup() {
    ::setenv("PATH", old_path.c_str(), 1);
    // With an error code, a failed removal doesn't throw a filesystem error out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

void BM_BuildServerConfigWarm(benchmark::State& state) {
  Setup setup;
  config::VersionProbeCache probes;
  catalog::CatalogServices catalogs;  // no catalogs loaded, no npm registry
  const config::ProviderCatalogs reads = catalog::provider_catalogs(catalogs);
  // Holds the addresses of probes and reads, so both must outlive each build.
  const config::ServerConfigEnvironment env{&probes, {}, &reads};
  benchmark::DoNotOptimize(config::build_server_config(setup.identity, env));  // warms the cache
  for (auto _ : state) {
    auto doc = config::build_server_config(setup.identity, env);
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations());
  // Counts since probes was created, the warming call included.
  state.counters["probe_runs"] = static_cast<double>(probes.runs());
}
BENCHMARK(BM_BuildServerConfigWarm);

}  // namespace
