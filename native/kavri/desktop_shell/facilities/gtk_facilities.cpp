/*
 * Puts the window, opener, dialog, menu and data-key facilities on GTK, WebKitGTK and libsecret
 * and wires them into the desktop commands. Calls that return a value run on the main thread while
 * the caller waits; dialogs are posted there and answer later through their completion. The
 * window, dialog and menu classes ask the locator again inside the main-thread work of each call,
 * so they keep no widget pointer that could go stale. A completion is emptied before it is called,
 * so a second signal finds nothing to answer. install_desktop_commands must run before
 * start_update_task, which needs the commands it returns.
 */
#include "kavri/desktop_shell/facilities/gtk_facilities.hpp"

#include <libsecret/secret.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kavri/desktop/commands/http_updater.hpp"
#include "kavri/desktop/context/embedded_data.hpp"
#include "kavri/desktop_shell/gtk/main_thread.hpp"
#include "kavri/desktop_shell/gtk/window_background.hpp"
#include "kavri/desktop_shell/facilities/test_update_feed.hpp"
#include "kavri/desktop_shell/network_listener.hpp"
#include "kavri/desktop_shell/preview/gtk_preview_host.hpp"

namespace kavri::desktop_shell {

namespace {

namespace fs = std::filesystem;
using desktop::Completion;

// Runs `work` on the main thread and gives back its value.
template <class F>
auto on_main(F work) -> decltype(work()) {
  using T = decltype(work());
  // A void result cannot be stored in a variable, so that case has its own branch.
  if constexpr (std::is_void_v<T>) {
    run_on_main_thread_and_wait(work);
  } else {
    // T must be default-constructible. Capturing `value` and `work` by reference works only
    // because the call waits until the work has run.
    T value{};
    run_on_main_thread_and_wait([&] { value = work(); });
    return value;
  }
}

// A completion kept by a GTK object until its signal reports.
template <class T>
struct Pending {
  // Lives on the heap as signal data; the closure's destroy callback deletes it when the dialog
  // goes away, whether or not it was answered.
  Completion<T> done;
};

// Lookup and store in SecretKeySource::key() must use the same schema and the same "purpose"
// value, or a stored key would not be found again. The entry with a null name ends the attribute
// list.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "io.kavricode.DesktopDataKey", SECRET_SCHEMA_NONE, {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}, 0,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Separates "no keyring can be reached" from "the keyring said no". key() turns to the key file
// only for the first: a D-Bus error counts as missing, while SECRET_ERROR_IS_LOCKED does not and
// becomes a failure.
bool service_missing(const GError* error) {
  // G_SPAWN_ERROR: no session bus and none could be started (an X session without dbus-launch), which leaves
  // no keyring either.
  return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR ||
         g_error_matches(error, SECRET_ERROR, SECRET_ERROR_PROTOCOL);
}

}  // namespace

MainWidgets find_main_widgets() {
  MainWidgets found;
  // The caller owns the list but not the windows in it, so only the list is freed at the end.
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at && !found.window; at = at->next) {
    GtkWidget* child = GTK_IS_BIN(at->data) ? gtk_bin_get_child(GTK_BIN(at->data)) : nullptr;
    // An overlay is itself a GtkBin whose bin child is the main content, so one more step down
    // reaches the web view.
    if (child && GTK_IS_OVERLAY(child)) child = gtk_bin_get_child(GTK_BIN(child));  // under the preview layer
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    // The URI is null until a page has been requested, so a window that has loaded nothing yet
    // does not match. The prefix keeps out web views that show other addresses.
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    if (uri && g_str_has_prefix(uri, "kavri://app/")) found = {GTK_WINDOW(at->data), WEBKIT_WEB_VIEW(child)};
  }
  g_list_free(windows);
  return found;
}

// --- main window ---

bool GtkMainWindow::exists() { return on_main([&] { return locate_().window != nullptr; }); }

void GtkMainWindow::minimize() {
  on_main([&] {
    if (auto w = locate_(); w.window) gtk_window_iconify(w.window);
  });
}

support::Result<bool> GtkMainWindow::is_maximized() {
  // Three states travel through one int: 1 maximized, 0 not maximized, -1 no window. The last
  // becomes an error, so a missing window is not mistaken for an unmaximized one.
  const int state = on_main([&] {
    auto w = locate_();
    return w.window ? (gtk_window_is_maximized(w.window) ? 1 : 0) : -1;
  });
  if (state < 0) return support::fail("window not found: main");
  return state == 1;
}

void GtkMainWindow::maximize() {
  on_main([&] {
    if (auto w = locate_(); w.window) gtk_window_maximize(w.window);
  });
}

void GtkMainWindow::unmaximize() {
  on_main([&] {
    if (auto w = locate_(); w.window) gtk_window_unmaximize(w.window);
  });
}

void GtkMainWindow::close() {
  on_main([&] {
    // Acts like the window manager's close button: a "delete-event" handler can still keep the
    // window open.
    if (auto w = locate_(); w.window) gtk_window_close(w.window);
  });
}

bool GtkMainWindow::set_fullscreen(bool value) {
  return on_main([&] {
    auto w = locate_();
    // False means only that there was no window. True means the request was made; the window
    // manager carries it out later and may ignore it.
    if (!w.window) return false;
    if (value) gtk_window_fullscreen(w.window);
    else gtk_window_unfullscreen(w.window);
    return true;
  });
}

void GtkMainWindow::set_zoom(double factor) {
  on_main([&] {
    if (auto w = locate_(); w.view) webkit_web_view_set_zoom_level(w.view, factor);
  });
}

void GtkMainWindow::open_inspector() {
  on_main([&] {
    if (auto w = locate_(); w.view) webkit_web_inspector_show(webkit_web_view_get_inspector(w.view));
  });
}

void GtkMainWindow::set_theme(bool dark) {
  on_main([&] {
    auto w = locate_();
    if (!w.window) return;
    // Three layers change together: the window's own background, the colour the web view shows
    // where the page paints nothing, and the GTK preference. The last is a process-wide setting,
    // so dialogs and menus follow it too.
    set_window_background(GTK_WIDGET(w.window), dark);
    if (w.view) {
      const GdkRGBA colour = dark ? GdkRGBA{0, 0, 0, 1} : GdkRGBA{1, 1, 1, 1};
      webkit_web_view_set_background_color(w.view, &colour);
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  });
}

// --- opener ---

bool GtkOpener::open(std::string_view url) {
  // A string_view need not end in a null byte, which the C call requires, hence the copy.
  const std::string text(url);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
  // The error is set only on failure and must be freed here; the caller learns just that the
  // launch failed.
  if (error) g_error_free(error);
  return opened;
}

// --- dialogs ---

void GtkDialogs::confirm(std::string title, std::string message, Completion<bool> done) {
  post_to_main_thread([this, title = std::move(title), message = std::move(message), done = std::move(done)]() mutable {
    // The "%s" format keeps a message such as "100% done" from being read as a format string. A
    // null parent is accepted, so the dialog also opens without a main window.
    GtkWidget* dialog = gtk_message_dialog_new(locate_().window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK_CANCEL, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);  // OK first, as the system boxes do
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                            auto* pending = static_cast<Pending<bool>*>(data);
                            // Escape or the window's close button arrives as a response other than
                            // OK and so answers false. The completion is taken out first, so a
                            // response raised again during the call or the destroy cannot answer
                            // twice.
                            if (pending->done) std::exchange(pending->done, nullptr)(response == GTK_RESPONSE_OK);
                            gtk_widget_destroy(GTK_WIDGET(d));
                          }),
                          new Pending<bool>{std::move(done)},
                          [](gpointer data, GClosure*) { delete static_cast<Pending<bool>*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
  });
}

namespace {

// A native chooser whose answer is read by `read` when it closes.
template <class T>
void run_chooser(GtkFileChooserNative* chooser, Completion<T> done, T (*read)(GtkFileChooser*)) {
  // Both fields are needed when the signal fires, long after run_chooser has returned, so they
  // move to the heap and are deleted with the closure.
  struct Context {
    Completion<T> done;
    T (*read)(GtkFileChooser*);
  };
  g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                          auto* context = static_cast<Context*>(data);
                          // For an optional T this is nullopt, which is what the caller gets for
                          // every response but ACCEPT; `read` is not called then.
                          T value{};
                          if (response == GTK_RESPONSE_ACCEPT) value = context->read(GTK_FILE_CHOOSER(d));
                          if (context->done) std::exchange(context->done, nullptr)(std::move(value));
                          // A native chooser is a plain object that no widget tree owns. The
                          // reference from its creation keeps it alive while it is shown, and
                          // run_chooser takes that reference over and drops it here.
                          g_object_unref(d);
                        }),
                        new Context{std::move(done), read},
                        [](gpointer data, GClosure*) { delete static_cast<Context*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::optional<std::string> chosen_folder(GtkFileChooser* chooser) {
  gchar* uri = gtk_file_chooser_get_uri(chooser);
  if (!uri) return std::nullopt;
  std::string text(uri);
  g_free(uri);
  return text;
}

std::optional<std::vector<std::string>> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> files;
  GSList* uris = gtk_file_chooser_get_uris(chooser);
  for (GSList* at = uris; at; at = at->next) files.emplace_back(static_cast<char*>(at->data));
  // Frees the strings along with the list nodes, so the copies above must be made first.
  g_slist_free_full(uris, g_free);
  // An empty selection gives the same answer as a cancelled chooser.
  if (files.empty()) return std::nullopt;
  return files;
}

}  // namespace

void GtkDialogs::pick_folder(std::optional<std::string> start, Completion<std::optional<std::string>> done) {
  post_to_main_thread([this, start = std::move(start), done = std::move(done)]() mutable {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, locate_().window,
                                                                GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    // The start folder is given as a file system path, unlike the URI that comes back.
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
    run_chooser<std::optional<std::string>>(chooser, std::move(done), chosen_folder);
  });
}

void GtkDialogs::pick_files(std::string title, std::string filter_name, std::vector<std::string> extensions,
                            Completion<std::optional<std::vector<std::string>>> done) {
  post_to_main_thread([this, title = std::move(title), filter_name = std::move(filter_name),
                       extensions = std::move(extensions), done = std::move(done)]() mutable {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), locate_().window,
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
    // The new filter has a floating reference, which the chooser takes over when it is added, so
    // it is not released here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filter_name.c_str());
    // Extensions come without the dot: "png" becomes the pattern "*.png".
    for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    run_chooser<std::optional<std::vector<std::string>>>(chooser, std::move(done), chosen_files);
  });
}

// --- popup menus ---

namespace {

// One instance is shared by all items of a menu, its submenus and the dismissal handler. The first
// answer wins, because it empties `done`; later ones do nothing.
struct MenuCall {
  Completion<std::optional<std::string>> done;
  void answer(std::optional<std::string> id) {
    if (done) std::exchange(done, nullptr)(std::move(id));
  }
};

using ItemData = std::pair<std::shared_ptr<MenuCall>, std::string>;
using DismissData = std::pair<std::shared_ptr<MenuCall>, GtkMenuShell*>;

GtkWidget* menu_item(const desktop::MenuEntry& entry, const std::shared_ptr<MenuCall>& call) {
  GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
  gtk_widget_set_sensitive(item, entry.enabled);
  // Every item holds its own share of the call plus its id. The share is released when the item's
  // closure is destroyed, so the call outlives popup().
  auto* held = new ItemData(call, entry.id);
  g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                          auto* pair = static_cast<ItemData*>(data);
                          pair->first->answer(pair->second);
                        }),
                        held, [](gpointer data, GClosure*) {
                          delete static_cast<ItemData*>(data);
                        },
                        GConnectFlags(0));
  return item;
}

}  // namespace

// Returns as soon as the menu is up; the choice reaches `done` later from the main loop. With no
// window the result is false and `done` is never called, so the caller has to act on the return
// value.
bool GtkMenus::popup(std::vector<desktop::MenuEntry> entries, std::optional<desktop::MenuPoint> at,
                     Completion<std::optional<std::string>> done) {
  auto call = std::make_shared<MenuCall>(MenuCall{std::move(done)});
  return on_main([&]() -> bool {
    auto w = locate_();
    if (!w.window) return false;
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : entries) {
      GtkWidget* item = nullptr;
      switch (entry.kind) {
        case desktop::MenuEntry::Kind::separator: item = gtk_separator_menu_item_new(); break;
        case desktop::MenuEntry::Kind::item: item = menu_item(entry, call); break;
        case desktop::MenuEntry::Kind::submenu: {
          item = gtk_menu_item_new_with_label(entry.label.c_str());
          GtkWidget* sub = gtk_menu_new();
          // Children are built as plain items from their label, id and enabled flag; their kind
          // and their own children are not looked at, so nesting ends at one level.
          for (const auto& child : entry.children) gtk_menu_shell_append(GTK_MENU_SHELL(sub), menu_item(child, call));
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
          break;
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // For a GtkMenu this shows the items but not the menu itself, which is why the visibility test
    // after the popup call can tell whether it opened.
    gtk_widget_show_all(menu);
    GtkWidget* anchor = w.view ? GTK_WIDGET(w.view) : GTK_WIDGET(w.window);
    gtk_menu_attach_to_widget(GTK_MENU(menu), anchor, nullptr);
    // GTK deactivates the menu before an item's "activate" runs: the dismissal is reported from an idle
    // callback so that a choice answers first.
    auto* held = new std::shared_ptr<MenuCall>(call);
    g_signal_connect_data(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                            // An idle source, not an invoke: invoking on the main thread would run at once.
                            auto* later = new DismissData(
                                *static_cast<std::shared_ptr<MenuCall>*>(data), GTK_MENU_SHELL(g_object_ref(shell)));
                            g_idle_add(+[](gpointer held) -> gboolean {
                              auto* pair = static_cast<DismissData*>(held);
                              // Choosing "open" goes: deactivate queues this callback, activate
                              // answers "open", then this answer finds `done` empty. On Escape no
                              // activate comes, so nullopt is the answer.
                              pair->first->answer(std::nullopt);
                              gtk_widget_destroy(GTK_WIDGET(pair->second));
                              g_object_unref(pair->second);
                              delete pair;
                              return G_SOURCE_REMOVE;
                            }, later);
                          }),
                          held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<MenuCall>*>(data); },
                          GConnectFlags(0));
    // Null while the anchor is not realized; then no event is built and the menu goes to the
    // pointer.
    GdkWindow* target = gtk_widget_get_window(anchor);
    // The page's request carries no GTK event; a synthetic press on the window lets the menu take its grab.
    GdkEvent* trigger = nullptr;
    if (target) {
      trigger = gdk_event_new(GDK_BUTTON_PRESS);
      // The event owns a reference to its window, which gdk_event_free drops; without taking one
      // here the window would lose a reference it never gave.
      trigger->button.window = GDK_WINDOW(g_object_ref(target));
      trigger->button.send_event = TRUE;
      trigger->button.time = GDK_CURRENT_TIME;
      trigger->button.button = 3;
      gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
    }
    if (at && target) {
      // The point is relative to the anchor's window and its fractions are cut off: 10, 20.5
      // becomes 10, 20. With north-west on both sides, the menu's top left corner lands there.
      const GdkRectangle rect{static_cast<int>(at->x), static_cast<int>(at->y), 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(menu), target, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    } else {
      gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
    }
    if (trigger) gdk_event_free(trigger);
    // The popup functions return nothing, so an invisible menu is the sign that it did not open,
    // for instance when the grab was refused.
    if (!gtk_widget_get_visible(menu)) {
      gtk_widget_destroy(menu);
      return false;
    }
    return true;
  });
}

// --- data key ---

support::Result<desktop::KeySource::Key> SecretKeySource::key() {
  // A key file made earlier keeps protecting the files it wrote.
  if (fs::exists(fs::path(dir_) / "secrets" / "desktop-data.key")) return file_.key();
  // A null result without an error means that the keyring works but holds no key yet; that alone
  // leads to the generation below.
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", "desktop-data", nullptr);
  if (error) {
    const bool missing = service_missing(error);
    std::string text = error->message;
    g_error_free(error);
    // The key file steps in only when no keyring can be reached. Any other error fails, so that
    // data written under the keyring's key is not met with a different one.
    if (missing) return file_.key();
    return support::fail("the keyring refused the data key: " + text);
  }
  Key key{};
  if (stored) {
    std::size_t len = 0;
    // The output size caps the decoding, so a longer value makes the call fail, and so do trailing
    // characters, as no end pointer is passed. A shorter value decodes but is caught by the length
    // check.
    const int decoded = sodium_base642bin(key.data(), key.size(), stored, std::strlen(stored), nullptr, &len, nullptr,
                                          sodium_base64_VARIANT_ORIGINAL);
    secret_password_free(stored);
    // Fails rather than falling through, since the store below would replace the existing entry
    // with a new key.
    if (decoded != 0 || len != key.size()) return support::fail("the keyring's data key is malformed");
    return key;
  }
  randombytes_buf(key.data(), key.size());
  // The encoded length includes the closing null byte: a 32-byte key would need 44 characters plus
  // one, so 45.
  std::string text(sodium_base64_encoded_len(key.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
  // The key is handed out only once the keyring has kept it; otherwise data could be encrypted
  // under a key that the next start cannot find. `error` is still null here, as the lookup's error
  // path has returned.
  if (!secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "KavriCode data key", text.c_str(),
                                  nullptr, &error, "purpose", "desktop-data", nullptr)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return support::fail("the keyring did not keep the data key: " + message);
  }
  return key;
}

// --- installation ---

desktop::DesktopCommands& install_desktop_commands(desktop::CommandTable& table, CommandsSetup setup) {
  // `commands` receives raw pointers to the other members, so they must neither move nor go away
  // while it is in use.
  struct Installed {
    GtkMainWindow window;
    GtkOpener opener;
    GtkDialogs dialogs;
    GtkMenus menus;
    SecretKeySource keys;
    std::unique_ptr<desktop::preview::PreviewViewHost> preview;
    std::unique_ptr<NetworkListener> network;
    std::optional<desktop::DesktopCommands> commands;
  };
  // Never deleted: the table, queued main-thread work and the update thread may use these objects
  // until the process ends.
  auto* installed = new Installed{GtkMainWindow(setup.locate), GtkOpener(), GtkDialogs(setup.locate),
                                  GtkMenus(setup.locate), SecretKeySource(setup.state_dir), nullptr, nullptr,
                                  std::nullopt};
  // Without a server getter `network` stays null, and that null is what the commands get as their
  // exposure facility.
  if (setup.server) installed->network = std::make_unique<NetworkListener>(setup.server);
  const std::string executable = desktop::running_executable();
  // Static, because `setup.config` may point to it and has to stay valid after that assignment.
  // From the next line on the pointer is not null.
  static const desktop::ApplicationConfig built_in = desktop::build_application_config({}, {});
  if (!setup.config) setup.config = &built_in;
  desktop::HttpUpdaterConfig updater{
      .endpoint = setup.config ? setup.config->updater_endpoint() : std::string(),
      .pubkey = setup.config ? setup.config->updater_pubkey() : std::string(),
      .current_version = setup.config ? setup.config->version : std::string("0.1.103"),
      .target = "linux",
      .arch = desktop::machine_name(),
      .executable = executable,
  };
  // Has to come before the facilities are built: the updater factory below captures a copy of this
  // config, so a later change would not reach it.
  apply_test_update_feed(updater);
  // Made before the commands, which take its raw pointer.
  installed->preview = make_gtk_preview_host(GtkPreviewSetup{
      .data_dir = preview_data_dir(setup.config->identifier),
      .route = setup.route,
      .snapshot_dir = preview_snapshot_dir(),
  });
  installed->commands.emplace(desktop::DesktopFacilities{
      .store_dir = setup.state_dir,
      .window = &installed->window,
      .opener = &installed->opener,
      .dialogs = &installed->dialogs,
      .menus = &installed->menus,
      .keys = &installed->keys,
      .exposure = installed->network.get(),
      .preview = installed->preview.get(),
      .preview_page_script = std::string(desktop::embedded::preview_page_script()) + "\n" +
                             std::string(desktop::embedded::preview_color_scheme_script()),
      .updater = [updater] { return desktop::make_http_updater(updater); },
      .emit = setup.emit,
      .on_main = [](std::function<void()> work) { post_to_main_thread(std::move(work)); },
      .after =
          [](std::chrono::milliseconds delay, std::function<void()> work) {
            // The work moves to the heap because it outlives this call. The timer runs it once on
            // the main loop, and the destroy callback deletes it after G_SOURCE_REMOVE, or if the
            // source is removed early.
            auto* held = new std::function<void()>(std::move(work));
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                [](gpointer data) -> gboolean {
                  (*static_cast<std::function<void()>*>(data))();
                  return G_SOURCE_REMOVE;
                },
                held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
          },
      .restart = [executable, argv = setup.argv] { (void)desktop::reexec(executable, argv); },
      .current_version = updater.current_version,
      .arch = desktop::interface_arch(),
  });
  // Only now does the optional hold a value; the table and the returned reference both rely on it
  // staying in place.
  installed->commands->register_in(table);
  return *installed->commands;
}

void start_update_task(desktop::DesktopCommands& commands) {
  // The thread is detached and loops without end, so `commands` must live as long as the process.
  // Passes run on this thread, not the main one, and never overlap: if the first starts at 15 s
  // and takes 10 s, the next starts at 265 s.
  std::thread([&commands] {
    std::this_thread::sleep_for(std::chrono::seconds(15));
    while (true) {
      commands.update_task_pass();
      std::this_thread::sleep_for(std::chrono::seconds(240));
    }
  }).detach();
}

}  // namespace kavri::desktop_shell
