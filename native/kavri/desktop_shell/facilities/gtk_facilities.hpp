// The GTK 3 / WebKitGTK / libsecret side of the desktop commands' facilities (desktop/commands/
// desktop_facilities.hpp): the main window's requests, the link opener, native dialogs, popup menus and
// the data key in the Secret Service. Every GTK call runs on the main thread; completions and command
// answers may come from any thread.
//
// Start-up (main thread, after the command table and the platform commands exist):
//
//   hooks.register_commands = [argv](ShellServices& s) {
//     auto& commands = desktop_shell::install_desktop_commands(s.table, {
//         .state_dir = state_dir, .locate = desktop_shell::find_main_widgets,
//         .emit = [&events = s.events](std::string_view e, const support::Json& v) { events.emit(e, v); },
//         .argv = argv});
//     desktop_shell::start_update_task(commands);  // or from after_main_window
//   };
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavri/desktop/commands/desktop_commands.hpp"
#include "kavri/desktop/context/identity.hpp"
#include "kavri/desktop_shell/embedded.hpp"

namespace kavri::desktop_shell {

struct MainWidgets {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};
// The main window and its web view, or nulls; asked on the main thread.
using MainLocator = std::function<MainWidgets()>;
// The top-level window whose web view shows the application's pages (kavri://app/).
MainWidgets find_main_widgets();

class GtkMainWindow final : public desktop::MainWindow {
 public:
  explicit GtkMainWindow(MainLocator locate) : locate_(std::move(locate)) {}
  bool exists() override;
  void minimize() override;
  support::Result<bool> is_maximized() override;
  void maximize() override;
  void unmaximize() override;
  void close() override;
  bool set_fullscreen(bool value) override;
  void set_zoom(double factor) override;
  void open_inspector() override;
  void set_theme(bool dark) override;

 private:
  MainLocator locate_;
};

class GtkOpener final : public desktop::Opener {
 public:
  bool open(std::string_view url) override;
};

class GtkDialogs final : public desktop::DialogFacility {
 public:
  explicit GtkDialogs(MainLocator locate) : locate_(std::move(locate)) {}
  void confirm(std::string title, std::string message, desktop::Completion<bool> done) override;
  void pick_folder(std::optional<std::string> start, desktop::Completion<std::optional<std::string>> done) override;
  void pick_files(std::string title, std::string filter_name, std::vector<std::string> extensions,
                  desktop::Completion<std::optional<std::vector<std::string>>> done) override;

 private:
  MainLocator locate_;
};

class GtkMenus final : public desktop::MenuFacility {
 public:
  explicit GtkMenus(MainLocator locate) : locate_(std::move(locate)) {}
  bool popup(std::vector<desktop::MenuEntry> entries, std::optional<desktop::MenuPoint> at,
             desktop::Completion<std::optional<std::string>> done) override;

 private:
  MainLocator locate_;
};

// The data key in the Secret Service; without a Secret Service (or when a key file already exists) the
// key file of the state directory. A locked or refusing keyring makes the key unavailable.
class SecretKeySource final : public desktop::KeySource {
 public:
  explicit SecretKeySource(std::string state_dir) : file_(state_dir), dir_(std::move(state_dir)) {}
  support::Result<Key> key() override;

 private:
  desktop::FileKeySource file_;
  std::string dir_;
};

struct CommandsSetup {
  std::string state_dir;
  MainLocator locate;
  std::function<void(std::string_view, const support::Json&)> emit;
  const desktop::ApplicationConfig* config = nullptr;  // none: the built-in identity
  std::vector<std::string> argv;
  // A preview page's command through the authority (ShellServices::route).
  std::function<void(desktop::Invocation, desktop::Responder)> route = {};
  // The embedded server once it runs (ShellServices::shell); none: the exposure commands reject.
  std::function<const EmbeddedServer*()> server = {};
};

// Builds the facilities and the commands and registers them in the table; lives until the process ends.
desktop::DesktopCommands& install_desktop_commands(desktop::CommandTable& table, CommandsSetup setup);
// The periodic update check: 15 s from now, then 240 s after the end of each pass.
void start_update_task(desktop::DesktopCommands& commands);

}  // namespace kavri::desktop_shell
