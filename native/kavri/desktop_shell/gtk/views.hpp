// The shell's windows: the splash, and the main window whose web view shows the interface from the
// application's scheme with the page scripts and the bridge, answers the page's messages and keeps the page
// on the application's own pages.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/commands/platform_commands.hpp"
#include "kavri/desktop/context/application_context.hpp"
#include "kavri/support/error.hpp"

namespace kavri::desktop_shell {

struct ViewsSetup {
  const desktop::ApplicationContext* context = nullptr;
  std::optional<std::filesystem::path> state_dir;  // web view data in its `webview/`; none: kept in memory
  bool automation = false;
  // GL is the software driver (no graphics device): the interface is painted on the processor, uncomposited, without
  // WebGL or view transitions.
  bool software_rendering = false;
  // A page's command, on the main thread; the responder may be called from any thread.
  std::function<void(desktop::Invocation, desktop::Responder)> on_message;
  // The main window was resized, changed focus or its maximized or fullscreen state.
  std::function<void()> on_window_change;
  // The user asked to close the main window (before it goes).
  std::function<void()> on_exit_requested;
  std::function<void()> on_closed;
};

class Views {
 public:
  Views();
  ~Views();
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;

  // The web context with the application's scheme; once, after GTK started.
  void setup(ViewsSetup setup);
  // The splash window, black, on the screen at once; its page (the script in a blank document) comes with
  // `fill_splash`, since making a web view takes longer than showing a window.
  support::Result<void> show_splash();
  void fill_splash(const std::string& script);
  void close_splash();
  // Creates the main window with the scripts (in order, top frame, document start, application pages only),
  // loads the entry page and shows it.
  support::Result<void> open_main(std::vector<std::string> scripts);
  // Evaluates a script in the web view with that label, from any thread; unknown labels are ignored.
  void evaluate(std::string_view webview, std::string script);
  desktop::WindowPort& window_port();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kavri::desktop_shell
