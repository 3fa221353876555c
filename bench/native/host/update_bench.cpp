// The self-update's local work on a 60 MB release: the manifest's signature, the archive's digest, the
// program's extraction from the gzip+tar bytes in memory, and the write and rename of the program file.
// Reports the process's peak resident memory next to the archive size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <string>

#include "kavri/host/install.hpp"
#include "kavri/host/manifest.hpp"
#include "kavri/host/testing/release_kit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavri::host;

constexpr std::size_t kProgramBytes = 60 * 1024 * 1024;

struct Release {
  std::string archive;
  std::string manifest;
  ReleaseTrust trust;
  ReleaseFeed feed{"https://feed.example"};
};

// Random bytes compress to nothing, so the archive is as large as the program: the worst case for memory.
const Release& release() {
  static const Release made = [] {
    Release r;
    std::string program(kProgramBytes, '\0');
    std::mt19937_64 bits(42);
    for (std::size_t i = 0; i + 8 <= program.size(); i += 8) {
      const std::uint64_t v = bits();
      std::memcpy(program.data() + i, &v, 8);
    }
    r.archive = testing::make_archive({{"kavri-2.0.0/kavri", std::move(program)}});
    const testing::ReleaseSigner signer;
    r.trust = signer.trust();
    r.manifest = testing::manifest_json(signer.manifest(r.feed, "2.0.0", sha256_hex(r.archive)));
    return r;
  }();
  return made;
}

// The kernel's peak resident size (VmHWM), which writing "5" to clear_refs resets to the current size, so
// that the release built for the benchmark does not count.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
double current_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void BM_VerifyAndExtract60MB(benchmark::State& state) {
  const Release& r = release();
  const fs::path dir = fs::temp_directory_path() / ("kavri-host-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path program = dir / "kavri";
  std::ofstream(program) << "old";
  fs::permissions(program, static_cast<fs::perms>(0755));
  reset_peak_rss();
  const double before = current_rss_mib();
  for (auto _ : state) {
    auto manifest = check_release_manifest(r.manifest, r.feed, r.trust);
    if (!manifest || sha256_hex(r.archive) != manifest->sha256) state.SkipWithError("verification failed");
    if (!extract_host_binary(r.archive, program)) state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.archive.size()));
  state.counters["archive_MiB"] = static_cast<double>(r.archive.size()) / (1024.0 * 1024.0);
  state.counters["rss_before_MiB"] = before;  // the archive itself, as the download holds it
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  fs::remove_all(dir);
}
BENCHMARK(BM_VerifyAndExtract60MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Digest60MB(benchmark::State& state) {
  const Release& r = release();
  for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(r.archive));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.archive.size()));
}
BENCHMARK(BM_Digest60MB)->Unit(benchmark::kMillisecond);

void BM_ReadProgramFromArchive60MB(benchmark::State& state) {
  const Release& r = release();
  for (auto _ : state) benchmark::DoNotOptimize(read_host_binary(r.archive, "/nonexistent/kavri"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.archive.size()));
}
BENCHMARK(BM_ReadProgramFromArchive60MB)->Unit(benchmark::kMillisecond);

}  // namespace
