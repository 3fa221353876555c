// The desktop program's start-up path: building the application context, serving the entry page and the
// largest script module from the embedded interface files, and the admission check every page call passes.
#include <benchmark/benchmark.h>

#include "kavri/desktop/context/application_context.hpp"

namespace kavri::desktop {
namespace {

const UiAssetFile& largest_module() {
  static const UiAssetFile* largest = [] {
    const UiAssetFile* found = nullptr;
    for (const auto& f : embedded_ui_assets().files)
      if (f.script_module && (!found || f.size > found->size)) found = &f;
    return found;
  }();
  return *largest;
}

void BM_BuildApplicationContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = build_application_context(embedded_ui_assets());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_BuildApplicationContext)->Unit(benchmark::kMicrosecond);

// First get: the entry page decompressed (a fresh provider each time), then the kept copy.
void BM_GetEntryPageFirst(benchmark::State& state) {
  for (auto _ : state) {
    UiAssets assets(embedded_ui_assets());
    benchmark::DoNotOptimize(assets.get("/index.html"));
  }
}
BENCHMARK(BM_GetEntryPageFirst)->Unit(benchmark::kMicrosecond);

void BM_GetEntryPage(benchmark::State& state) {
  UiAssets assets(embedded_ui_assets());
  for (auto _ : state) benchmark::DoNotOptimize(assets.get("/index.html"));
}
BENCHMARK(BM_GetEntryPage);

void BM_DecompressLargestModule(benchmark::State& state) {
  const auto& file = largest_module();
  for (auto _ : state) benchmark::DoNotOptimize(decompress_ui_asset(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
  state.SetLabel(std::string(file.path) + " " + std::to_string(file.size) + " bytes");
}
BENCHMARK(BM_DecompressLargestModule)->Unit(benchmark::kMicrosecond);

void BM_GetLargestModule(benchmark::State& state) {
  UiAssets assets(embedded_ui_assets());
  const auto path = largest_module().path;
  for (auto _ : state) benchmark::DoNotOptimize(assets.get(path));
}
BENCHMARK(BM_GetLargestModule);

void BM_AdmitPageCall(benchmark::State& state) {
  auto context = build_application_context(embedded_ui_assets());
  Caller main{"main", "main", "kavri://app/index.html"};
  Caller preview{"main", "preview-7", "http://localhost:5173/"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(context->authority.admit(main, "plugin:event|listen"));
    benchmark::DoNotOptimize(context->authority.admit(preview, "preview_result"));
  }
}
BENCHMARK(BM_AdmitPageCall);

}  // namespace
}  // namespace kavri::desktop
