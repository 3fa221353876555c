// The git driver's read paths on large repositories: the status of a work tree with 5,000 untracked files
// and one 1 GB untracked file (time, and the process's peak memory, which must stay far below the big
// file's size since its lines are counted in pieces), and the branch list over 2,000 refs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_shell.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"
#include "kavri/server/workspace/vcs_status.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::support::Json;

using kavri::bench::sh;

constexpr const char* kIdentity = "git -c user.name=bench -c user.email=bench@example.com";

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct BigRepo {
  kavri::server::testing::TempDir dir;
  fs::path repo = dir.path() / "repo";
  bool ok = false;
  BigRepo() {
    fs::create_directories(repo / "src");
    if (!sh(repo, std::string("git init -q -b main && echo one > tracked.txt && git add tracked.txt && ") + kIdentity +
                      " commit -q -m one"))
      return;
    const std::string text = "a line of source text that is neither short nor long\n";
    for (int i = 0; i < 5000; ++i) {
      std::ofstream file(repo / "src" / ("file" + std::to_string(i) + ".txt"));
      for (int line = 0; line <= i % 40; ++line) file << text;
    }
    std::ofstream big(repo / "big.log", std::ios::binary);
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += text;
    chunk.resize(1u << 20);
    chunk.back() = '\n';
    for (int i = 0; i < 1024; ++i) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    ok = static_cast<bool>(big);
  }
};

BigRepo& big_repo() {
  static auto repo = std::make_unique<BigRepo>();
  return *repo;
}

void BM_VcsStatus_5000UntrackedAnd1GBFile(benchmark::State& state) {
  BigRepo& big = big_repo();
  if (!big.ok) return state.SkipWithError("could not build the repository");
  const double rss_before = peak_rss_mib();
  std::size_t files = 0;
  for (auto _ : state) {
    Json status = kavri::server::workspace::vcs_status(big.repo.string());
    files = status["workingTree"]["files"].size();
    benchmark::DoNotOptimize(status);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["peak_rss_growth_MiB"] = peak_rss_mib() - rss_before;
}
BENCHMARK(BM_VcsStatus_5000UntrackedAnd1GBFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CountTextFileLines_1GB(benchmark::State& state) {
  BigRepo& big = big_repo();
  if (!big.ok) return state.SkipWithError("could not build the repository");
  std::uint64_t lines = 0;
  for (auto _ : state) lines = kavri::server::workspace::count_text_file_lines(big.repo / "big.log");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1ll << 30));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_CountTextFileLines_1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListRefs_2000(benchmark::State& state) {
  kavri::server::testing::TempDir dir;
  const fs::path repo = dir.path() / "repo";
  fs::create_directories(repo);
  if (!sh(repo, std::string("git init -q -b main && ") + kIdentity + " commit -q --allow-empty -m one && " +
                    "for i in $(seq 1 1999); do echo \"create refs/heads/feature/b$i HEAD\"; done | git update-ref --stdin"))
    return state.SkipWithError("could not build the repository");
  // Freshly made refs are loose files; repositories that have been maintained keep them packed.
  if (state.range(1) == 1 && !sh(repo, "git pack-refs --all")) return state.SkipWithError("could not pack the refs");
  Json params = Json::object();
  params["cwd"] = repo.string();
  if (state.range(0) == 1) params["query"] = "B19";
  std::size_t total = 0;
  for (auto _ : state) {
    auto page = kavri::server::workspace::vcs_status_method_task("vcs.listRefs", params);
    total = (*page)["totalCount"].get<std::size_t>();
    benchmark::DoNotOptimize(page);
  }
  state.counters["matches"] = static_cast<double>(total);
}
BENCHMARK(BM_ListRefs_2000)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"query", "packed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
