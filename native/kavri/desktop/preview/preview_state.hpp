// The records of the preview tabs and the plain rules over them: the tab state the interface is told, the
// history kept from top-level navigations, the zoom ladder, the normalised names, the bounds a web view gets
// and the failure codes of a page that did not load.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/desktop/preview/preview_view_host.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::preview {

// The 13 zoom factors of a tab (and of the main window); index 5 is 100 %.
inline constexpr std::array<double, 13> kZoomLadder = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr std::size_t kDefaultZoomIndex = 5;
// The index after `delta`: 0 resets, otherwise one step in the sign's direction, held to the ladder.
std::size_t step_zoom_index(std::size_t index, std::int32_t delta);
double ladder_factor(std::size_t index);

enum class NavKind : std::uint8_t { idle, loading, success, load_failed };

struct PreviewTab {
  std::shared_ptr<PreviewWebView> webview = {};
  std::string label = {};
  std::string url = {};
  std::string title = {};
  std::string description = {};
  NavKind nav_kind = NavKind::idle;
  std::int64_t nav_code = 0;
  std::vector<std::string> history = {};
  std::size_t history_index = 0;
  std::size_t zoom_index = kDefaultZoomIndex;
  double scale = 1.0;
  // The zoom the view was given with its last bounds (`fit_page`); 0 before any.
  double page_zoom = 0;
  bool visible = false;
  // The view was made on its blank start page before the tab had an address, and that page's load has not ended:
  // its events are the view's own, not a page of the tab.
  bool on_start_page = false;
  std::string color_scheme = "system";
  std::string controller = "none";
};

// The `desktop:preview-state` record of a tab, members in byte order; `updated_at` is ISO-8601 UTC.
support::Json encode_tab_state(const PreviewTab& tab, std::string_view tab_id, std::string_view updated_at);
// The record sent once for a tab that was closed.
support::Json closing_tab_state(std::string_view tab_id, std::string_view updated_at);
// The event's payload {"state", "tabId"}.
support::Json preview_state_event(support::Json state, std::string_view tab_id);

// A top-level navigation to `url` (serialised) enters the history unless it is the current entry; entries
// after the current one are dropped.
void record_navigation(PreviewTab& tab, const std::string& url);

// "dark" and "light" stay, any other text is "system".
std::string normalise_color_scheme(std::string_view scheme);
// "agent" and "human" stay, any other text is "none".
std::string normalise_controller(std::string_view controller);
// The page script that forces a scheme on the page's colour-scheme queries and its root's CSS color-scheme
// (preview/color_scheme.js, part of every preview page's script); "system" removes the override.
std::string color_scheme_script(std::string_view scheme);
// The same for a view's start script: nothing for "system".
std::string color_scheme_start_script(std::string_view scheme);

// A rectangle of the main window in the interface's CSS pixels.
struct CssRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CssRect&) const = default;
};
// The rectangle the interface gives, in its CSS pixels.
struct PreviewBounds {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
  std::optional<double> scale;  // only a number above 0 counts
  // Where the interface's notices lie over the page (`cutouts`): the view leaves them to the interface below it.
  std::vector<CssRect> cutouts = {};
};
// Numbers only count as numbers; a missing width or height, or one below 1, is 1; a value that is not an
// object is a 1 x 1 rectangle at (0, 0). A cut-out that is not an object of four numbers with some area counts
// for nothing.
PreviewBounds read_bounds(const support::Json& value);

// Where the web view goes in window pixels: CSS pixels times the main page's zoom, rounded, at least 1 x 1.
PixelRect to_window_pixels(const PreviewBounds& bounds, double main_zoom);
// The cut-outs in the pixels of the view placed at `view` (its own top left at 0, 0), clipped to its size;
// those outside it are dropped.
std::vector<PixelRect> view_cutouts(const PreviewBounds& bounds, double main_zoom, const PixelRect& view);
// The size a view placed at `rect` gets and the zoom it draws its page at, so that the page's CSS viewport is the
// one the bounds mean (width and height over the scale, in whole CSS pixels). WebKit lays the page out at
// floor(pixels / zoom) CSS pixels each way; on a page scaled down, where a window pixel is two or more CSS
// pixels, one zoom for both sides of the rounded rectangle can miss by a CSS pixel, so the view is made up to
// `kMaxFitShrink` pixels narrower or shorter than the rectangle where that makes both sides exact (never larger:
// it would cover what lies beside it). Where nothing within that reach fits both (a page scaled down far), the
// width is exact. A rectangle whose pixels are the page's own CSS pixels keeps zoom 1.
struct PageFit {
  int width = 1;
  int height = 1;
  double zoom = 1.0;
  bool operator==(const PageFit&) const = default;
};
inline constexpr int kMaxFitShrink = 10;
PageFit fit_page(const PreviewBounds& bounds, const PixelRect& rect);

// The status of a failed load: the browser-style name and its negative code.
std::pair<std::string, std::int64_t> load_failure_status(const LoadFailure& failure);
// Whether the address names a port that the engine refuses to connect to.
bool is_blocked_port_url(std::string_view url);

// The address as the URL Standard serialises it; the text unchanged when it does not parse.
std::string serialised_url(std::string_view url);

}  // namespace kavri::desktop::preview
