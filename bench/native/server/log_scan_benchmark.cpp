// The trace-diagnostics scan of a 50 MB server.log: about 420,000 lines as the logger writes them, one in
// ten a warning, one in a hundred an error, one in fifty with colour codes. The file stays in the page
// cache between iterations, so the figure is the read, the UTF-8 check and the line parsing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/server/methods/diagnostics.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavri::server::methods;

constexpr std::size_t kLogBytes = 50u * 1024 * 1024;

const fs::path& state_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "kavri-log-scan-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path root = pattern;
    fs::create_directories(root / "logs");
    std::ofstream out(root / "logs" / "server.log", std::ios::binary);
    std::size_t written = 0;
    for (std::size_t i = 0; written < kLogBytes; ++i) {
      std::string line = "2026-12-14T05:40:08." + std::to_string(100000 + i % 900000) + "Z ";
      if (i % 100 == 7) line += "ERROR kavri_server::ws: socket failed addr=127.0.0.1:53211 error=\"connection reset by peer\"";
      else if (i % 10 == 3) line += " WARN kavri_provider::reactor: provider reactor lagged skipped=12 thread=t-" + std::to_string(i);
      else if (i % 50 == 11) line += "\x1b[32m INFO\x1b[0m kavri_server: request served method=orchestration.dispatchCommand ms=3";
      else line += " INFO kavri_server::methods: call finished method=vcs.refreshStatus thread=t-" + std::to_string(i) + " ms=12";
      line += '\n';
      written += line.size();
      out << line;
    }
    std::atexit([] { fs::remove_all(state_dir()); });
    return root;
  }();
  return dir;
}

void BM_ScanServerLog(benchmark::State& state) {
  const fs::path& dir = state_dir();
  std::int64_t records = 0;
  for (auto _ : state) {
    auto result = scan_server_logs(dir);
    records = result["recordCount"].get<std::int64_t>();
    benchmark::DoNotOptimize(result);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kLogBytes));
}
BENCHMARK(BM_ScanServerLog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
