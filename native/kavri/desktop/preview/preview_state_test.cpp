// The plain rules of the preview tabs: failure codes, history cuts and the record's navigation status.
#include "kavri/desktop/preview/preview_state.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kavri::desktop::preview {
namespace {

TEST(PreviewState, FailedLoadsGetBrowserNamesAndCodes) {
  using Kind = LoadFailure::Kind;
  const std::tuple<LoadFailure, std::string, std::int64_t> cases[] = {
      {{Kind::connection_refused, "x"}, "ERR_CONNECTION_REFUSED", -102},
      {{Kind::connection_reset, "x"}, "ERR_CONNECTION_RESET", -101},
      {{Kind::name_not_resolved, "x"}, "ERR_NAME_NOT_RESOLVED", -105},
      {{Kind::timed_out, "x"}, "ERR_TIMED_OUT", -7},
      {{Kind::cert_authority_invalid, "x"}, "ERR_CERT_AUTHORITY_INVALID", -202},
      {{Kind::cert_common_name_invalid, "x"}, "ERR_CERT_COMMON_NAME_INVALID", -200},
      {{Kind::cert_date_invalid, "x"}, "ERR_CERT_DATE_INVALID", -201},
      {{Kind::unsafe_port, ""}, "ERR_UNSAFE_PORT", -312},
      {{Kind::other, "Unacceptable TLS certificate"}, "Unacceptable TLS certificate", -2},
      {{Kind::other, ""}, "ERR_FAILED", -2},
  };
  for (const auto& [failure, name, code] : cases) {
    EXPECT_EQ(load_failure_status(failure), std::make_pair(name, code));
  }
}

TEST(PreviewState, HistoryDropsTheEntriesAfterTheCurrentOne) {
  PreviewTab tab;
  for (const char* url : {"a", "b", "c"}) record_navigation(tab, url);
  EXPECT_EQ(tab.history_index, 2u);
  tab.history_index = 0;
  record_navigation(tab, "a");  // the current entry: a reload or a move already counted
  EXPECT_EQ(tab.history.size(), 3u);
  record_navigation(tab, "d");
  EXPECT_EQ(tab.history, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(tab.history_index, 1u);
}

TEST(PreviewState, BoundsReadOnlyNumbersAndWindowPixelsRound) {
  const std::pair<support::Json, PixelRect> cases[] = {
      {support::Json::parse(R"({"x":1.5,"y":2.49,"width":10.5,"height":0.2})"), {2, 2, 11, 1}},
      {support::Json::parse(R"({"x":-20,"y":null,"width":true,"height":"9"})"), {-20, 0, 1, 1}},
      {support::Json::parse(R"([100,100])"), {0, 0, 1, 1}},
      {support::Json::parse(R"({"x":1e300,"width":1e300,"height":3})"), {1000000, 0, 1000000, 3}},
  };
  for (const auto& [value, rect] : cases) EXPECT_EQ(to_window_pixels(read_bounds(value), 1.0), rect) << value.dump();
  EXPECT_EQ(to_window_pixels(read_bounds(support::Json::parse(R"({"x":3,"width":3,"height":1})")), 1.25),
            (PixelRect{4, 0, 4, 1}));
  EXPECT_FALSE(read_bounds(support::Json::parse(R"({"scale":0})")).scale);
  EXPECT_EQ(read_bounds(support::Json::parse(R"({"scale":0.5})")).scale, 0.5);
}

// The CSS viewport WebKit lays a page out at: floor(pixels / zoom) each way, the zoom kept as a float.
std::pair<int, int> css_viewport(const PageFit& fit) {
  const double zoom = static_cast<float>(fit.zoom);
  return {static_cast<int>(std::floor(fit.width / zoom)), static_cast<int>(std::floor(fit.height / zoom))};
}

TEST(PreviewState, AFittedPageHasExactlyTheCssViewportMeant) {
  struct Case {
    const char* what;
    double width, height, scale, main_zoom;  // the bounds the interface gives, and the main page's zoom
    std::pair<int, int> css;                 // the viewport meant
  };
  const Case cases[] = {
      // A freeform 1280 x 800 page in the right panel: one zoom for 519 x 324 pixels made it 1281 wide.
      {"panel", 519, 324.375, 0.40546875, 1.0, {1280, 800}},
      {"panel 1366", 519, 291.79502196193266, 0.37994143484626647, 1.0, {1366, 768}},
      // The floating player: 0.2 as the float the engine keeps is a hair over, which made the page 1279 wide.
      {"player", 256, 160, 0.2, 1.0, {1280, 800}},
      {"small player", 800 * 0.26667, 600 * 0.26667, 0.26667, 1.0, {800, 600}},
      {"phone in the panel", 375, 667, 1.0, 1.0, {375, 667}},
      {"zoomed main page", 301, 200, 2.0, 1.5, {151, 100}},
      {"larger than the window", 1920 * 1.25, 1080 * 1.25, 1.25, 1.0, {1920, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PreviewBounds bounds{.x = 0, .y = 0, .width = c.width, .height = c.height, .scale = c.scale};
    const PixelRect rect = to_window_pixels(bounds, c.main_zoom);
    const PageFit fit = fit_page(bounds, rect);
    EXPECT_EQ(css_viewport(fit), c.css);
    // never larger than its place, and at most a few pixels smaller
    EXPECT_LE(fit.width, rect.width);
    EXPECT_LE(fit.height, rect.height);
    EXPECT_GE(fit.width, rect.width - kMaxFitShrink);
    EXPECT_GE(fit.height, rect.height - kMaxFitShrink);
  }
  // A rectangle of the page's own pixels stays as it is, unzoomed; a whole zoom with exact quotients stays whole.
  EXPECT_EQ(fit_page({.width = 539.2, .height = 700}, {0, 0, 539, 700}), (PageFit{539, 700, 1.0}));
  EXPECT_EQ(fit_page({.width = 50, .height = 40, .scale = 2}, {0, 0, 50, 40}), (PageFit{50, 40, 2.0}));
  // A page scaled down so far that no few pixels make both sides exact keeps its width exact.
  const PreviewBounds far{.width = 3833 * 0.1, .height = 2111 * 0.1, .scale = 0.1};
  const PageFit fitted = fit_page(far, to_window_pixels(far, 1.0));
  EXPECT_EQ(css_viewport(fitted).first, 3833);
}

}  // namespace
}  // namespace kavri::desktop::preview
