// The real widgets on an X display (run under xvfb-run): answered with xdotool, with a screenshot each.
#include "kavri/desktop_shell/facilities/gtk_facilities.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kavri/desktop_shell/gtk/main_thread.hpp"

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool display_ready() {
  static const bool ready = [] {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) return false;
    mark_main_thread();
    return true;
  }();
  return ready;
}

// The tests that send keys to a display take turns with each other (ctest runs them at once, each in its own
// process): a second window on the screen takes the keyboard focus the first one's keys were meant for.
class DisplayTurn {
 public:
  DisplayTurn() {
    std::string display = std::getenv("DISPLAY");
    std::ranges::replace_if(display, [](char c) { return c == '/' || c == ':'; }, '_');
    const fs::path lock = fs::temp_directory_path() / ("kavri-display-turn" + display + ".lock");
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) (void)::flock(fd_, LOCK_EX);
  }
  DisplayTurn(const DisplayTurn&) = delete;
  DisplayTurn& operator=(const DisplayTurn&) = delete;
  ~DisplayTurn() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// Runs the main loop until `done` or the time is up.
template <class F>
bool spin_until(F done, std::chrono::seconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A popup window (a menu) on the screen holding the keyboard: keys sent before then go to nobody.
bool popup_shown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* item = windows; item && !shown; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    shown = gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(window));
  }
  g_list_free(windows);
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  return shown && keyboard && gdk_display_device_is_grabbed(display, keyboard);
}

// An xdotool command run from another thread while the loop runs; a screenshot first.
std::thread xdotool_now(std::string args, std::string shot) {
  return std::thread([args = std::move(args), shot = std::move(shot)] {
    const fs::path dir = fs::path(KAVRI_SCREENSHOT_DIR) / "desktop-facilities";
    fs::create_directories(dir);
    (void)std::system(("import -window root " + (dir / (shot + ".png")).string() + " 2>/dev/null").c_str());
    (void)std::system(("xdotool " + args).c_str());
  });
}

struct Window {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  Window() {
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    spin_until([this] { return gtk_widget_get_mapped(window) != FALSE; });
  }
  ~Window() { gtk_widget_destroy(window); }
  MainLocator locator() {
    return [this] { return MainWidgets{GTK_WINDOW(window), view}; };
  }
};

TEST(GtkFacilities, PopupMenuAnswersTheChosenItemAndADismissal) {
  if (!display_ready()) GTEST_SKIP() << "no X display";
  DisplayTurn turn;
  Window w;
  GtkMenus menus(w.locator());
  using K = desktop::MenuEntry::Kind;
  const std::vector<desktop::MenuEntry> entries = {{K::item, "open", "Open", true, {}}, {K::separator, "", "", true, {}},
                                                   {K::item, "close", "Close", true, {}}};
  for (const auto& [keys, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"Down Return", "open"}, {"Escape", std::nullopt}}) {
    std::optional<std::optional<std::string>> answer;
    // The menu before this one goes away first: until then the keys would reach it rather than the new one.
    ASSERT_TRUE(spin_until([] { return !popup_shown(); })) << keys;
    ASSERT_TRUE(menus.popup(entries, desktop::MenuPoint{10, 20.5}, [&](std::optional<std::string> id) { answer = id; }));
    ASSERT_TRUE(spin_until(popup_shown)) << keys;
    auto keys_thread = xdotool_now("key --delay 120 " + keys, expected ? "menu-open" : "menu-dismissed");
    EXPECT_TRUE(spin_until([&] { return answer.has_value(); }));
    keys_thread.join();
    EXPECT_EQ(answer, std::optional<std::optional<std::string>>(expected)) << keys;
  }
  GtkMenus windowless([] { return MainWidgets{}; });
  EXPECT_FALSE(windowless.popup(entries, std::nullopt, [](std::optional<std::string>) {}));
}

TEST(GtkFacilities, ConfirmClosedWithoutOkIsFalse) {
  if (!display_ready()) GTEST_SKIP() << "no X display";
  DisplayTurn turn;
  Window w;
  GtkDialogs dialogs(w.locator());
  for (const auto& [keys, expected] : std::vector<std::pair<std::string, bool>>{{"Escape", false}, {"Return", true}}) {
    std::optional<bool> answer;
    dialogs.confirm("KavriCode", "Delete the thread?\nIt cannot be undone.", [&](bool ok) { answer = ok; });
    auto keys_thread = xdotool_now("search --sync --onlyvisible --name '^KavriCode$' windowfocus --sync key --delay 120 " + keys,
                                     expected ? "confirm-ok" : "confirm-closed");
    EXPECT_TRUE(spin_until([&] { return answer.has_value(); }));
    keys_thread.join();
    EXPECT_EQ(answer, expected) << keys;
  }
}

}  // namespace
}  // namespace kavri::desktop_shell
