/*
 * Carries out the preview tab commands and turns what the web views report into tab records and
 * state events. Control comes in from two sides: commands through the handlers bound in
 * `register_in`, and page events through the callbacks that `ensure_tab_webview` gives to a new
 * view. Both find the record by tab id under `tabs_mutex`, change it or copy out what they need,
 * and go on to views, listeners and events after unlocking. `create_tab` has to come first, since
 * a view is made only for a tab that has a record; `navigate` and `set_bounds` make that view on
 * demand. An id can be closed and used again, so the label, not the id, ties a view's events to
 * its record.
 */
#include "kavri/desktop/preview/preview_tabs.hpp"

#include <algorithm>
#include <utility>

#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/support/url.hpp"

namespace kavri::desktop::preview {

using support::Json;

namespace {
// The failure texts here reach the caller of a command word for word as its rejection, through
// `answer` in `register_in`.
constexpr std::string_view kUnknownTab = "unknown preview tab";
constexpr std::string_view kNoMainWindow = "main window is not available";
// What a view shows when it is made for a tab that has no address yet.
constexpr std::string_view kStartPage = "about:blank";
constexpr std::string_view kNotAWebPage = "the preview opens only http and https addresses";

// A tab shows web pages: a file of this machine, a script address or another scheme would let whoever names the
// address (an agent among them) read local files or run script outside the page's own origin.
support::Result<support::ParsedUrl> parse_page_url(std::string_view url) {
  auto parsed = support::parse_url_checked(url);
  if (!parsed) return support::fail(parsed.error());
  // `about:blank` is the one address let through without a web scheme, compared in serialised
  // form; `set_bounds` needs it to make a view for a tab that has no address. Others of the same
  // scheme, such as `about:config`, are refused.
  if (parsed->scheme != "http" && parsed->scheme != "https" && support::serialize_url(*parsed) != kStartPage)
    return support::fail(std::string(kNotAWebPage));
  return std::move(*parsed);
}
}  // namespace

// `views` in the setup is a plain pointer that is used but never deleted here, so the view host
// must outlive this object.
PreviewTabs::PreviewTabs(PreviewSetup setup) : setup_(std::move(setup)) {}

std::string PreviewTabs::now() { return setup_.now ? setup_.now() : detail::iso_now(); }

// Must be called with `tabs_mutex` free: a receiver that asks for the tab's state in answer to the
// event would otherwise lock a non-recursive mutex twice.
void PreviewTabs::emit_preview_state(std::string_view tab_id, Json state) {
  if (setup_.emit) setup_.emit(kPreviewStateEvent, preview_state_event(std::move(state), tab_id));
}

// `change` runs while `tabs_mutex` is held, so it may touch only the record it is given; calling a
// method that looks up a tab from inside it would deadlock.
void PreviewTabs::update_and_emit(std::string_view tab_id, const std::function<void(PreviewTab&)>& change) {
  std::optional<Json> state;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    // The map compares with `std::less<>`, so a `string_view` finds its entry without a temporary
    // string.
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) return;
    change(it->second);
    // Encoded before the lock is released, so that the event shows the record exactly as this
    // change left it.
    state = encode_tab_state(it->second, tab_id, now());
  }
  emit_preview_state(tab_id, std::move(*state));
}

std::optional<PreviewTab> PreviewTabs::tab(std::string_view tab_id) {
  std::lock_guard tabs(host_.tabs_mutex);
  auto it = host_.tabs.find(tab_id);
  if (it == host_.tabs.end()) return std::nullopt;
  return it->second;
}

// Null means either an unknown tab or a tab without a view; a caller that must tell them apart
// looks the record up itself. The shared pointer keeps the view alive even if `close_tab` drops
// the record in the meantime.
std::shared_ptr<PreviewWebView> PreviewTabs::tab_webview(std::string_view tab_id) {
  std::lock_guard tabs(host_.tabs_mutex);
  auto it = host_.tabs.find(tab_id);
  return it == host_.tabs.end() ? nullptr : it->second.webview;
}

std::optional<Json> PreviewTabs::get_preview_tab_state(std::string_view tab_id) {
  std::lock_guard tabs(host_.tabs_mutex);
  auto it = host_.tabs.find(tab_id);
  if (it == host_.tabs.end()) return std::nullopt;
  return encode_tab_state(it->second, tab_id, now());
}

Json PreviewTabs::annotation_theme() {
  std::lock_guard theme(host_.theme_mutex);
  return host_.theme;
}

// Creating a tab that exists leaves its record alone and only reports its state again, so
// repeating the command loses neither page nor history.
void PreviewTabs::create_tab(const std::string& tab_id) {
  Json state;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) {
      std::uint64_t number = 0;
      {
        std::lock_guard sequence(host_.sequence_mutex);
        // The counter only goes up, so a label is not used twice: tab "t1" gets "preview-1", and
        // after closing and creating "t1" again it gets "preview-2". The check on late page events
        // relies on this.
        number = ++host_.label_sequence;
      }
      it = host_.tabs.emplace(tab_id, PreviewTab{.label = "preview-" + std::to_string(number)}).first;
    }
    state = encode_tab_state(it->second, tab_id, now());
  }
  emit_preview_state(tab_id, std::move(state));
}

void PreviewTabs::close_tab(std::string_view tab_id) {
  std::optional<PreviewTab> removed;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) return;
    // The record leaves the map before the view is closed, so an event the view sends while
    // closing finds no tab. `removed` holds the view until the method ends.
    removed = std::move(it->second);
    host_.tabs.erase(it);
  }
  if (removed->webview) removed->webview->close();
  // Calls waiting on the closed tab's page would otherwise wait out their whole time for an answer that never comes.
  if (page_gone_) page_gone_(std::string(tab_id), PageGone::tab_closed);
  // The record is gone by now, so the closing state is built from the id alone.
  emit_preview_state(tab_id, closing_tab_state(tab_id, now()));
}

support::Result<std::shared_ptr<PreviewWebView>> PreviewTabs::ensure_tab_webview(std::string_view tab_id,
                                                                                  std::string_view url) {
  // With a view in place `url` is neither checked nor loaded; `navigate` sends the address to such
  // a view itself.
  if (auto existing = tab_webview(tab_id)) return existing;
  if (!setup_.views || !setup_.views->has_main_window()) return support::fail(std::string(kNoMainWindow));
  std::string label;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) return support::fail(std::string(kUnknownTab));
    // Copied out because the lock is not held while the view is made, and the entry may be gone by
    // then.
    label = it->second.label;
  }
  auto parsed = parse_page_url(url);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // A late event of a closed tab's view must not reach a new tab of the same id: the label tells them apart.
  const auto still = [this, id = std::string(tab_id), label](auto handler) {
    return [this, id, label, handler](const auto& value) {
      {
        // Held for the check alone: the handlers lock `tabs_mutex` themselves, so calling one from
        // inside this block would deadlock.
        std::lock_guard tabs(host_.tabs_mutex);
        auto it = host_.tabs.find(id);
        if (it == host_.tabs.end() || it->second.label != label) return;
      }
      (this->*handler)(id, value);
    };
  };
  // Built before `label` is moved into the view's spec below; the callbacks must have taken their
  // copies by then, or they would compare against a moved-from string. `gone` carries no value, so
  // it repeats the label check instead of using `still`.
  PageEvents events{
      .navigation = still(&PreviewTabs::on_preview_navigation),
      .finished = still(&PreviewTabs::on_preview_page_load),
      .failed = still(&PreviewTabs::on_preview_load_failed),
      .refused = still(&PreviewTabs::on_preview_load_refused),
      .title = still(&PreviewTabs::on_preview_title_changed),
      .key = still(&PreviewTabs::on_preview_key),
      .gone =
          [this, id = std::string(tab_id), label] {
            {
              std::lock_guard tabs(host_.tabs_mutex);
              auto it = host_.tabs.find(id);
              if (it == host_.tabs.end() || it->second.label != label) return;
            }
            on_preview_page_gone(id);
          },
  };
  std::string scheme;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    // Read just before the view is made, so a scheme chosen while the tab had no view already
    // applies to its first document.
    if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end()) scheme = it->second.color_scheme;
  }
  auto view = setup_.views->create(WebViewSpec{.label = std::move(label),
                                               .url = support::serialize_url(*parsed),
                                               .page_script = setup_.page_script,
                                               .start_script = color_scheme_start_script(scheme)},
                                   std::move(events));
  // The record still has no view after a failure, so the next `navigate` or `set_bounds` tries
  // again.
  if (!view) return std::unexpected(std::move(view.error()));
  (*view)->hide();
  {
    std::lock_guard tabs(host_.tabs_mutex);
    // Looked up afresh, since the lock was released while the view was made and an iterator from
    // before could be stale.
    if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end()) it->second.webview = *view;
  }
  return std::move(*view);
}

void PreviewTabs::apply_tab_zoom(std::string_view tab_id) {
  std::shared_ptr<PreviewWebView> view;
  double scale = 1.0;
  double fitted = 0;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) return;
    view = it->second.webview;
    scale = it->second.scale;
    fitted = it->second.page_zoom;
  }
  // The interface's scale already holds the tab's ladder factor: applying the ladder again would zoom twice.
  if (view) view->set_zoom(fitted > 0 ? fitted : scale * (setup_.views ? setup_.views->main_zoom() : 1.0));
}

support::Result<void> PreviewTabs::navigate(std::string_view tab_id, std::string_view url) {
  // Checked before anything else, so a bad address changes no record, makes no view and sends no
  // event.
  auto parsed = parse_page_url(url);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Has to be asked before `ensure_tab_webview`, after which there is a view in either case and
  // the two can no longer be told apart.
  const bool had_view = tab_webview(tab_id) != nullptr;
  auto view = ensure_tab_webview(tab_id, url);
  if (!view) return std::unexpected(std::move(view.error()));
  Json state;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it != host_.tabs.end()) {
      PreviewTab& tab = it->second;
      tab.url = std::string(url);
      tab.title.clear();
      tab.description.clear();
      tab.nav_kind = NavKind::loading;
      tab.nav_code = 0;
      state = encode_tab_state(tab, tab_id, now());
    }
  }
  // A view made just now is already loading this address.
  if (had_view) {
    if (auto sent = (*view)->navigate(support::serialize_url(*parsed)); !sent) return sent;
  }
  // Sent only once the view has accepted the address. `state` is still null if the tab was closed
  // before the update, and then there is nothing to report.
  if (!state.is_null()) emit_preview_state(tab_id, std::move(state));
  return {};
}

support::Result<void> PreviewTabs::set_bounds(std::string_view tab_id, const Json& value) {
  // Null bounds hide the view. That succeeds for an unknown tab or one without a view too, while
  // real bounds for an unknown tab are rejected.
  if (value.is_null()) {
    std::shared_ptr<PreviewWebView> view;
    {
      std::lock_guard tabs(host_.tabs_mutex);
      if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end()) {
        it->second.visible = false;
        view = it->second.webview;
      }
    }
    if (view) view->hide();
    return {};
  }
  const PreviewBounds bounds = read_bounds(value);
  std::string start;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) return support::fail(std::string(kUnknownTab));
    start = it->second.url.empty() ? std::string(kStartPage) : it->second.url;
  }
  // Sampled before the view is made, because only a view made by this call can still have its
  // blank start page ahead of it.
  const bool had_view = tab_webview(tab_id) != nullptr;
  auto view = ensure_tab_webview(tab_id, start);
  if (!view) return std::unexpected(std::move(view.error()));
  if (!had_view && start == kStartPage) {
    std::lock_guard tabs(host_.tabs_mutex);
    // The flag is set only while the record has no address. A tab whose address is `about:blank`
    // because someone asked for it keeps that as a page of its own.
    if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end() && it->second.url.empty()) it->second.on_start_page = true;
  }
  // The interface measures in its page's CSS pixels; a zoomed main page makes each of them bigger.
  const double main_zoom = setup_.views ? setup_.views->main_zoom() : 1.0;
  // With the main page at 1.5, x 10, y 21, width 301 and height 200 become 15, 32, 452 and 300
  // window pixels (31.5 and 451.5 round up). At scale 2 the fitted zoom is then close to 3.0.
  const PixelRect rect = to_window_pixels(bounds, main_zoom);
  const PageFit fit = fit_page(bounds, rect);
  {
    std::lock_guard tabs(host_.tabs_mutex);
    if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end()) {
      // Stored before `apply_tab_zoom` is called below, which reads both values back from the
      // record.
      it->second.scale = bounds.scale.value_or(1.0);
      it->second.page_zoom = fit.zoom;
      it->second.visible = true;
    }
  }
  // Place, size, cut-outs and zoom come before `show()`, so the view does not appear with its old
  // geometry. A refused move or resize returns its error before that, leaving a hidden view
  // hidden.
  if (auto moved = (*view)->set_position(rect.x, rect.y); !moved) return moved;
  if (auto sized = (*view)->set_size(fit.width, fit.height); !sized) return sized;
  (*view)->set_cutouts(view_cutouts(bounds, main_zoom, {.x = rect.x, .y = rect.y, .width = fit.width, .height = fit.height}));
  apply_tab_zoom(tab_id);
  return (*view)->show();
}

void PreviewTabs::go_back(std::string_view tab_id) {
  std::shared_ptr<PreviewWebView> view;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end() || !it->second.webview) return;
    view = it->second.webview;
    // Moved ahead of the page's own navigation event, so that the event finds the older entry
    // current and the later ones stay reachable: with A, B, C at index 2, going back makes B
    // current and keeps C for going forward. At index 0 the index stays, but the page is still
    // asked. No state goes out here; it follows with the page's event.
    if (it->second.history_index > 0) --it->second.history_index;
  }
  view->evaluate("history.back()");
}

void PreviewTabs::go_forward(std::string_view tab_id) {
  std::shared_ptr<PreviewWebView> view;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end() || !it->second.webview) return;
    view = it->second.webview;
    // Written as index + 1 < size because the size is unsigned: size - 1 on an empty history would
    // wrap to a huge number and let the index run past the end.
    if (it->second.history_index + 1 < it->second.history.size()) ++it->second.history_index;
  }
  view->evaluate("history.forward()");
}

void PreviewTabs::refresh(std::string_view tab_id) {
  if (auto view = tab_webview(tab_id)) view->reload();
}

void PreviewTabs::hard_reload(std::string_view tab_id) {
  if (auto view = tab_webview(tab_id)) view->evaluate("location.reload()");
}

void PreviewTabs::zoom(std::string_view tab_id, std::int32_t delta) {
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    if (it == host_.tabs.end()) return;
    // Only the record's ladder position changes, which the interface reads as the zoom factor. The
    // view gets the same zoom as before until new bounds bring another scale.
    it->second.zoom_index = step_zoom_index(it->second.zoom_index, delta);
  }
  apply_tab_zoom(tab_id);
  // The empty change is there to send the updated state.
  update_and_emit(tab_id, [](PreviewTab&) {});
}

void PreviewTabs::set_color_scheme(std::string_view tab_id, std::string_view requested) {
  // The match is exact: "dark" is kept, while "Dark" is not known and becomes "system".
  const std::string scheme = normalise_color_scheme(requested);
  std::shared_ptr<PreviewWebView> view;
  bool known = false;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end()) {
      it->second.color_scheme = scheme;
      view = it->second.webview;
      known = true;
    }
  }
  // The page shown now, and every document after it from its start on.
  if (view) {
    // The start script serves documents loaded later and the evaluated one the document already
    // open; leaving either out would show the old scheme in the other.
    view->set_start_script(color_scheme_start_script(scheme));
    view->evaluate(color_scheme_script(scheme));
  }
  if (known) update_and_emit(tab_id, [](PreviewTab&) {});
}

void PreviewTabs::open_devtools(std::string_view tab_id) {
  if (auto view = tab_webview(tab_id)) view->open_inspector();
}

void PreviewTabs::clear_browsing_data(std::function<void()> done) {
  // The views share one store, which the host clears as a whole: also when no tab has a view yet, so that
  // what earlier views left behind goes too.
  if (setup_.views) setup_.views->clear_browsing_data(std::move(done));
  else done();
}

void PreviewTabs::set_controller(std::string_view tab_id, std::string_view controller) {
  const std::string normalised = normalise_controller(controller);
  // Capturing by reference works because `update_and_emit` runs the change before it returns. A
  // word that is not known exactly, such as "Agent", is stored as "none".
  update_and_emit(tab_id, [&normalised](PreviewTab& tab) { tab.controller = normalised; });
}

void PreviewTabs::set_annotation_theme(Json theme) {
  std::lock_guard lock(host_.theme_mutex);
  host_.theme = std::move(theme);
}

// True means the caller should drop the event. For a view made without an address, the blank
// page's navigation returns true and keeps the flag, and its end returns true and clears it. An
// `about:blank` asked for after that returns false and counts as a page of the tab. Locks
// `tabs_mutex`, so the caller must not hold it.
bool PreviewTabs::start_page_event(std::string_view tab_id, const std::string& url, bool load_ended) {
  std::lock_guard tabs(host_.tabs_mutex);
  auto it = host_.tabs.find(tab_id);
  if (it == host_.tabs.end() || !it->second.on_start_page) return false;
  // Another address: the start page was left (or never began), and this event is the tab's.
  if (url != kStartPage) {
    it->second.on_start_page = false;
    return false;
  }
  if (load_ended) it->second.on_start_page = false;
  return true;
}

void PreviewTabs::on_preview_navigation(std::string_view tab_id, const std::string& url) {
  const std::string text = serialised_url(url);
  // The blank page a view is made on before the tab has an address is no page of the tab: it stays empty (and
  // offers the local servers), and the first page opened has nothing to go back to. Its events can come after
  // that first navigation was asked for.
  if (start_page_event(tab_id, text, false)) return;
  update_and_emit(tab_id, [&text](PreviewTab& tab) {
    tab.url = text;
    tab.title.clear();
    tab.description.clear();
    tab.nav_kind = NavKind::loading;
    tab.nav_code = 0;
    // History grows from page events alone and not from `navigate`, so links followed inside the
    // page are recorded in the same way as addresses typed in.
    record_navigation(tab, text);
  });
  // Told after the record is updated and without a lock, so the listener can look the tab up and
  // sees the new address. Start page events returned earlier and are not announced.
  if (page_load_) page_load_(std::string(tab_id), PageLoad::started);
}

void PreviewTabs::on_preview_page_load(std::string_view tab_id, const std::string& url) {
  bool failed = false;
  std::string loading;
  {
    std::lock_guard tabs(host_.tabs_mutex);
    if (auto it = host_.tabs.find(tab_id); it != host_.tabs.end()) {
      failed = it->second.nav_kind == NavKind::load_failed;
      // Kept from before the update below, as the address being loaded is what shows whether a
      // blank ending was really a refused port. It stays empty when no load is under way.
      if (it->second.nav_kind == NavKind::loading) loading = it->second.url;
    }
  }
  // (A new document takes the forced colour scheme from the view's start script, before its own scripts run.)
  // The end of a failed load is no success: the failure stays until the next navigation.
  if (failed) return;
  const std::string text = serialised_url(url);
  if (start_page_event(tab_id, text, true)) return;
  // The engine ends a load of a port it refuses on a blank page and reports no failure.
  if (text == kStartPage && is_blocked_port_url(loading)) {
    on_preview_load_failed(tab_id, LoadFailure{LoadFailure::Kind::unsafe_port, ""});
    return;
  }
  update_and_emit(tab_id, [&text](PreviewTab& tab) {
    // The title is left alone, since its event can come before the end of the load.
    tab.nav_kind = NavKind::success;
    tab.url = text;
  });
  if (page_load_) page_load_(std::string(tab_id), PageLoad::finished);
}

void PreviewTabs::on_preview_load_failed(std::string_view tab_id, const LoadFailure& failure) {
  auto [description, code] = load_failure_status(failure);
  // The address is kept, so the failed state names the page that could not be loaded.
  update_and_emit(tab_id, [&](PreviewTab& tab) {
    tab.nav_kind = NavKind::load_failed;
    tab.description = description;
    tab.nav_code = code;
  });
}

void PreviewTabs::on_preview_load_refused(std::string_view tab_id, const RefusedLoad& refused) {
  {
    std::lock_guard tabs(host_.tabs_mutex);
    auto it = host_.tabs.find(tab_id);
    // With no navigation under way, as when a link on the page turns out to be a download, the tab
    // stays untouched and sends no event.
    if (it == host_.tabs.end() || it->second.nav_kind != NavKind::loading) return;
  }
  // Sends an event of its own, so the failure is seen as a separate state before the update below
  // replaces it with success.
  on_preview_load_failed(tab_id, refused.failure);
  const std::string shown = serialised_url(refused.url);
  update_and_emit(tab_id, [&](PreviewTab& tab) {
    // The refused address was no page of the tab: back goes where it went before.
    const bool last = tab.history_index + 1 == tab.history.size();
    // Has to run before `tab.url` is overwritten, as it still holds the refused address. The last
    // entry goes only if it is that address and the one before it is the page kept: "/" and
    // "/file.bin" at index 1 become "/" at index 0, with nothing to go back to.
    if (last && tab.history_index > 0 && tab.history[tab.history_index] == tab.url && tab.history[tab.history_index - 1] == shown) {
      tab.history.pop_back();
      --tab.history_index;
    }
    tab.url = shown;
    tab.title = refused.title;
    tab.description.clear();
    tab.nav_code = 0;
    tab.nav_kind = NavKind::success;
  });
}

void PreviewTabs::on_preview_title_changed(std::string_view tab_id, const std::string& title) {
  update_and_emit(tab_id, [&title](PreviewTab& tab) { tab.title = title; });
}

void PreviewTabs::on_preview_page_gone(std::string_view tab_id) {
  // Told before the reload, so that calls waiting on the old page are dealt with before events of
  // the new one arrive.
  if (page_gone_) page_gone_(std::string(tab_id), PageGone::process_ended);
  // A new web process takes the page up again from its address.
  if (auto view = tab_webview(tab_id)) view->reload();
}

void PreviewTabs::on_preview_key(std::string_view tab_id, const std::string& action) {
  // Only the five names leave the desktop, whatever a view reports.
  static constexpr std::string_view kActions[] = {"refresh", "focus-url", "zoom-in", "zoom-out", "reset-zoom"};
  if (std::ranges::find(kActions, action) == std::end(kActions)) return;
  if (setup_.emit) setup_.emit(kPreviewKeyEvent, Json{{"tabId", std::string(tab_id)}, {"action", action}});
}

// Ctrl is required, and Alt or Super rules a chord out. A chord that gives nothing stays with the
// page, as Ctrl+Shift+R does.
std::optional<std::string_view> preview_key_action(const KeyChord& chord) {
  if (!chord.ctrl || chord.alt || chord.super) return std::nullopt;
  switch (chord.key) {
    case U'r': return chord.shift ? std::nullopt : std::optional<std::string_view>("refresh");
    case U'l': return chord.shift ? std::nullopt : std::optional<std::string_view>("focus-url");
    // Shift is accepted for zooming in because many keyboard layouts need it to type a plus sign.
    case U'=':
    case U'+': return "zoom-in";
    case U'-': return chord.shift ? std::nullopt : std::optional<std::string_view>("zoom-out");
    case U'0': return chord.shift ? std::nullopt : std::optional<std::string_view>("reset-zoom");
    default: return std::nullopt;
  }
}

Json preview_webview_config() {
  return Json{{"partition", "persist:kavricode-preview"}, {"preloadUrl", nullptr}, {"webPreferences", ""}};
}

// The handlers keep `this`, so the table must not call them after this object is gone.
void PreviewTabs::register_in(CommandTable& table) {
  using detail::add_sync;
  // The return type is spelled out to keep this a reference; a deduced one would copy the string.
  // Use the result only while the call lasts.
  const auto tab_id = [](const CommandCall& call) -> const std::string& {
    return call.arg("tabId").get_ref<const std::string&>();
  };
  const auto answer = [](support::Result<void> done) -> CommandResult {
    if (!done) return reject(done.error().to_string());
    return Json(nullptr);
  };
  add_sync(table, "preview_create_tab", [this, tab_id](const CommandCall& call) -> CommandResult {
    create_tab(tab_id(call));
    return Json(nullptr);
  });
  add_sync(table, "preview_close_tab", [this, tab_id](const CommandCall& call) -> CommandResult {
    close_tab(tab_id(call));
    return Json(nullptr);
  });
  add_sync(table, "preview_navigate", [this, tab_id, answer](const CommandCall& call) -> CommandResult {
    return answer(navigate(tab_id(call), call.arg("url").get_ref<const std::string&>()));
  });
  add_sync(table, "preview_set_bounds", [this, tab_id, answer](const CommandCall& call) -> CommandResult {
    return answer(set_bounds(tab_id(call), call.arg("bounds")));
  });
  // Covers methods that take just the tab id and cannot fail. The handler copies `tab_id` and
  // `action`, because it outlives this function and its local variables.
  const auto simple = [&](std::string_view name, void (PreviewTabs::*action)(std::string_view)) {
    add_sync(table, name, [this, tab_id, action](const CommandCall& call) -> CommandResult {
      (this->*action)(tab_id(call));
      return Json(nullptr);
    });
  };
  simple("preview_go_back", &PreviewTabs::go_back);
  simple("preview_go_forward", &PreviewTabs::go_forward);
  simple("preview_refresh", &PreviewTabs::refresh);
  simple("preview_hard_reload", &PreviewTabs::hard_reload);
  simple("preview_open_devtools", &PreviewTabs::open_devtools);
  add_sync(table, "preview_zoom", [this, tab_id](const CommandCall& call) -> CommandResult {
    const std::int64_t delta = call.arg("delta").get<std::int64_t>();
    // Only the sign counts: 5 is one step up and -100 one step down, while 0 returns the factor to
    // 1.0. Reducing the 64-bit value to its sign first also keeps a large delta from being cut off
    // in the 32-bit parameter.
    zoom(tab_id(call), delta > 0 ? 1 : delta < 0 ? -1 : 0);
    return Json(nullptr);
  });
  add_sync(table, "preview_set_color_scheme", [this, tab_id](const CommandCall& call) -> CommandResult {
    set_color_scheme(tab_id(call), call.arg("colorScheme").get_ref<const std::string&>());
    return Json(nullptr);
  });
  // Answered once the store is empty, so that a page loaded afterwards finds nothing of it.
  detail::add_async(table, "preview_clear_browsing_data", [this](CommandCall, Responder respond) {
    // The responder moves into the callback, since the answer may be due only after this handler
    // has returned.
    clear_browsing_data([respond = std::move(respond)] { respond(Json(nullptr)); });
  });
  add_sync(table, "preview_get_config", [](const CommandCall&) -> CommandResult { return preview_webview_config(); });
  add_sync(table, "preview_set_controller", [this, tab_id](const CommandCall& call) -> CommandResult {
    set_controller(tab_id(call), call.arg("controller").get_ref<const std::string&>());
    return Json(nullptr);
  });
  add_sync(table, "preview_set_annotation_theme", [this](const CommandCall& call) -> CommandResult {
    set_annotation_theme(call.arg("theme"));
    return Json(nullptr);
  });
}

}  // namespace kavri::desktop::preview
