/*
 * Tests the window state JSON against a fake window port whose public flags each test flips
 * between calls, and the resize filter with plain numbers. The JSON is compared as text, so key
 * order and spacing count as well as the values.
 */
#include "kavri/desktop_shell/window_state.hpp"

#include <gtest/gtest.h>

namespace kavri::desktop_shell {
namespace {

// A window port that knows one window, or none.
class FakeWindows final : public desktop::WindowPort {
 public:
  bool present = true;
  bool fullscreen = false;
  bool maximized = false;
  // Fails one query while the window is present, so the two flags can be seen to fall back
  // independently.
  bool failing_fullscreen_query = false;

  support::Result<void> start_dragging(std::string_view) override { return {}; }
  support::Result<void> toggle_maximize(std::string_view, bool) override { return {}; }
  support::Result<bool> is_fullscreen(std::string_view label) override {
    // Checking the label also catches a caller that asks for a window other than "main".
    if (!present || label != "main" || failing_fullscreen_query) return support::fail("window not found");
    return fullscreen;
  }
  support::Result<bool> is_maximized(std::string_view label) override {
    if (!present || label != "main") return support::fail("window not found");
    return maximized;
  }
  support::Result<void> close(std::string_view) override { return {}; }
  support::Result<void> minimize(std::string_view) override { return {}; }
  support::Result<void> set_fullscreen(std::string_view, bool) override { return {}; }
  support::Result<void> toggle_devtools(std::string_view) override { return {}; }
};

TEST(WindowState, ReportsTheMainWindowAndFalseForWhatCannotBeAsked) {
  FakeWindows windows;
  windows.maximized = true;
  EXPECT_EQ(support::to_json_text(build_window_state(windows)), R"({"fullscreen":false,"maximized":true})");
  // Fullscreen is really on here, so the false in the result can only come from the failed query.
  windows.fullscreen = true;
  windows.failing_fullscreen_query = true;
  EXPECT_EQ(support::to_json_text(build_window_state(windows)), R"({"fullscreen":false,"maximized":true})");
  windows.present = false;
  EXPECT_EQ(support::to_json_text(build_window_state(windows)), R"({"fullscreen":false,"maximized":false})");
}

TEST(WindowChangeFilter, ReportsSizeChangesNotMoves) {
  WindowChangeFilter filter;
  // Differs from the filter's initial size, so the first call reports a change.
  EXPECT_TRUE(filter.resized(1100, 780));
  EXPECT_FALSE(filter.resized(1100, 780));  // a move keeps the size
  // A change of width alone is enough.
  EXPECT_TRUE(filter.resized(900, 780));
}

}  // namespace
}  // namespace kavri::desktop_shell
