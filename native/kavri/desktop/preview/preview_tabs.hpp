// The preview tab host: one record per in-app browser tab of the interface, the tab's child web view made
// the first time it is needed, the page events of that view, and the 15 preview tab commands. Each change
// the interface should know is reported with `desktop:preview-state`.
//
// Commands and page events run on the main thread; the locks guard the records against the automation
// work on the runtime's threads. A lock is held only for a lookup or an update: never while a web view is
// made, moved, zoomed, navigated or asked to run a script, and never while an event goes out. "tabs" is taken
// before "sequence"; no other path holds two of these locks.
//
// How the desktop commands use it:
//
//   preview::PreviewTabs tabs({.views = &gtk_preview_host, .emit = emit_to_pages, .page_script = ""});
//   tabs.register_in(table);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/preview/preview_state.hpp"
#include "kavri/desktop/preview/preview_view_host.hpp"

namespace kavri::desktop::preview {

inline constexpr std::string_view kPreviewStateEvent = "desktop:preview-state";
// {tabId, action}: a preview key pressed while the tab's page had the focus.
inline constexpr std::string_view kPreviewKeyEvent = "desktop:preview-key";

// Why a tab's page is gone under the calls waiting on it.
enum class PageGone : std::uint8_t {
  process_ended,  // its web process ended; the page loads again
  tab_closed,     // the tab was closed
};

// What a tab's main frame did: began loading a new address (or was redirected), or finished loading a document.
enum class PageLoad : std::uint8_t {
  started,
  finished,
};

struct PreviewSetup {
  PreviewViewHost* views = nullptr;  // none: no web view can be made ("main window is not available")
  std::function<void(std::string_view event, const support::Json& payload)> emit = {};
  std::string page_script = {};
  // ISO-8601 UTC of now; tests pin it.
  std::function<std::string()> now = {};
};

// The shared state of the preview tabs, once per process.
struct PreviewHost {
  std::mutex sequence_mutex;  // "sequence"
  std::uint64_t label_sequence = 0;
  std::mutex pointer_mutex;  // "pointer sequence"
  std::uint64_t pointer_sequence = 0;
  std::mutex tabs_mutex;  // "tabs"
  std::map<std::string, PreviewTab, std::less<>> tabs;
  std::mutex theme_mutex;  // "theme"
  support::Json theme;
};

class PreviewTabs {
 public:
  explicit PreviewTabs(PreviewSetup setup);
  PreviewTabs(const PreviewTabs&) = delete;
  PreviewTabs& operator=(const PreviewTabs&) = delete;

  void register_in(CommandTable& table);
  PreviewHost& host() { return host_; }

  // A copy of the tab's record (its web view shared), or nothing.
  std::optional<PreviewTab> tab(std::string_view tab_id);
  std::shared_ptr<PreviewWebView> tab_webview(std::string_view tab_id);
  std::optional<support::Json> get_preview_tab_state(std::string_view tab_id);
  support::Json annotation_theme();

  // The commands' bodies; failures are the rejection texts.
  void create_tab(const std::string& tab_id);
  void close_tab(std::string_view tab_id);
  support::Result<void> navigate(std::string_view tab_id, std::string_view url);
  support::Result<void> set_bounds(std::string_view tab_id, const support::Json& bounds);
  void go_back(std::string_view tab_id);
  void go_forward(std::string_view tab_id);
  void refresh(std::string_view tab_id);
  void hard_reload(std::string_view tab_id);
  void zoom(std::string_view tab_id, std::int32_t delta);
  void set_color_scheme(std::string_view tab_id, std::string_view scheme);
  void open_devtools(std::string_view tab_id);
  // `done` runs once the store is empty.
  void clear_browsing_data(std::function<void()> done);
  void set_controller(std::string_view tab_id, std::string_view controller);
  void set_annotation_theme(support::Json theme);

  // The tab's web view, made (hidden, at (0, 0), 1 x 1, loading `url`) when it has none yet.
  support::Result<std::shared_ptr<PreviewWebView>> ensure_tab_webview(std::string_view tab_id, std::string_view url);
  // Gives the tab's web view its zoom: the interface's scale times the main page's zoom.
  void apply_tab_zoom(std::string_view tab_id);

  // The page events of a tab's web view.
  void on_preview_navigation(std::string_view tab_id, const std::string& url);
  void on_preview_page_load(std::string_view tab_id, const std::string& url);
  void on_preview_load_failed(std::string_view tab_id, const LoadFailure& failure);
  // The navigation under way failed as refused, and the tab stays on the page its view kept: whoever waits on the
  // navigation hears of the failure, then the tab shows that page again.
  void on_preview_load_refused(std::string_view tab_id, const RefusedLoad& refused);
  void on_preview_title_changed(std::string_view tab_id, const std::string& title);
  void on_preview_key(std::string_view tab_id, const std::string& action);
  // The page's web process ended: whoever waits on the page hears of it, and the page loads again.
  void on_preview_page_gone(std::string_view tab_id);
  // Who waits on pages (the automation): told the tab id of a page that went away, and why. Set once, before use.
  void set_page_gone_listener(std::function<void(const std::string& tab_id, PageGone why)> listener) { page_gone_ = std::move(listener); }
  // Who waits on pages: told when a tab's page starts loading another address and when a document has loaded,
  // since a call sent into the page it leaves never hears back from it. Set once, before use.
  void set_page_load_listener(std::function<void(const std::string& tab_id, PageLoad what)> listener) { page_load_ = std::move(listener); }

 private:
  void emit_preview_state(std::string_view tab_id, support::Json state);
  // Runs `change` on the tab under "tabs" and emits its state afterwards; nothing for an unknown tab.
  void update_and_emit(std::string_view tab_id, const std::function<void(PreviewTab&)>& change);
  std::string now();
  // Whether a page event for `url` belongs to the start page of a view made before its tab had an address;
  // `load_ended` for the end of a load.
  bool start_page_event(std::string_view tab_id, const std::string& url, bool load_ended);

  PreviewSetup setup_;
  PreviewHost host_;
  std::function<void(const std::string&, PageGone)> page_gone_;
  std::function<void(const std::string&, PageLoad)> page_load_;
};

// The answer of `preview_get_config`.
support::Json preview_webview_config();

}  // namespace kavri::desktop::preview
