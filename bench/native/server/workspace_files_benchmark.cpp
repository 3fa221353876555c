// The workspace file methods on large trees: the entry list and an entry search over 20,000 files (a
// repository, where git lists them, and a plain folder, where the walk does), a find-in-files of a token in
// every file and of one that a single file holds, and the review diff preview of a work tree with 1,000
// untracked files (one git run each).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_shell.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/content_search.hpp"
#include "kavri/server/workspace/diff_preview.hpp"
#include "kavri/server/workspace/workspace_entries.hpp"

namespace {

namespace fs = std::filesystem;
namespace ws = kavri::server::workspace;

using kavri::bench::sh;

constexpr const char* kCommit = "git -c user.name=bench -c user.email=bench@example.com commit -q -m files";

// 20,000 files in 200 folders of 100 (two levels), with a few lines of text each.
void write_tree(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("pkg" + std::to_string(i / 1000)) / ("mod" + std::to_string((i / 100) % 10));
    if (i % 100 == 0) fs::create_directories(folder);
    std::ofstream file(folder / ("file_" + std::to_string(i) + (i % 7 == 0 ? "_main.rs" : ".txt")));
    file << "fn value() -> u32 { " << i << " }\nlet token = compute(value);\n";
  }
}

struct Trees {
  kavri::server::testing::TempDir dir;
  fs::path repo = dir.path() / "repo";
  fs::path plain = dir.path() / "plain";
  fs::path untracked = dir.path() / "untracked";
  bool ok = false;
  Trees() {
    write_tree(repo, 20000);
    write_tree(plain, 20000);
    fs::create_directories(untracked);
    for (int i = 0; i < 1000; ++i)
      std::ofstream(untracked / ("new_" + std::to_string(i) + ".txt")) << "line one\nline " << i << "\n";
    ok = sh(repo, std::string("git init -q -b main && git add -A && ") + kCommit) &&
         sh(untracked, "git init -q -b main && echo one > tracked.txt && git add tracked.txt && " + std::string(kCommit));
  }
};

Trees& trees() {
  static auto built = std::make_unique<Trees>();
  return *built;
}

void BM_ListEntries_20000Files(benchmark::State& state, bool repository) {
  Trees& t = trees();
  if (!t.ok) return state.SkipWithError("could not build the trees");
  const std::string root = (repository ? t.repo : t.plain).string();
  std::size_t entries = 0;
  for (auto _ : state) {
    auto listed = ws::list_workspace_entries(root);
    entries = listed->entries.size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK_CAPTURE(BM_ListEntries_20000Files, repository, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListEntries_20000Files, plain_folder, false)->Unit(benchmark::kMillisecond);

void BM_SearchEntries_20000Files(benchmark::State& state) {
  Trees& t = trees();
  if (!t.ok) return state.SkipWithError("could not build the trees");
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = ws::search_workspace_entries(t.repo.string(), "Main", 50, std::nullopt);
    found = result->entries.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchEntries_20000Files)->Unit(benchmark::kMillisecond);

void BM_SearchContents_FrequentToken(benchmark::State& state) {
  Trees& t = trees();
  if (!t.ok) return state.SkipWithError("could not build the trees");
  std::size_t matches = 0;
  for (auto _ : state) {
    auto result = ws::search_workspace_contents(ws::ContentSearch{t.repo.string(), "token", 500, false, true, false});
    matches = (*result)["matches"].size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_SearchContents_FrequentToken)->Unit(benchmark::kMillisecond);

// One match in 20,000 files: git reads every file to the end, so nothing is saved by stopping early and
// the figure is the search's own cost (the filter lookup, the limits, the streamed reading) over git's.
void BM_SearchContents_RareToken(benchmark::State& state) {
  Trees& t = trees();
  if (!t.ok) return state.SkipWithError("could not build the trees");
  std::size_t matches = 0;
  for (auto _ : state) {
    auto result = ws::search_workspace_contents(ws::ContentSearch{t.repo.string(), "{ 19999 }", 500, false, false, false});
    matches = (*result)["matches"].size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(BM_SearchContents_RareToken)->Unit(benchmark::kMillisecond);

void BM_DiffPreview_1000UntrackedFiles(benchmark::State& state) {
  Trees& t = trees();
  if (!t.ok) return state.SkipWithError("could not build the trees");
  std::size_t bytes = 0;
  double git_cpu_ms = 0;
  for (auto _ : state) {
    const double cpu_before = kavri::bench::ended_children_cpu_ms();
    auto preview = ws::diff_preview(ws::DiffPreviewRequest{t.untracked.string(), "bench", std::nullopt, false});
    git_cpu_ms += kavri::bench::ended_children_cpu_ms() - cpu_before;
    bytes = (*preview)["sources"][0]["diff"].get<std::string>().size();
    benchmark::DoNotOptimize(preview);
  }
  state.counters["diff_bytes"] = static_cast<double>(bytes);
  state.counters["git_cpu_ms"] = benchmark::Counter(git_cpu_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DiffPreview_1000UntrackedFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
