// The git driver's read paths on large repositories: the status of a work tree with 5,000 untracked files
// and one 1 GB untracked file (time, and the process's peak memory, which must stay far below the big
// file's size since its lines are counted in pieces), the status poll of a 20,000-file repository (time and
// git runs per poll, clean on its default branch and on a feature branch with an upstream, edits and new
// files), and the branch list over 2,000 refs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_shell.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/git_run_counter_test_support.hpp"
#include "kavri/server/workspace/vcs_methods.hpp"
#include "kavri/server/workspace/vcs_status.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::support::Json;

using kavri::bench::sh;

using kavri::bench::kIdentity;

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

// 20,000 committed files in folders of 100 and a clone of it, whose branch `feature` tracks origin/main two
// commits ahead, with 20 edited and 20 new files.
struct PollRepos {
  kavri::server::testing::TempDir dir;
  fs::path origin = dir.path() / "origin";
  fs::path clone = dir.path() / "clone";
  bool ok = false;
  PollRepos() {
    for (int i = 0; i < 20000; ++i) {
      const fs::path folder = origin / "src" / ("dir" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(i) + ".txt")) << "line one of " << i << "\nline two\n";
    }
    ok = sh(origin, std::string("git init -q -b main && git add -A && ") + kIdentity + " commit -q -m base") &&
         sh(dir.path(), "git clone -q origin clone") &&
         sh(clone, std::string("git checkout -q -b feature --track origin/main && ") + kIdentity +
                       " commit -q --allow-empty -m a && " + kIdentity + " commit -q --allow-empty -m b");
    for (int i = 0; ok && i < 20; ++i) {
      std::ofstream(clone / "src" / ("dir" + std::to_string(i)) / ("file" + std::to_string(i * 100) + ".txt"),
                    std::ios::app)
          << "an edit\n";
      std::ofstream(clone / ("new" + std::to_string(i) + ".txt")) << "new\n";
    }
  }
};

PollRepos& poll_repos() {
  static auto repos = std::make_unique<PollRepos>();
  return *repos;
}

void BM_VcsStatus_20000Files(benchmark::State& state) {
  PollRepos& repos = poll_repos();
  if (!repos.ok) return state.SkipWithError("could not build the repositories");
  const std::string cwd = (state.range(0) == 0 ? repos.origin : repos.clone).string();
  {
    // Untimed: the runs of a first poll and of the next one.
    kavri::server::workspace::testing::GitRunCounter counter(repos.dir.path());
    kavri::server::workspace::vcs_status(cwd);
    state.counters["git_runs_first_poll"] = static_cast<double>(counter.take().size());
    kavri::server::workspace::vcs_status(cwd);
    state.counters["git_runs_per_poll"] = static_cast<double>(counter.take().size());
  }
  std::size_t files = 0;
  double git_cpu_ms = 0;
  for (auto _ : state) {
    const double cpu_before = kavri::bench::ended_children_cpu_ms();
    Json status = kavri::server::workspace::vcs_status(cwd);
    git_cpu_ms += kavri::bench::ended_children_cpu_ms() - cpu_before;
    files = status["workingTree"]["files"].size();
    benchmark::DoNotOptimize(status);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["git_cpu_ms"] = benchmark::Counter(git_cpu_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VcsStatus_20000Files)->Arg(0)->Arg(1)->ArgName("feature")->Unit(benchmark::kMillisecond);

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
