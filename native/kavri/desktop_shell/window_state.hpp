// The main window's state as the interface's own title bar needs it: {"fullscreen", "maximized"}, computed
// fresh on each request and on each resize or focus change, false for what cannot be asked.
#pragma once

#include "kavri/desktop/commands/platform_commands.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop_shell {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kWindowStateEvent = "desktop:window-state";

// Asks the window labelled "main"; a window that is missing or cannot be asked reports false.
support::Json build_window_state(desktop::WindowPort& windows);

// Which window changes are reported: a change of size (not a move), of focus, or of the maximized or
// fullscreen state.
class WindowChangeFilter {
 public:
  bool resized(int width, int height);

 private:
  int width_ = -1;
  int height_ = -1;
};

}  // namespace kavri::desktop_shell
