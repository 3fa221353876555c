/*
 * Asks the window port for two flags and packs them into JSON, and separately drops resize notices
 * that repeat the last size.
 */
#include "kavri/desktop_shell/window_state.hpp"

namespace kavri::desktop_shell {

support::Json build_window_state(desktop::WindowPort& windows) {
  const auto fullscreen = windows.is_fullscreen(kMainLabel);
  const auto maximized = windows.is_maximized(kMainLabel);
  support::Json state = support::Json::object();
  state["fullscreen"] = fullscreen.value_or(false);
  state["maximized"] = maximized.value_or(false);
  return state;
}

bool WindowChangeFilter::resized(int width, int height) {
  // The stored size starts at -1 by -1, so a first real size is reported.
  if (width == width_ && height == height_) return false;
  width_ = width;
  height_ = height;
  return true;
}

}  // namespace kavri::desktop_shell
