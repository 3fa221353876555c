// The plain rules of the preview tabs: failure codes, history cuts and the record's navigation status.
#include "kavri/desktop/preview/preview_state.hpp"

#include <gtest/gtest.h>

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

TEST(PreviewState, APageScaledDownKeepsItsCssViewportThroughTheRounding) {
  // An 800 x 600 page in a small floating player: 213.33 x 160 CSS pixels at a scale of 0.26667. Drawn at that scale
  // into the 213 x 160 pixels it gets, the page would be 798.7 pixels wide; at the zoom given it is 800.
  const PreviewBounds player{.x = 0, .y = 0, .width = 800 * 0.26667, .height = 600 * 0.26667, .scale = 0.26667};
  const PixelRect rect = to_window_pixels(player, 1.0);
  ASSERT_EQ(rect, (PixelRect{0, 0, 213, 160}));
  const double zoom = page_zoom(player, rect);
  EXPECT_GE(rect.width / zoom, 800);  // never under, so WebKit's rounding down keeps 800
  EXPECT_LT(rect.width / zoom, 800.01);
  EXPECT_GE(rect.height / zoom, 600);
  EXPECT_LT(rect.height / zoom, 601);
  // Whole pixels at scale 1 and a zoomed main page change nothing.
  EXPECT_EQ(page_zoom({.width = 300, .height = 200}, {0, 0, 300, 200}), 1.0);
  const PreviewBounds doubled{.width = 301, .height = 200, .scale = 2};
  EXPECT_NEAR(page_zoom(doubled, to_window_pixels(doubled, 1.5)), 3.0, 1e-5);
}

}  // namespace
}  // namespace kavri::desktop::preview
