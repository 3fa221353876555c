// The method dispatcher's hot paths: finding a method by name over the whole table (every exact name, the
// prefixed names and misses), and storing the images of a turn start (8 images of 10 MiB as data URLs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/server/methods/method_table.hpp"
#include "kavri/server/methods/turn_start.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

using namespace kavri::server::methods;

void BM_RouteEveryMethodName(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& entry : exact_method_names()) names.emplace_back(entry.name);
  for (const char* other : {"integration.listThreads", "preview.open", "previewAutomation.click", "projects.list",
                            "server.getSettings", "orchestration.subscribeShell", "Server.probe"})
    names.emplace_back(other);
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& name : names) found += route_method(name) != MethodRoute::unknown;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
  state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(state.iterations() * names.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RouteEveryMethodName);

// `count` images of `bytes` each, as a turn start's params.
kavri::support::Json turn_start_with_images(std::size_t count, std::size_t bytes) {
  std::string payload(((bytes + 2) / 3) * 4, 'A');
  if (bytes % 3 == 1) payload.replace(payload.size() - 2, 2, "==");
  if (bytes % 3 == 2) payload.back() = '=';
  kavri::support::Json attachments = kavri::support::Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    kavri::support::Json image = kavri::support::Json::object();
    image["type"] = "image";
    image["name"] = "shot-" + std::to_string(i) + ".png";
    image["mimeType"] = "image/png";
    image["sizeBytes"] = bytes;
    image["dataUrl"] = "data:image/png;base64," + payload;
    attachments.push_back(std::move(image));
  }
  kavri::support::Json params = kavri::support::Json::object();
  params["type"] = "thread.turn.start";
  params["commandId"] = "c1";
  params["threadId"] = "t1";
  params["message"] = {{"messageId", "m1"}, {"role", "user"}, {"text", "look"}, {"attachments", std::move(attachments)}};
  return params;
}

void BM_PrepareTurnStartImages(benchmark::State& state) {
  constexpr std::size_t kImages = 8;
  const std::size_t bytes = kMaxAttachmentBytes;
  kavri::server::testing::TempDir dir;
  const kavri::support::Json params = turn_start_with_images(kImages, bytes);
  std::size_t data_url_bytes = 0;
  for (const auto& image : params["message"]["attachments"]) data_url_bytes += image["dataUrl"].get_ref<const std::string&>().size();
  for (auto _ : state) {
    state.PauseTiming();
    kavri::support::Json copy = params;
    state.ResumeTiming();
    auto prepared = prepare_turn_start(dir.path(), std::move(copy));
    if (!prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      return;
    }
    state.PauseTiming();
    remove_stored_attachments(prepared->written);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data_url_bytes));
  state.counters["decoded MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kImages * bytes) / 1e6,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareTurnStartImages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
