// The whole life of the desktop process: logging and the crash hook, the asynchronous runtime, the
// application context, the splash while the embedded server starts, then the main window with the
// interface and its bridge, until the window closes. Never returns.
#pragma once

#include "kavri/desktop/context/ui_assets.hpp"

namespace kavri::desktop_shell {

// `argv` may hold "--automation" in builds made for tests: the main web view is then handed to a WebDriver
// session. The program takes no other arguments.
[[noreturn]] void run(desktop::UiAssetTable assets, int argc, char** argv);

}  // namespace kavri::desktop_shell
