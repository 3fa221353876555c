// The platform commands ("plugin:<module>|<command>") that the page scripts and the link handling use:
// events between pages and the shell, the window controls of drag regions and the title bar, the developer
// tools, the opener and the application's identity. Commands outside this set are admitted by the
// authority but answer "Command <name> not found".
//
// How the shell uses it: it implements `WindowPort` (GTK calls on the window or web view with that label)
// and `EventSink` (evaluates a script in the web view with that label), and routes admitted "plugin:" names
// here (commands/router.hpp does it). To send an event to the pages it calls `events().emit(...)`.
//
// Page side (context/scripts/core.js): `__KAVRI__.listen(event, fn)` invokes "plugin:event|listen" with
// {event, handler: <callback id>} and gets the event id; an emit then evaluates
// `window.__KAVRI_IPC__.event(<callback id>, {"event":…,"id":…,"payload":…})` in each listening web view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/context/authority.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop {

struct PackageIdentity;
struct ApplicationConfig;

// What the window commands need of the windowing system. Each call names the window (or web view) label;
// an error text rejects the command.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual support::Result<void> start_dragging(std::string_view window) = 0;
  // Maximizes or restores; the "internal" variant (double click on a drag region) only for resizable windows.
  virtual support::Result<void> toggle_maximize(std::string_view window, bool only_if_resizable) = 0;
  virtual support::Result<bool> is_fullscreen(std::string_view window) = 0;
  virtual support::Result<bool> is_maximized(std::string_view window) = 0;
  virtual support::Result<void> close(std::string_view window) = 0;
  virtual support::Result<void> minimize(std::string_view window) = 0;
  virtual support::Result<void> set_fullscreen(std::string_view window, bool value) = 0;
  virtual support::Result<void> toggle_devtools(std::string_view webview) = 0;
};

// Evaluates `script` in the web view labelled `webview`.
using EventSink = std::function<void(std::string_view webview, std::string script)>;

// The page listeners of the shell's and the pages' events.
class EventBus {
 public:
  explicit EventBus(EventSink sink);

  // Event names hold letters, digits, '-', '/', ':' and '_'.
  static bool valid_event_name(std::string_view name);

  std::uint32_t listen(std::string event, std::string webview, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint32_t id);
  // Every listener of `event`; with a target only those in that web view.
  void emit(std::string_view event, const support::Json& payload) const;
  void emit_to(std::string_view webview, std::string_view event, const support::Json& payload) const;
  std::size_t listener_count() const;
  // A web view that went away (closed, navigated) drops its listeners.
  void forget_webview(std::string_view webview);

 private:
  struct Listener {
    std::string event;
    std::string webview;
    std::uint64_t handler;
  };
  void deliver(const Listener& listener, std::uint32_t id, std::string_view event, const support::Json& payload) const;

  EventSink sink_;
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Listener> listeners_;
};

// Starts outside programs without waiting for them (a test records the calls instead).
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the program and does not wait for it.
  virtual support::Result<void> spawn(std::vector<std::string> argv) = 0;
  // Runs the program to its end: its exit code.
  virtual support::Result<int> run(std::vector<std::string> argv) = 0;
  // Runs `work` off the calling thread.
  virtual void in_background(std::function<void()> work) = 0;
};
std::unique_ptr<Launcher> system_launcher();

// The opener's URL scope: refused when a deny entry matches; admitted when an allow entry matches the whole
// URL text (case significant, "*" any run) and no program is named. The refusal reads
// "Not allowed to open url <url>" plus " with <program>" when one was named.
support::Result<void> check_open_url(const ScopeEntries* scope, std::string_view url, std::string_view with);

// The argument vectors the opener runs.
std::vector<std::string> open_url_command(std::string_view url, std::string_view with);
// org.freedesktop.FileManager1.ShowItems over D-Bus, and the fallback: xdg-open of the parent folder.
std::vector<std::string> show_items_command(std::string_view path);
std::vector<std::string> open_parent_command(std::string_view path);
// "file://" + the percent-encoded absolute path.
std::string file_uri(std::string_view absolute_path);

class PlatformCommands {
 public:
  PlatformCommands(const PackageIdentity& package, const ApplicationConfig& config, WindowPort& windows,
                   EventSink sink, std::unique_ptr<Launcher> launcher = system_launcher());

  // The implemented "plugin:" names.
  bool handles(std::string_view command) const;
  // Answers an admitted invocation; false when the name is not implemented here.
  bool invoke(const Invocation& invocation, const Admission& admission, const Responder& respond);

  EventBus& events() { return events_; }

 private:
  const PackageIdentity& package_;
  const ApplicationConfig& config_;
  WindowPort& windows_;
  EventBus events_;
  std::unique_ptr<Launcher> launcher_;
};

}  // namespace kavri::desktop
