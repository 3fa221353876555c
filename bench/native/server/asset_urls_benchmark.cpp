// Signed asset URLs: serving a 5 MB image of a thread's workspace through its token (signature check, thread
// lookup under the engine lock, path resolution, whole-file read), and making a favicon URL for a project
// where the favicon search walks all 21 candidate paths (the icon is the last of them, or there is none and
// the markup files are looked for too).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

namespace asset_fs = std::filesystem;
namespace asset_server = kavri::server;
using AssetJson = kavri::support::Json;

constexpr std::int64_t kAssetNow = 1'750'000'000'000;

// A server state with project p1 on `repo` and thread t1 in it.
struct AssetBench {
  asset_server::testing::TempDir dir;
  asset_fs::path repo = dir.path() / "repo";
  std::shared_ptr<asset_server::AppState> state;
  AssetBench() {
    asset_fs::create_directories(repo);
    asset_fs::create_directories(dir.path() / "userdata");
    auto runtime = asset_server::open_server_runtime(dir.path() / "userdata");
    if (!runtime) std::abort();
    asset_server::ServerIdentity identity;
    identity.state_dir = dir.path() / "userdata";
    identity.server_token = "owner-token-for-the-benchmark";
    state = asset_server::build_server_state(std::move(*runtime), identity);
    auto project = asset_server::testing::project_create("c-p1", "p1");
    std::get<kavri::contracts::ProjectCreateCommand>(project).workspace_root = repo.string();
    const auto actor = kavri::contracts::OrchestrationActorKind::Client;
    dispatch_command(state->runtime, project, actor);
    dispatch_command(state->runtime, asset_server::testing::thread_create("c-t1", "t1", "p1"), actor);
  }
  void write(const asset_fs::path& relative, const std::string& bytes) const {
    asset_fs::create_directories((repo / relative).parent_path());
    std::ofstream(repo / relative, std::ios::binary) << bytes;
  }
};

void BM_ServeWorkspaceImage5MB(benchmark::State& state) {
  AssetBench bench;
  const std::string image(5 * 1024 * 1024, '\x42');
  bench.write("shots/big.png", image);
  const auto made = asset_server::methods::create_asset_url_at(
      *bench.state, AssetJson{{"_tag", "workspace-file"}, {"threadId", "t1"}, {"path", "shots/big.png"}}, kAssetNow);
  if (!made) return state.SkipWithError(made.error().message.c_str());
  const std::string token = made->at("relativeUrl").get<std::string>().substr(std::string("/api/assets/").size());
  for (auto _ : state) {
    auto served = asset_server::methods::serve_asset_token(*bench.state, token, kAssetNow);
    if (served.status != 200 || served.body.size() != image.size()) return state.SkipWithError("not served");
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_ServeWorkspaceImage5MB)->Unit(benchmark::kMillisecond);

// range(0): 1 when the last candidate holds the icon, 0 when the project has none.
void BM_FaviconUrlThroughAllCandidates(benchmark::State& state) {
  AssetBench bench;
  bench.write("README.md", "# project\n");
  if (state.range(0) == 1) bench.write(".idea/icon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  const AssetJson resource{{"_tag", "project-favicon"}, {"cwd", bench.repo.string()}};
  for (auto _ : state) {
    auto made = asset_server::methods::create_asset_url_at(*bench.state, resource, kAssetNow);
    if (!made) return state.SkipWithError(made.error().message.c_str());
    benchmark::DoNotOptimize(made);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaviconUrlThroughAllCandidates)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
