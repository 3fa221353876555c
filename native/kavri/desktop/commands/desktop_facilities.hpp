// What the application's own desktop commands need of the system: the main window, the link opener, the
// native dialogs and popup menus, the data protection key, the updater, a timer and the page events. Each
// facility is an interface; the GTK/WebKitGTK ones live in desktop_shell/facilities, tests use fakes.
//
// How the shell wires them (main thread, after the command table exists):
//
//   desktop::DesktopFacilities f{.store_dir = state_dir, .window = &main_window, .opener = &opener,
//       .dialogs = &dialogs, .menus = &menus, .protection = &protection, .updater = updater_factory,
//       .emit = [&](std::string_view e, const Json& p) { platform.events().emit(e, p); },
//       .after = run_after_on_runtime, .restart = reexec_program};
//   static desktop::DesktopCommands commands(std::move(f));
//   commands.register_in(table);
//   // the update task: commands.update_task_pass() 15 s after start, then 240 s after each pass ends
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/exposure/exposure_settings.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop {

namespace preview {
class PreviewViewHost;
}

// The window labelled "main". Every request is a no-op when the window is absent.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual bool exists() = 0;
  virtual void minimize() = 0;
  virtual support::Result<bool> is_maximized() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  // As if the user pressed the window's close button.
  virtual void close() = 0;
  // False when the window is absent or the request was refused.
  virtual bool set_fullscreen(bool value) = 0;
  virtual void set_zoom(double factor) = 0;
  virtual void open_inspector() = 0;
  // Window and web view background (opaque black or white) and the native theme.
  virtual void set_theme(bool dark) = 0;
};

// Hands a URL to the system's default handler; false when the system refused it.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual bool open(std::string_view url) = 0;
};

// Reports an outcome once. A completion dropped without being called reports the command's "nothing".
template <class T>
using Completion = std::function<void(T)>;

class DialogFacility {
 public:
  virtual ~DialogFacility() = default;
  // OK/Cancel message box; true for OK.
  virtual void confirm(std::string title, std::string message, Completion<bool> done) = 0;
  // The chosen folder as a path or a file URL, or nothing.
  virtual void pick_folder(std::optional<std::string> start, Completion<std::optional<std::string>> done) = 0;
  // The chosen files (paths or file URLs), or nothing when cancelled.
  virtual void pick_files(std::string title, std::string filter_name, std::vector<std::string> extensions,
                          Completion<std::optional<std::vector<std::string>>> done) = 0;
};

struct MenuEntry {
  enum class Kind : std::uint8_t { separator, item, submenu };
  Kind kind = Kind::separator;
  std::string id;
  std::string label;
  bool enabled = true;
  std::vector<MenuEntry> children = {};  // submenu: plain items only
  bool operator==(const MenuEntry&) const = default;
};

struct MenuPoint {
  double x = 0;
  double y = 0;
};

class MenuFacility {
 public:
  virtual ~MenuFacility() = default;
  // Pops the menu up on the main window at a point of its client area (logical pixels) or at the pointer.
  // `done` gets the chosen item's id, or nothing when the popup was dismissed; each popup has its own
  // completion, so a choice in one popup never answers another. False: the menu could not be shown.
  virtual bool popup(std::vector<MenuEntry> entries, std::optional<MenuPoint> at,
                     Completion<std::optional<std::string>> done) = 0;
};

// The 256-bit key that protects the credential stores.
class KeySource {
 public:
  virtual ~KeySource() = default;
  using Key = std::array<std::uint8_t, 32>;
  // Fails when no key can be had (locked keyring, unreadable key file): protected data is then neither
  // read nor written.
  virtual support::Result<Key> key() = 0;
};

// A release offered by the update feed.
struct UpdateDescriptor {
  std::string version;
  std::optional<std::string> body;  // release notes
  std::string url;                  // the package
  std::string signature;            // minisign signature file text
};

class Updater {
 public:
  virtual ~Updater() = default;
  // A newer release, nothing, or the error text.
  virtual support::Result<std::optional<UpdateDescriptor>> check() = 0;
  // The verified package. `on_chunk(bytes, total)` after each received chunk; total absent without a
  // usable Content-Length.
  using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
  virtual support::Result<std::string> download(const UpdateDescriptor& update, const ChunkCallback& on_chunk) = 0;
  virtual support::Result<void> install(const UpdateDescriptor& update, std::string_view package) = 0;
};
// Builds an updater from the application's settings; fails when it cannot be set up.
using UpdaterFactory = std::function<support::Result<std::unique_ptr<Updater>>()>;

// What network exposure needs of the embedded server: its loopback port and a second listener on every
// IPv4 interface serving the same server.
class ExposurePort {
 public:
  virtual ~ExposurePort() = default;
  virtual std::uint16_t local_port() = 0;
  // Binds 0.0.0.0 port 0; `on_end` runs when the listener ends by itself (not after `stop`).
  virtual support::Result<exposure::StartedListener> start_network_listener(std::function<void()> on_end) = 0;
};

struct DesktopFacilities {
  std::string store_dir = {};  // the state directory
  MainWindow* window = nullptr;
  Opener* opener = nullptr;
  DialogFacility* dialogs = nullptr;
  MenuFacility* menus = nullptr;
  KeySource* keys = nullptr;
  ExposurePort* exposure = nullptr;  // none: the exposure commands reject
  // The preview tabs' web views; none: no tab gets one ("main window is not available").
  preview::PreviewViewHost* preview = nullptr;
  // The script every preview page runs before its own; empty: none.
  std::string preview_page_script = {};
  UpdaterFactory updater = {};
  // An event to every page.
  std::function<void(std::string_view event, const support::Json& payload)> emit = {};
  // Runs `work` on the thread that may touch web views (the main thread); empty: at once.
  std::function<void(std::function<void()>)> on_main = {};
  // Runs `work` after the delay, off the calling thread.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after = {};
  // Asks the shell to restart the program.
  std::function<void()> restart = {};
  std::string current_version = "0.1.103";
  // This machine's processor in the interface's names ("x64", "arm64").
  std::string arch = {};
};

}  // namespace kavri::desktop
