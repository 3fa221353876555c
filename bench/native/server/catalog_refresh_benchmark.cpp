// The catalog refresh's steady state: one pass of the refresh task when nothing changed (both agent programs
// looked up on the search path and fingerprinted, compared with the pass before), and the providers
// fingerprint that every republish compares, over 300 models.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/server/catalog/catalog_refresh.hpp"
#include "kavri/server/config/provider_instances.hpp"
#include "kavri/support/json.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::support::Json;
using namespace kavri::server;

// Puts two stub programs on the search path for as long as the object lives. PATH belongs to the
// whole process, so the object must outlive every lookup that should find the stubs; the
// destructor puts the saved value back and deletes the folder.
struct ProgramsOnPath {
  fs::path root;
  std::string old_path;
  ProgramsOnPath() {
    std::string pattern = (fs::temp_directory_path() / "kavri-refresh-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and `pattern`
    // holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directories(root / "bin");
    for (const char* name : {"claude", "codex"}) {
      std::ofstream(root / "bin" / name) << "#!/bin/sh\necho 1.0.0\n";
      ::chmod((root / "bin" / name).c_str(), 0755);
    }
    // The value is copied before setenv runs, because changing the variable can invalidate the
    // pointer from getenv.
    if (const char* p = std::getenv("PATH")) old_path = p;
    // A search path of a usual length, the programs in its last folder.
    ::setenv("PATH", ("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:" + (root / "bin").string()).c_str(), 1);
  }
  ~ProgramsOnPath() {
    ::setenv("PATH", old_path.c_str(), 1);
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

void BM_RefreshPassWithNothingChanged(benchmark::State& state) {
  ProgramsOnPath programs;
  // The baseline is taken before the loop, so the first timed pass already has something equal to
  // compare with.
  catalog::AgentProgramFingerprints previous = catalog::agent_program_fingerprints();
  std::size_t changes = 0;
  for (auto _ : state) {
    catalog::AgentProgramFingerprints now = catalog::agent_program_fingerprints();
    // The comparison adds 0 or 1, so a pass where both programs differ still counts once.
    changes += now.claude != previous.claude || now.codex != previous.codex;
    previous = std::move(now);
  }
  if (changes != 0) state.SkipWithError("a program looked changed");
}
BENCHMARK(BM_RefreshPassWithNothingChanged)->Unit(benchmark::kMicrosecond);

// Builds `models` entries by cycling through the built-in ones and giving each its own slug. Odd
// numbers go to claude and even ones to codex, so 300 models become 150 for each provider. The
// built-in list must not be empty, since its size is the divisor.
Json providers_with(std::size_t models) {
  Json claude = Json{{"instanceId", "claudeAgent"}, {"models", Json::array()}};
  Json codex = Json{{"instanceId", "codex"}, {"models", Json::array()}};
  const Json builtin = config::builtin_claude_models();
  for (std::size_t i = 0; i < models; ++i) {
    Json model = builtin[i % builtin.size()];
    model["slug"] = "model-" + std::to_string(i);
    (i % 2 ? claude : codex)["models"].push_back(std::move(model));
  }
  return Json::array({std::move(claude), std::move(codex)});
}

void BM_ProviderModelsFingerprint300Models(benchmark::State& state) {
  const Json providers = providers_with(300);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string fingerprint = catalog::provider_models_fingerprint(providers);
    bytes = fingerprint.size();
    benchmark::DoNotOptimize(fingerprint);
  }
  state.counters["fingerprint_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ProviderModelsFingerprint300Models)->Unit(benchmark::kMicrosecond);

}  // namespace
