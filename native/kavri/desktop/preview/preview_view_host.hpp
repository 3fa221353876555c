// What the preview tabs need of the windowing system: child web views laid over the main window, and the
// one browsing-data store they share. The WebKitGTK host lives in desktop_shell/; tests use a fake.
// Everything here is called on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/error.hpp"

namespace kavri::desktop::preview {

// Why a page's main frame failed to load, in the engine-neutral terms the interface reports.
struct LoadFailure {
  enum class Kind : std::uint8_t {
    connection_refused,
    connection_reset,
    name_not_resolved,
    timed_out,
    cert_authority_invalid,
    cert_common_name_invalid,
    cert_date_invalid,
    unsafe_port,
    download,  // the address answered with a file to save, which a tab does not do
    other,
  };
  Kind kind = Kind::other;
  std::string message;  // the engine's own text, used for `other`
};

// A load the view refused, and the page it kept.
struct RefusedLoad {
  LoadFailure failure;
  std::string url;
  std::string title;
};

// A rectangle in the window's unscaled pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  bool operator==(const PixelRect&) const = default;
};

// A child web view of the main window. Positions and sizes are the window's unscaled pixels.
class PreviewWebView {
 public:
  virtual ~PreviewWebView() = default;
  virtual support::Result<void> navigate(const std::string& url) = 0;
  virtual void reload() = 0;
  // Runs the script in the page without waiting for its value.
  virtual void evaluate(const std::string& script) = 0;
  // The script every top-level document from now on runs at its start, after the view's page script, in place
  // of the one set before (WebViewSpec::start_script at first); empty: none.
  virtual void set_start_script(const std::string& script) = 0;
  // The same, then `done` with the engine's error text when the script could not run (nothing when it ran).
  virtual void evaluate_reporting(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    evaluate(script);
    done(std::nullopt);
  }
  virtual support::Result<void> set_position(int x, int y) = 0;
  virtual support::Result<void> set_size(int width, int height) = 0;
  virtual support::Result<void> show() = 0;
  virtual void hide() = 0;
  // Rectangles of the view, in its own pixels (its top left at 0, 0), where it draws nothing and takes no
  // input, so that what lies under it shows there; empty: the whole view. Each call replaces the last.
  virtual void set_cutouts(const std::vector<PixelRect>& cutouts) = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void open_inspector() = 0;
  virtual void close() = 0;
};

// What a view reports about its main frame. The host calls these on the main thread.
struct PageEvents {
  std::function<void(const std::string& url)> navigation;  // a top-level navigation started (also history moves, redirects)
  std::function<void(const std::string& url)> finished;     // the page finished loading (also after a failure)
  std::function<void(const LoadFailure&)> failed;           // not for cancelled loads
  // The load ended without a new page (its answer was a file to save, which was refused): the view kept the page it
  // showed, at `url` with `title`; comes in place of `finished`.
  std::function<void(const RefusedLoad&)> refused;
  std::function<void(const std::string& title)> title;
  // One of the panel's own keys was pressed in the page (a `preview_key_action` name); the page never saw it.
  std::function<void(const std::string& action)> key;
  // The page's web process ended (it crashed, ran out of memory or was killed): the page is gone.
  std::function<void()> gone;
};

// The key chords a focused page gives up to the panel around it. `key` is the character the key types
// (keypad keys included), lower-cased; the page keeps every other key.
struct KeyChord {
  char32_t key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// "refresh" (Ctrl+R), "focus-url" (Ctrl+L), "zoom-in" (Ctrl+= or Ctrl++), "zoom-out" (Ctrl+-), "reset-zoom"
// (Ctrl+0), or nothing. Shift is allowed only where a layout needs it to type the character.
std::optional<std::string_view> preview_key_action(const KeyChord& chord);

struct WebViewSpec {
  std::string label;        // "preview-N"
  std::string url;          // the start page, already parsed and serialised
  std::string page_script;  // runs in every top-level document before the page's scripts; empty: none
  std::string start_script = {};  // runs after it, until the view is given another (`set_start_script`)
};

class PreviewViewHost {
 public:
  virtual ~PreviewViewHost() = default;
  virtual bool has_main_window() = 0;
  // The main web view's own zoom level: the interface's CSS pixels are this many window pixels.
  virtual double main_zoom() = 0;
  // A new hidden view at (0, 0), 1 x 1, loading `spec.url`.
  virtual support::Result<std::shared_ptr<PreviewWebView>> create(const WebViewSpec& spec, PageEvents events) = 0;
  // Empties the store every preview view shares (cookies, storage, caches), whether or not views exist;
  // `done` runs once the store is empty.
  virtual void clear_browsing_data(std::function<void()> done) = 0;
};

}  // namespace kavri::desktop::preview
