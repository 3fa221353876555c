// The preview tabs over a recording fake of the web views: records and their state events, history from
// page events, bounds, zoom, colour scheme, failures and the commands that need no view.
#include "kavri/desktop/preview/preview_tabs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kavri/desktop/preview/preview_fakes_test.hpp"

namespace kavri::desktop::preview {
namespace {

using namespace testing;

constexpr const char* kFreshState =
    R"({"canGoBack":false,"canGoForward":false,"colorScheme":"system","controller":"none","navStatus":{"kind":"Idle"},)"
    R"("pictureInPicture":false,"tabId":"t1","updatedAt":"2026-01-02T03:04:05.678Z","webContentsId":null,"zoomFactor":1.0})";

TEST(PreviewTabs, CreatingTwiceKeepsOneRecordAndReportsBothTimes) {
  PreviewHarness h;
  EXPECT_EQ(h.value("preview_create_tab", {{"tabId", "t1"}}), nullptr);
  EXPECT_EQ(h.value("preview_create_tab", {{"tabId", "t1"}}), nullptr);
  EXPECT_EQ(h.tabs->host().tabs.size(), 1u);
  EXPECT_EQ(h.tabs->tab("t1")->label, "preview-1");
  ASSERT_EQ(h.events.size(), 2u);
  for (const auto& [name, payload] : h.events) {
    EXPECT_EQ(name, "desktop:preview-state");
    EXPECT_EQ(payload["tabId"], "t1");
    EXPECT_EQ(payload["state"].dump(), kFreshState);
  }

  // Closing an unknown id answers null and says nothing.
  EXPECT_EQ(h.value("preview_close_tab", {{"tabId", "nope"}}), nullptr);
  EXPECT_EQ(h.events.size(), 2u);

  // A tab with a view: the view is closed and the closing state goes out once; labels are never reused.
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t1"}, {"url", "http://a.test/"}}), nullptr);
  EXPECT_EQ(h.last_state()["webContentsId"], 1);
  h.events.clear();
  EXPECT_EQ(h.value("preview_close_tab", {{"tabId", "t1"}}), nullptr);
  EXPECT_TRUE(h.view().closed);
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.last_state().dump(), kFreshState);
  EXPECT_EQ(h.value("preview_close_tab", {{"tabId", "t1"}}), nullptr);
  EXPECT_EQ(h.events.size(), 1u);
  h.value("preview_create_tab", {{"tabId", "t1"}});
  EXPECT_EQ(h.tabs->tab("t1")->label, "preview-2");
  // Page events of the closed tab's view change nothing.
  h.view().events.title("late");
  EXPECT_EQ(h.tabs->tab("t1")->title, "");
}

TEST(PreviewTabs, HistoryFollowsThePageEvents) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://127.1:4100"}}), nullptr);
  ASSERT_EQ(h.host.views.size(), 1u);
  FakeView& view = h.view();
  // The view was made on the address: no second navigation, the record keeps the caller's text.
  EXPECT_EQ(view.spec.url, "http://127.0.0.1:4100/");
  EXPECT_EQ(view.spec.label, "preview-1");
  EXPECT_TRUE(view.calls.empty());
  EXPECT_FALSE(view.shown);
  EXPECT_EQ(h.last_state()["navStatus"].dump(), R"({"kind":"Loading","title":"","url":"http://127.1:4100"})");

  const auto visit = [&](const std::string& url, const std::string& title) {
    view.events.navigation(url);
    EXPECT_EQ(h.last_state()["navStatus"]["kind"], "Loading");
    view.events.title(title);
    view.events.finished(url);
    EXPECT_EQ(h.last_state()["navStatus"].dump(),
              Json({{"kind", "Success"}, {"title", title}, {"url", serialised_url(url)}}).dump());
  };
  visit("http://127.1:4100", "A");
  EXPECT_EQ(h.tabs->tab("t")->url, "http://127.0.0.1:4100/");
  visit("http://127.0.0.1:4100/b", "B");
  visit("http://127.0.0.1:4100/c", "C");
  EXPECT_EQ(h.tabs->tab("t")->history_index, 2u);
  EXPECT_EQ(h.last_state()["canGoBack"], true);
  EXPECT_EQ(h.last_state()["canGoForward"], false);

  h.value("preview_go_back", {{"tabId", "t"}});
  visit("http://127.0.0.1:4100/b", "B");
  h.value("preview_go_back", {{"tabId", "t"}});
  visit("http://127.0.0.1:4100/", "A");
  EXPECT_EQ(h.last_state()["canGoBack"], false);
  EXPECT_EQ(h.last_state()["canGoForward"], true);
  visit("http://127.0.0.1:4100/d", "D");
  const PreviewTab tab = *h.tabs->tab("t");
  EXPECT_EQ(tab.history, (std::vector<std::string>{"http://127.0.0.1:4100/", "http://127.0.0.1:4100/d"}));
  EXPECT_EQ(tab.history_index, 1u);
  EXPECT_EQ(h.last_state()["canGoBack"], true);
  EXPECT_EQ(h.last_state()["canGoForward"], false);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"eval history.back()", "eval history.back()"}));

  // A reload of the current entry adds nothing; going back at the start still asks the page.
  visit("http://127.0.0.1:4100/d", "D");
  EXPECT_EQ(h.tabs->tab("t")->history.size(), 2u);
  h.value("preview_go_back", {{"tabId", "t"}});
  h.value("preview_go_back", {{"tabId", "t"}});
  EXPECT_EQ(h.tabs->tab("t")->history_index, 0u);
  EXPECT_EQ(view.calls.back(), "eval history.back()");
  h.value("preview_go_forward", {{"tabId", "t"}});
  h.value("preview_go_forward", {{"tabId", "t"}});
  EXPECT_EQ(h.tabs->tab("t")->history_index, 1u);
  EXPECT_EQ(view.calls.back(), "eval history.forward()");

  // A navigation of a tab with a view goes to the view as serialised.
  h.value("preview_navigate", {{"tabId", "t"}, {"url", "HTTP://Example.TEST"}});
  EXPECT_EQ(view.calls.back(), "navigate http://example.test/");
  EXPECT_EQ(h.tabs->tab("t")->url, "HTTP://Example.TEST");
}

TEST(PreviewTabs, TheBlankPageOfAViewPlacedBeforeItsTabHasAnAddressIsNoPageOfTheTab) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  ASSERT_EQ(h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"width", 300}, {"height", 200}}}}), nullptr);
  FakeView& view = h.view();
  h.events.clear();
  // The view loads its blank start page: the tab stays empty and says nothing.
  view.events.navigation("about:blank");
  view.events.finished("about:blank");
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.tabs->tab("t")->nav_kind, NavKind::idle);
  EXPECT_TRUE(h.tabs->tab("t")->history.empty());

  // The first page opened has nothing to go back to.
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://127.0.0.1:4100/"}}), nullptr);
  view.events.navigation("http://127.0.0.1:4100/");
  view.events.finished("http://127.0.0.1:4100/");
  EXPECT_EQ(h.last_state()["navStatus"]["kind"], "Success");
  EXPECT_EQ(h.last_state()["canGoBack"], false);

  // A blank page asked for is a page of the tab like any other.
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t"}, {"url", "about:blank"}}), nullptr);
  view.events.navigation("about:blank");
  view.events.finished("about:blank");
  EXPECT_EQ(h.last_state()["navStatus"].dump(), R"({"kind":"Success","title":"","url":"about:blank"})");
  EXPECT_EQ(h.last_state()["canGoBack"], true);
}

TEST(PreviewTabs, TheStartPageLoadingAfterTheFirstNavigationWasAskedForIsNoPageOfTheTab) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  ASSERT_EQ(h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"width", 300}, {"height", 200}}}}), nullptr);
  FakeView& view = h.view();
  // Opened at once: the start page's events arrive only after the navigation was sent.
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://127.0.0.1:4100/"}}), nullptr);
  h.events.clear();
  view.events.navigation("about:blank");
  view.events.finished("about:blank");
  EXPECT_TRUE(h.events.empty());
  view.events.navigation("http://127.0.0.1:4100/");
  view.events.finished("http://127.0.0.1:4100/");
  for (const auto& [name, payload] : h.events) EXPECT_NE(payload["state"]["navStatus"]["url"], "about:blank");
  EXPECT_EQ(h.last_state()["navStatus"].dump(), R"({"kind":"Success","title":"","url":"http://127.0.0.1:4100/"})");
  EXPECT_EQ(h.last_state()["canGoBack"], false);
  EXPECT_EQ(h.tabs->tab("t")->history, (std::vector<std::string>{"http://127.0.0.1:4100/"}));
}

TEST(PreviewTabs, AddressesThatDoNotParseLeaveTheRecordAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://h:70000/", "invalid port number"},
      {"http://999.1.1.1/", "invalid IPv4 address"},
      {"http://a b/", "invalid domain character"},
  };
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.events.clear();
  for (const auto& [url, message] : cases) {
    EXPECT_EQ(h.rejection("preview_navigate", {{"tabId", "t"}, {"url", url}}), message) << url;
  }
  EXPECT_TRUE(h.events.empty());
  EXPECT_TRUE(h.host.views.empty());
  EXPECT_EQ(h.tabs->tab("t")->nav_kind, NavKind::idle);
  EXPECT_EQ(h.rejection("preview_navigate", {{"tabId", "x"}, {"url", "http://a/"}}), "unknown preview tab");
}

TEST(PreviewTabs, AddressesOtherThanWebPagesAreRefused) {
  // Whoever names the address, an agent among them, gets no file of this machine and no script address.
  const char* const cases[] = {"file:///etc/passwd",       "FILE:///etc/passwd", "javascript:alert(1)", "data:text/html,<p>x</p>",
                               "kavri://app/index.html",   "view-source:http://a.test/", "ftp://a.test/", "about:config"};
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.events.clear();
  for (const char* url : cases)
    EXPECT_EQ(h.rejection("preview_navigate", {{"tabId", "t"}, {"url", url}}), "the preview opens only http and https addresses") << url;
  EXPECT_TRUE(h.events.empty());
  EXPECT_TRUE(h.host.views.empty());
  EXPECT_EQ(h.tabs->tab("t")->nav_kind, NavKind::idle);
  EXPECT_EQ(h.tabs->tab("t")->url, "");

  // Nor once the tab has a page: the view is not asked to go there.
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t"}, {"url", "https://a.test/"}}), nullptr);
  FakeView& view = h.view();
  const auto calls = view.calls.size();
  EXPECT_EQ(h.rejection("preview_navigate", {{"tabId", "t"}, {"url", "file:///etc/passwd"}}), "the preview opens only http and https addresses");
  EXPECT_EQ(view.calls.size(), calls);
  EXPECT_EQ(h.tabs->tab("t")->url, "https://a.test/");
}

TEST(PreviewTabs, BoundsPlaceShowAndHideTheView) {
  struct Case {
    Json bounds;
    PixelRect rect;
    double zoom;  // of the view, the main page at 100 %
  };
  const Case cases[] = {
      {{{"x", 100}, {"y", 80}, {"width", 300}, {"height", 200}}, {100, 80, 300, 200}, 1.0},
      {{{"x", 10.4}, {"y", 10.6}, {"width", 0}, {"height", -3}, {"scale", 0}}, {10, 11, 1, 1}, 1.0},
      {Json(5), {0, 0, 1, 1}, 1.0},
      {{{"x", "7"}, {"width", 50}, {"height", 40}, {"scale", 2}}, {0, 0, 50, 40}, 2.0},
      {{{"width", 50}, {"height", 40}, {"scale", -1}}, {0, 0, 50, 40}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounds.dump());
    PreviewHarness h;
    h.value("preview_create_tab", {{"tabId", "t"}});
    h.events.clear();
    ASSERT_EQ(h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", c.bounds}}), nullptr);
    FakeView& view = h.view();
    EXPECT_EQ(view.spec.url, "about:blank");  // never navigated
    EXPECT_EQ(view.rect, c.rect);
    EXPECT_NEAR(view.zoom, c.zoom, 1e-5);
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(h.tabs->tab("t")->visible);
    EXPECT_TRUE(h.events.empty());  // bounds are not state
    EXPECT_EQ(h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", nullptr}}), nullptr);
    EXPECT_FALSE(view.shown);
    EXPECT_FALSE(h.tabs->tab("t")->visible);
  }

  PreviewHarness h;
  EXPECT_EQ(h.value("preview_set_bounds", {{"tabId", "none"}, {"bounds", nullptr}}), nullptr);
  EXPECT_EQ(h.rejection("preview_set_bounds", {{"tabId", "none"}, {"bounds", {{"width", 5}}}}), "unknown preview tab");
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.host.main_window = false;
  EXPECT_EQ(h.rejection("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"width", 5}}}}), "main window is not available");
  EXPECT_EQ(h.rejection("preview_navigate", {{"tabId", "t"}, {"url", "http://a/"}}), "main window is not available");
  EXPECT_FALSE(h.tabs->tab("t")->webview);
  h.host.main_window = true;
  h.host.refuse_create = "the web view could not be made";
  EXPECT_EQ(h.rejection("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"width", 5}}}}), "the web view could not be made");
  h.host.refuse_create.reset();

  // A zoomed main page: its CSS pixels are bigger window pixels, and the page inside is zoomed alike, to the zoom
  // that fits its CSS viewport to the whole pixels of its place.
  h.host.zoom = 1.5;
  h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"x", 10}, {"y", 21}, {"width", 301}, {"height", 200}, {"scale", 2}}}});
  EXPECT_EQ(h.view().rect, (PixelRect{15, 32, 452, 300}));
  EXPECT_NEAR(h.view().zoom, 3.0, 0.01);
  EXPECT_EQ(std::floor(452 / h.view().zoom), 151);
  EXPECT_EQ(std::floor(300 / h.view().zoom), 100);

  // A page scaled down: the view gets the size and zoom that make its CSS viewport the one meant, 1280 x 800.
  h.host.zoom = 1.0;
  h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"x", 571}, {"y", 281}, {"width", 519}, {"height", 324.375}, {"scale", 0.40546875}}}});
  const FakeView& scaled = h.view();
  EXPECT_EQ(std::floor(scaled.rect.width / scaled.zoom), 1280);
  EXPECT_EQ(std::floor(scaled.rect.height / scaled.zoom), 800);
  EXPECT_EQ(scaled.rect.x, 571);
  EXPECT_LE(scaled.rect.width, 519);

  // A view that refuses to move: the host's text, and it is not shown.
  h.view().refuse = "cannot move";
  h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", nullptr}});
  EXPECT_EQ(h.rejection("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"width", 5}}}}), "cannot move");
  EXPECT_FALSE(h.view().shown);
  // And to navigate: the record says Loading, no event.
  h.events.clear();
  EXPECT_EQ(h.rejection("preview_navigate", {{"tabId", "t"}, {"url", "http://b/"}}), "cannot move");
  EXPECT_EQ(h.tabs->tab("t")->nav_kind, NavKind::loading);
  EXPECT_TRUE(h.events.empty());
}

TEST(PreviewTabs, NoticesOverThePageAreCutOutOfTheViewInItsOwnPixels) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.host.zoom = 1.5;
  const auto place = [&](Json cutouts) {
    Json bounds = {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300}};
    if (!cutouts.is_null()) bounds["cutouts"] = std::move(cutouts);
    ASSERT_EQ(h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", bounds}}), nullptr);
  };
  // A notice over the top right, reaching past the page's edge: the window's pixels of the part over the view, from
  // the view's own top left (150, 75).
  place(Json::array({{{"x", 300}, {"y", 40}, {"width", 250}, {"height", 60}}}));
  EXPECT_EQ(h.view().rect, (PixelRect{150, 75, 600, 450}));
  EXPECT_EQ(h.view().cutouts, (std::vector<PixelRect>{{300, 0, 300, 75}}));
  EXPECT_TRUE(h.view().shown);
  // Entries that are no box, or lie beside the view, count for nothing; the next bounds replace the cut-outs.
  place(Json::array({Json(5), {{"x", 0}, {"y", 0}, {"width", 10}}, {{"x", 120}, {"y", 60}, {"width", 0}, {"height", 9}},
                     {{"x", 0}, {"y", 0}, {"width", 90}, {"height", 900}}, {{"x", 120}, {"y", 60}, {"width", 10}, {"height", 20}}}));
  EXPECT_EQ(h.view().cutouts, (std::vector<PixelRect>{{30, 15, 15, 30}}));
  place(nullptr);
  EXPECT_TRUE(h.view().cutouts.empty());
}

TEST(PreviewTabs, ZoomStepsTheLadderWhileTheViewFollowsTheInterfaceScale) {
  struct Case {
    std::size_t from;
    std::int64_t delta;
    double factor;
  };
  const Case cases[] = {{5, 5, 1.1}, {0, -1, 0.5}, {12, 1, 3.0}, {9, 0, 1.0}, {3, -100, 0.75}};
  for (const auto& c : cases) {
    PreviewHarness h;
    h.value("preview_create_tab", {{"tabId", "t"}});
    h.tabs->host().tabs.at("t").zoom_index = c.from;
    EXPECT_EQ(h.value("preview_zoom", {{"tabId", "t"}, {"delta", c.delta}}), nullptr);
    EXPECT_EQ(h.last_state()["zoomFactor"], c.factor) << c.from << " " << c.delta;
  }

  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.value("preview_zoom", {{"tabId", "t"}, {"delta", 1}});  // no view yet: only the state changes
  EXPECT_EQ(h.last_state()["zoomFactor"], 1.1);
  h.value("preview_set_bounds", {{"tabId", "t"}, {"bounds", {{"width", 400}, {"height", 300}, {"scale", 2}}}});
  for (int delta : {1, 1, -1, 0}) {
    h.value("preview_zoom", {{"tabId", "t"}, {"delta", delta}});
    EXPECT_NEAR(h.view().zoom, 2.0, 1e-5);  // the interface's scale holds the ladder factor already
  }
  const std::size_t before = h.events.size();
  EXPECT_EQ(h.value("preview_zoom", {{"tabId", "gone"}, {"delta", 1}}), nullptr);
  EXPECT_EQ(h.events.size(), before);
}

TEST(PreviewTabs, ColourSchemeControllerThemeAndConfig) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.value("preview_set_color_scheme", {{"tabId", "t"}, {"colorScheme", "dark"}});  // no view: stored only
  EXPECT_EQ(h.last_state()["colorScheme"], "dark");
  // The view made afterwards forces it from the start of its first document.
  h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://a.test/"}});
  FakeView& view = h.view();
  const std::string dark = R"(window.__kavriColorScheme && window.__kavriColorScheme("dark"))";
  EXPECT_EQ(view.spec.start_script, dark);
  view.events.finished("http://a.test/");
  EXPECT_TRUE(view.calls.empty());  // each document takes it from the start script

  // A change reaches the page shown and the documents to come; a word the tabs do not know is "system", which
  // every document after it is left to.
  h.value("preview_set_color_scheme", {{"tabId", "t"}, {"colorScheme", "Dark"}});
  EXPECT_EQ(h.last_state()["colorScheme"], "system");
  EXPECT_EQ(view.calls, std::vector<std::string>{R"(eval window.__kavriColorScheme && window.__kavriColorScheme("system"))"});
  EXPECT_EQ(view.start_script, "");
  h.value("preview_set_color_scheme", {{"tabId", "t"}, {"colorScheme", "light"}});
  EXPECT_EQ(view.calls.back(), R"(eval window.__kavriColorScheme && window.__kavriColorScheme("light"))");
  EXPECT_EQ(view.start_script, R"(window.__kavriColorScheme && window.__kavriColorScheme("light"))");
  // A view made for a tab left to the system's scheme has no start script.
  h.value("preview_create_tab", {{"tabId", "plain"}});
  h.value("preview_navigate", {{"tabId", "plain"}, {"url", "http://b.test/"}});
  EXPECT_EQ(h.host.views.back()->spec.start_script, "");

  const std::pair<const char*, const char*> controllers[] = {{"agent", "agent"}, {"human", "human"}, {"Agent", "none"}, {"", "none"}};
  for (const auto& [given, stored] : controllers) {
    h.value("preview_set_controller", {{"tabId", "t"}, {"controller", given}});
    EXPECT_EQ(h.last_state()["controller"], stored) << given;
  }
  const std::size_t before = h.events.size();
  h.value("preview_set_controller", {{"tabId", "x"}, {"controller", "agent"}});
  h.value("preview_set_color_scheme", {{"tabId", "x"}, {"colorScheme", "dark"}});
  EXPECT_EQ(h.events.size(), before);

  const Json theme = {{"accent", "#ff0000"}, {"anything", {1, 2}}};
  EXPECT_EQ(h.value("preview_set_annotation_theme", {{"theme", theme}}), nullptr);
  EXPECT_EQ(h.tabs->annotation_theme(), theme);
  EXPECT_EQ(h.value("preview_get_config").dump(), R"({"partition":"persist:kavricode-preview","preloadUrl":null,"webPreferences":""})");
}

TEST(PreviewTabs, AFailedLoadStaysFailedUntilTheNextNavigation) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://127.0.0.1:9/"}});
  FakeView& view = h.view();
  view.events.navigation("http://127.0.0.1:9/");
  view.events.failed(LoadFailure{LoadFailure::Kind::connection_refused, "Could not connect"});
  view.events.finished("http://127.0.0.1:9/");
  EXPECT_EQ(h.last_state()["navStatus"].dump(),
            R"({"code":-102,"description":"ERR_CONNECTION_REFUSED","kind":"LoadFailed","title":"","url":"http://127.0.0.1:9/"})");
  for (const auto& [name, payload] : h.events) EXPECT_NE(payload["state"]["navStatus"]["kind"], "Success");
  view.events.navigation("http://127.0.0.1:8/");
  view.events.finished("http://127.0.0.1:8/");
  EXPECT_EQ(h.last_state()["navStatus"].dump(), R"({"kind":"Success","title":"","url":"http://127.0.0.1:8/"})");
}

TEST(PreviewTabs, ANavigationToAFileToSaveFailsAndTheTabKeepsItsPage) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t"}});
  h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://127.0.0.1:8/"}});
  FakeView& view = h.view();
  view.events.navigation("http://127.0.0.1:8/");
  view.events.title("Start");
  view.events.finished("http://127.0.0.1:8/");
  h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://127.0.0.1:8/file.bin"}});
  view.events.navigation("http://127.0.0.1:8/file.bin");
  h.events.clear();
  view.events.refused(RefusedLoad{LoadFailure{LoadFailure::Kind::download, ""}, "http://127.0.0.1:8/", "Start"});
  // The failure first, for whoever waits on the navigation; then the page the view kept, with nothing to go back to.
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.events[0].second["state"]["navStatus"].dump(),
            R"({"code":-3,"description":"the address is a file to download, which the preview does not save","kind":"LoadFailed","title":"","url":"http://127.0.0.1:8/file.bin"})");
  EXPECT_EQ(h.last_state()["navStatus"].dump(), R"({"kind":"Success","title":"Start","url":"http://127.0.0.1:8/"})");
  EXPECT_EQ(h.last_state()["canGoBack"], false);
  // Refused with no navigation under way (a page's own download link that loads nothing): the tab is as it was.
  h.events.clear();
  view.events.refused(RefusedLoad{LoadFailure{LoadFailure::Kind::download, ""}, "http://127.0.0.1:8/", "Start"});
  EXPECT_TRUE(h.events.empty());
}

TEST(PreviewTabs, AnAddressOnAPortTheEngineRefusesFailsInsteadOfShowingABlankPage) {
  // The engine ends such a load on its blank page without a failure of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:6000/", R"({"code":-312,"description":"ERR_UNSAFE_PORT","kind":"LoadFailed","title":"","url":"http://127.0.0.1:6000/"})"},
      {"http://localhost:1/app", R"({"code":-312,"description":"ERR_UNSAFE_PORT","kind":"LoadFailed","title":"","url":"http://localhost:1/app"})"},
      // Any other port that ends blank is what the engine says it is.
      {"http://127.0.0.1:6001/", R"({"kind":"Success","title":"","url":"about:blank"})"},
  };
  for (const auto& [url, status] : cases) {
    SCOPED_TRACE(url);
    PreviewHarness h;
    h.value("preview_create_tab", {{"tabId", "t"}});
    ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t"}, {"url", url}}), nullptr);
    FakeView& view = h.view();
    view.events.navigation(url);
    view.events.finished("about:blank");
    EXPECT_EQ(h.last_state()["navStatus"].dump(), status);
  }
}

TEST(PreviewTabs, ViewlessCommandsAnswerNullAndTheStoreIsClearedWithoutViews) {
  PreviewHarness h;
  for (const char* name : {"preview_go_back", "preview_go_forward", "preview_refresh", "preview_hard_reload", "preview_open_devtools"})
    EXPECT_EQ(h.value(name, {{"tabId", "t"}}), nullptr) << name;
  EXPECT_EQ(h.value("preview_clear_browsing_data"), nullptr);
  EXPECT_EQ(h.host.clears, 1);
  EXPECT_TRUE(h.events.empty());

  h.value("preview_create_tab", {{"tabId", "t"}});
  h.value("preview_navigate", {{"tabId", "t"}, {"url", "http://a/"}});
  h.value("preview_refresh", {{"tabId", "t"}});
  h.value("preview_hard_reload", {{"tabId", "t"}});
  h.value("preview_open_devtools", {{"tabId", "t"}});
  EXPECT_EQ(h.view().calls, (std::vector<std::string>{"reload", "eval location.reload()", "inspector"}));
  h.value("preview_clear_browsing_data");
  EXPECT_EQ(h.host.clears, 2);
}

TEST(PreviewTabs, OnlyThePanelKeysLeaveThePage) {
  struct Case {
    KeyChord chord;
    std::optional<std::string_view> action;
  };
  const Case cases[] = {
      {{.key = U'r', .ctrl = true}, "refresh"},
      {{.key = U'l', .ctrl = true}, "focus-url"},
      {{.key = U'=', .ctrl = true}, "zoom-in"},
      {{.key = U'+', .ctrl = true, .shift = true}, "zoom-in"},
      {{.key = U'-', .ctrl = true}, "zoom-out"},
      {{.key = U'0', .ctrl = true}, "reset-zoom"},
      {{.key = U'r', .ctrl = true, .shift = true}, std::nullopt},  // the page's own hard reload stays its own
      {{.key = U'l', .ctrl = true, .alt = true}, std::nullopt},
      {{.key = U'0', .ctrl = true, .super = true}, std::nullopt},
      {{.key = U'r'}, std::nullopt},
      {{.key = U'c', .ctrl = true}, std::nullopt},
      {{.key = U'a', .ctrl = true}, std::nullopt},
      {{.key = 0, .ctrl = true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_key_action(c.chord), c.action) << static_cast<std::uint32_t>(c.chord.key);
}

TEST(PreviewTabs, APageKeyReachesTheInterfaceWithItsTab) {
  PreviewHarness h;
  h.value("preview_create_tab", {{"tabId", "t1"}});
  ASSERT_EQ(h.value("preview_navigate", {{"tabId", "t1"}, {"url", "http://a.test/"}}), nullptr);
  h.events.clear();
  h.view().events.key("zoom-in");
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].first, "desktop:preview-key");
  EXPECT_EQ(h.events[0].second.dump(), R"({"action":"zoom-in","tabId":"t1"})");
  // A name outside the five goes nowhere; nor does a key of a closed tab's view.
  h.view().events.key("toggle-panel");
  EXPECT_EQ(h.events.size(), 1u);
  auto& old_view = h.view();
  h.value("preview_close_tab", {{"tabId", "t1"}});
  h.value("preview_create_tab", {{"tabId", "t1"}});
  h.events.clear();
  old_view.events.key("refresh");
  EXPECT_TRUE(h.events.empty());
}

}  // namespace
}  // namespace kavri::desktop::preview
