// Find in files against hostile content: one tracked file whose single line is a minified bundle of
// 1 MiB or 16 MiB with a match every few bytes. Reports the call's time and how far the process's peak
// resident memory rose during it (the git child's memory is not counted: it has limits of its own).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "bench_shell.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/content_search.hpp"
#include "kavri/support/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace ws = kavri::server::workspace;

using kavri::bench::sh;

// VmRSS or VmHWM of this process in KiB.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  return 0;
}

// Sets the peak back to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct LongLineRepo {
  kavri::server::testing::TempDir dir;
  bool ok = false;
  explicit LongLineRepo(std::size_t bytes) {
    const std::string unit = "var a=token(1);";
    std::string line;
    line.reserve(bytes + unit.size());
    while (line.size() < bytes) line += unit;
    std::ofstream(dir.path() / "bundle.min.js") << line << "\n";
    ok = sh(dir.path(), "git init -q -b main && git add -A && "
                        "git -c user.name=bench -c user.email=bench@example.com commit -q -m bundle");
  }
};

void BM_SearchContents_LongLine(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
  LongLineRepo repo(bytes);
  if (!repo.ok) return state.SkipWithError("could not build the repository");
  long peak_rise_kib = 0;
  std::size_t answer_bytes = 0;
  for (auto _ : state) {
    reset_peak();
    const long before = status_kib("VmRSS");
    auto result = ws::search_workspace_contents(ws::ContentSearch{repo.dir.path().string(), "token", 200, false, false, false});
    peak_rise_kib = std::max(peak_rise_kib, status_kib("VmHWM") - before);
    answer_bytes = result ? kavri::support::to_json_text(*result).size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_rise_MiB"] = static_cast<double>(peak_rise_kib) / 1024.0;
  state.counters["answer_KiB"] = static_cast<double>(answer_bytes) / 1024.0;
}
BENCHMARK(BM_SearchContents_LongLine)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
