/*
 * Turns tab records into the JSON the interface is told, and the interface's rectangles into pixel
 * sizes and zooms for a web view. Nothing here keeps state between calls, and only
 * `record_navigation` changes a tab it is handed. Bounds pass through `read_bounds` first, then
 * `to_window_pixels`; the resulting rectangle, together with the same bounds, feeds both
 * `view_cutouts` and `fit_page`. The remaining functions normalise names, build colour scheme
 * scripts and classify load failures and addresses.
 */
#include "kavri/desktop/preview/preview_state.hpp"

#include <algorithm>
#include <cmath>

#include "kavri/support/url.hpp"

namespace kavri::desktop::preview {

using support::Json;

std::size_t step_zoom_index(std::size_t index, std::int32_t delta) {
  if (delta == 0) return kDefaultZoomIndex;
  if (delta > 0) return std::min(index + 1, kZoomLadder.size() - 1);
  // The index is unsigned, so 0 is handled apart to keep the subtraction from wrapping. An index
  // past the end is pulled in first: 20 becomes 13, then 12, the last step.
  return index == 0 ? 0 : std::min(index, kZoomLadder.size()) - 1;
}

double ladder_factor(std::size_t index) { return kZoomLadder[std::min(index, kZoomLadder.size() - 1)]; }

namespace {

std::string_view nav_kind_name(NavKind kind) {
  switch (kind) {
    case NavKind::idle: return "Idle";
    case NavKind::loading: return "Loading";
    case NavKind::success: return "Success";
    case NavKind::load_failed: return "LoadFailed";
  }
  return "Idle";
}

Json nav_status(const PreviewTab& tab) {
  // An idle tab reports its kind alone, even if a title or address is still stored.
  if (tab.nav_kind == NavKind::idle) return Json{{"kind", "Idle"}};
  Json status{{"kind", nav_kind_name(tab.nav_kind)}, {"title", tab.title}, {"url", tab.url}};
  if (tab.nav_kind == NavKind::load_failed) {
    status["code"] = tab.nav_code;
    status["description"] = tab.description;
  }
  return status;
}

}  // namespace

Json encode_tab_state(const PreviewTab& tab, std::string_view tab_id, std::string_view updated_at) {
  // Adding 1 to the index, not taking 1 from the size, keeps an empty history from wrapping: 0 + 1
  // < 0 is false, so both directions are off. With three entries at index 1 both are on.
  // `webContentsId` only tells whether the tab has a view.
  return Json{{"canGoBack", tab.history_index != 0},
              {"canGoForward", tab.history_index + 1 < tab.history.size()},
              {"colorScheme", tab.color_scheme},
              {"controller", tab.controller},
              {"navStatus", nav_status(tab)},
              {"pictureInPicture", false},
              {"tabId", tab_id},
              {"updatedAt", updated_at},
              {"webContentsId", tab.webview ? Json(1) : Json(nullptr)},
              {"zoomFactor", ladder_factor(tab.zoom_index)}};
}

Json closing_tab_state(std::string_view tab_id, std::string_view updated_at) {
  // A default tab supplies the values: idle, no history, no view, default zoom.
  return encode_tab_state(PreviewTab{}, tab_id, updated_at);
}

Json preview_state_event(Json state, std::string_view tab_id) {
  return Json{{"state", std::move(state)}, {"tabId", tab_id}};
}

void record_navigation(PreviewTab& tab, const std::string& url) {
  // This returns before the cut below, so reloading the current page keeps the forward entries.
  // The size check covers an empty history.
  if (tab.history_index < tab.history.size() && tab.history[tab.history_index] == url) return;
  if (tab.history.size() > tab.history_index + 1) tab.history.resize(tab.history_index + 1);
  tab.history.push_back(url);
  tab.history_index = tab.history.size() - 1;
}

std::string normalise_color_scheme(std::string_view scheme) {
  if (scheme == "dark" || scheme == "light") return std::string(scheme);
  return "system";
}

std::string normalise_controller(std::string_view controller) {
  if (controller == "agent" || controller == "human") return std::string(controller);
  return "none";
}

std::string color_scheme_script(std::string_view scheme) {
  // Normalising first means only three fixed words can enter the script, and `dump` adds the
  // quotes. The `&&` makes the script do nothing on a page that lacks the function.
  return "window.__kavriColorScheme && window.__kavriColorScheme(" + Json(normalise_color_scheme(scheme)).dump() + ")";
}

std::string color_scheme_start_script(std::string_view scheme) {
  return normalise_color_scheme(scheme) == "system" ? std::string() : color_scheme_script(scheme);
}

PreviewBounds read_bounds(const Json& value) {
  PreviewBounds bounds;
  if (!value.is_object()) return bounds;
  const auto number_of = [](const Json& object, std::string_view key) -> std::optional<double> {
    const Json* member = support::find_member(object, key);
    if (!member || !member->is_number()) return std::nullopt;
    return member->get<double>();
  };
  const auto number = [&](std::string_view key) { return number_of(value, key); };
  bounds.x = number("x").value_or(0);
  bounds.y = number("y").value_or(0);
  bounds.width = std::max(number("width").value_or(0), 1.0);
  bounds.height = std::max(number("height").value_or(0), 1.0);
  // Zero or a negative number leaves the scale unset, which `fit_page` reads as 1.
  if (auto scale = number("scale"); scale && *scale > 0) bounds.scale = *scale;
  if (const Json* cutouts = support::find_member(value, "cutouts"); cutouts && cutouts->is_array()) {
    for (const Json& cutout : *cutouts) {
      if (!cutout.is_object()) continue;
      const auto x = number_of(cutout, "x"), y = number_of(cutout, "y"), width = number_of(cutout, "width"),
                 height = number_of(cutout, "height");
      // Written as negated comparisons so that NaN is dropped too.
      if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0)) continue;
      bounds.cutouts.push_back({.x = *x, .y = *y, .width = *width, .height = *height});
    }
  }
  return bounds;
}

PixelRect to_window_pixels(const PreviewBounds& bounds, double main_zoom) {
  // A zoom that is zero, negative or not finite counts as 1.
  const double zoom = main_zoom > 0 && std::isfinite(main_zoom) ? main_zoom : 1.0;
  // Far outside any screen: clamped so the conversion to int stays defined.
  const auto pixels = [zoom](double css) {
    const double scaled = std::round(css * zoom);
    // NaN would pass through `clamp` unchanged, and converting it to int is undefined.
    if (!std::isfinite(scaled)) return 0;
    return static_cast<int>(std::clamp(scaled, -1e6, 1e6));
  };
  // Only the sizes are raised to 1, since a small zoom can round them away: width 1 at zoom 0.25
  // gives 0. Positions may be negative.
  return PixelRect{.x = pixels(bounds.x),
                   .y = pixels(bounds.y),
                   .width = std::max(pixels(bounds.width), 1),
                   .height = std::max(pixels(bounds.height), 1)};
}

std::vector<PixelRect> view_cutouts(const PreviewBounds& bounds, double main_zoom, const PixelRect& view) {
  std::vector<PixelRect> cut;
  for (const CssRect& cutout : bounds.cutouts) {
    // Both corners go through the same rounding as the view's own, so that a notice's edge and the view's meet.
    PreviewBounds corner;
    // Only the corner's position is used. At zoom 1, x 10.4 with width 10.4 runs from 10 to 21, so
    // 11 pixels; rounding the width alone would give 10.
    corner.x = cutout.x, corner.y = cutout.y;
    const PixelRect from = to_window_pixels(corner, main_zoom);
    corner.x += cutout.width, corner.y += cutout.height;
    const PixelRect to = to_window_pixels(corner, main_zoom);
    // Subtracting the view's origin moves to its own coordinates, then the edges are clipped. For
    // a view at x 100 and 200 wide, a cut-out from 90 to 150 becomes 0 to 50.
    const int left = std::max(from.x - view.x, 0);
    const int top = std::max(from.y - view.y, 0);
    const int right = std::min(to.x - view.x, view.width);
    const int bottom = std::min(to.y - view.y, view.height);
    if (right > left && bottom > top) cut.push_back({.x = left, .y = top, .width = right - left, .height = bottom - top});
  }
  return cut;
}

PageFit fit_page(const PreviewBounds& bounds, const PixelRect& rect) {
  const double scale = bounds.scale.value_or(1.0);
  const double css_width = bounds.width / scale;
  const double css_height = bounds.height / scale;
  PageFit fit{.width = rect.width, .height = rect.height, .zoom = scale};
  // A side that underflows to zero or overflows has no usable target, so the rectangle is kept
  // with the plain scale.
  if (!(css_width > 0) || !(css_height > 0) || !std::isfinite(css_width) || !std::isfinite(css_height)) return fit;
  const double width = std::max(1.0, std::round(css_width));
  const double height = std::max(1.0, std::round(css_height));
  if (rect.width == width && rect.height == height) return {.width = rect.width, .height = rect.height, .zoom = 1.0};
  // The zoom the interface means, which a fitting zoom stays closest to; the engine keeps zooms as floats.
  const double meant = static_cast<float>((rect.width / css_width + rect.height / css_height) / 2);
  // A quotient kept this far (in CSS pixels) from a whole number either way, against the engine's float rounding;
  // an exact quotient needs none.
  constexpr double kMargin = 0.01;
  const auto floors_to = [](double pixels, double zoom, double css) {
    const double quotient = pixels / zoom;
    return quotient == css || (quotient >= css + kMargin && quotient <= css + 1 - kMargin);
  };
  // The full rectangle is kept when that zoom suits both sides. In the example 519 / 0.40523 is
  // about 1280.7, which fits, but 324 / 0.40523 is about 799.5, which does not.
  if (floors_to(rect.width, meant, width) && floors_to(rect.height, meant, height))
    return {.width = rect.width, .height = rect.height, .zoom = meant};
  // Counts the pixels given up over both sides together, so the first fit found loses the fewest.
  // The inner loop splits them, with neither side losing more than `kMaxFitShrink`.
  for (int shrink = 0; shrink <= 2 * kMaxFitShrink; ++shrink) {
    for (int narrower = std::max(0, shrink - kMaxFitShrink); narrower <= std::min(shrink, kMaxFitShrink); ++narrower) {
      const int w = rect.width - narrower;
      const int h = rect.height - (shrink - narrower);
      if (w < 1 || h < 1) continue;
      // floor(w / zoom) == width and floor(h / zoom) == height, with the margin
      const double low = std::max(w / (width + 1 - kMargin), h / (height + 1 - kMargin));
      const double high = std::min(w / (width + kMargin), h / (height + kMargin));
      // Both sides fit where their zoom ranges overlap. The example succeeds at 518 x 324, with a
      // range of about 0.40450 to 0.40468; the meant zoom lies above it, so the upper end is
      // taken.
      if (low <= high) return {.width = w, .height = h, .zoom = std::clamp(meant, low, high)};
    }
  }
  // The half puts the quotient midway between two whole numbers, furthest from a rounding error:
  // 383 pixels for 3833 CSS pixels divide to 3833.5, which floors to 3833. The height may miss.
  fit.zoom = rect.width / (width + 0.5);
  return fit;
}

std::pair<std::string, std::int64_t> load_failure_status(const LoadFailure& failure) {
  using Kind = LoadFailure::Kind;
  switch (failure.kind) {
    case Kind::connection_refused: return {"ERR_CONNECTION_REFUSED", -102};
    case Kind::connection_reset: return {"ERR_CONNECTION_RESET", -101};
    case Kind::name_not_resolved: return {"ERR_NAME_NOT_RESOLVED", -105};
    case Kind::timed_out: return {"ERR_TIMED_OUT", -7};
    case Kind::cert_authority_invalid: return {"ERR_CERT_AUTHORITY_INVALID", -202};
    case Kind::cert_common_name_invalid: return {"ERR_CERT_COMMON_NAME_INVALID", -200};
    case Kind::cert_date_invalid: return {"ERR_CERT_DATE_INVALID", -201};
    case Kind::unsafe_port: return {"ERR_UNSAFE_PORT", -312};
    case Kind::download: return {"the address is a file to download, which the preview does not save", -3};
    case Kind::other: break;
  }
  // Only this general case passes the engine's own message on; the named kinds above ignore it.
  return {failure.message.empty() ? std::string("ERR_FAILED") : failure.message, -2};
}

bool is_blocked_port_url(std::string_view url) {
  // The ports browsers refuse to connect to (the Fetch standard's bad ports).
  static constexpr std::uint16_t kBlocked[] = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,
      69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,
      135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,
      540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,
      4045, 4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
  auto parsed = support::parse_url(url);
  // An address that does not parse, has another scheme or carries no port is not blocked; the
  // default ports 80 and 443 are not in the list either.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->port) return false;
  return std::ranges::find(kBlocked, *parsed->port) != std::end(kBlocked);
}

std::string serialised_url(std::string_view url) {
  // One spelling per address matters to `record_navigation`, which compares entries as exact text.
  if (auto parsed = support::parse_url(url)) return support::serialize_url(*parsed);
  return std::string(url);
}

}  // namespace kavri::desktop::preview
