// Placing a shown preview tab: `preview_set_bounds` calls per second through the command table, as the
// interface sends them while a panel is dragged or resized, against web views that only take the numbers
// (what remains is the command's own work: arguments, the record under its lock, the pixel rounding).
#include <benchmark/benchmark.h>

#include <memory>

#include "kavri/desktop/preview/preview_tabs.hpp"

namespace {

using namespace kavri::desktop;
using kavri::support::Json;
using kavri::support::Result;

struct StillView final : preview::PreviewWebView {
  preview::PixelRect rect;
  double zoom = 1;
  Result<void> navigate(const std::string&) override { return {}; }
  void reload() override {}
  void evaluate(const std::string&) override {}
  void set_start_script(const std::string&) override {}
  Result<void> set_position(int x, int y) override { return rect.x = x, rect.y = y, Result<void>{}; }
  Result<void> set_size(int w, int h) override { return rect.width = w, rect.height = h, Result<void>{}; }
  Result<void> show() override { return {}; }
  void hide() override {}
  void set_cutouts(const std::vector<preview::PixelRect>&) override {}
  void set_zoom(double factor) override { zoom = factor; }
  void open_inspector() override {}
  void close() override {}
};

struct StillHost final : preview::PreviewViewHost {
  bool has_main_window() override { return true; }
  double main_zoom() override { return 1.25; }
  Result<std::shared_ptr<preview::PreviewWebView>> create(const preview::WebViewSpec&, preview::PageEvents) override {
    return std::make_shared<StillView>();
  }
  void clear_browsing_data(std::function<void()> done) override { done(); }
};

void BM_PreviewSetBoundsOnAShownTab(benchmark::State& state) {
  StillHost host;
  // The tabs keep a plain pointer to the host, so the host is declared first and destroyed last.
  preview::PreviewTabs tabs({.views = &host, .emit = [](std::string_view, const Json&) {}});
  CommandTable table;
  tabs.register_in(table);
  const auto call = [&table](Json args) {
    Invocation invocation{.command = "preview_set_bounds", .args = std::move(args), .window_label = "main",
                          .webview_label = "main", .page_url = "kavri://app/index.html"};
    bool ok = false;
    // The callback writes to a local by reference and the flag is read straight afterwards, so the
    // reply has to come before invoke_handler returns; with no reply, the call counts as failed.
    table.invoke_handler(std::move(invocation), [&ok](CommandResult result) { ok = result.has_value(); });
    return ok;
  };
  tabs.create_tab("[\"env\",\"thread\",1,\"tab\"]");
  // A first placement outside the timing, so that no timed pass is the tab's first. The id has to
  // match the created one character for character.
  call({{"tabId", "[\"env\",\"thread\",1,\"tab\"]"}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}}});
  std::int64_t step = 0;
  for (auto _ : state) {
    ++step;
    // The width runs from 600 to 799 (step 1 gives 601, step 200 gives 600), so no two calls in a
    // row carry equal bounds.
    const bool ok = call({{"tabId", "[\"env\",\"thread\",1,\"tab\"]"},
                          {"bounds", {{"x", 320.5}, {"y", 48}, {"width", 600 + step % 200}, {"height", 420.25}, {"scale", 0.8}}}});
    if (!ok) state.SkipWithError("preview_set_bounds failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewSetBoundsOnAShownTab);

}  // namespace
