// The whole life of the desktop process: logging and the crash hook, the asynchronous runtime, the
// application context, the splash while the embedded server starts, then the main window with the
// interface and its bridge, until the window closes. Never returns.
#pragma once

#include <functional>
#include <string_view>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/commands/platform_commands.hpp"
#include "kavri/desktop/context/ui_assets.hpp"
#include "kavri/desktop_shell/embedded.hpp"

namespace kavri::desktop_shell {

// What the desktop's own subsystems reach of the shell when they plug in.
struct ShellServices {
  desktop::CommandTable& table;    // handlers are set before the window loop starts
  desktop::WindowPort& windows;    // main thread only
  desktop::EventBus& events;       // "desktop:*" events to the pages, from any thread
  std::function<void(std::function<void()>)> run_on_runtime;
  std::function<void(std::function<void()>)> run_on_main_thread;
  // A page's command through the command authority and the command tables, as the main page's are
  // (preview pages post theirs under their own labels).
  std::function<void(desktop::Invocation, desktop::Responder)> route;
  // The embedded server's facts once it runs (after the main window opened); null before.
  std::function<const EmbeddedServer*()> shell;
};

// The subsystems of the desktop that plug into the shell; each default does nothing.
struct ShellHooks {
  // Registers the desktop commands' handlers (the shell registers `window_state` itself).
  std::function<void(ShellServices&)> register_commands;
  // After the main window was shown: network exposure restore, the update task, the presence daemon.
  std::function<void(ShellServices&, const EmbeddedServer&)> after_main_window;
  EmbeddedHooks embedded = default_embedded_hooks();
};

// `argv` may hold "--automation" in builds made for tests: the main web view is then handed to a WebDriver
// session. The program takes no other arguments.
[[noreturn]] void run(desktop::UiAssetTable assets, int argc, char** argv, ShellHooks hooks = {});

}  // namespace kavri::desktop_shell
