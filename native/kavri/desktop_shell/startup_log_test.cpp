/*
 * Runs a table of variable texts through desktop_log_filter and checks the level that the
 * resulting filter gives one target, without touching the environment or the log file.
 */
#include "kavri/desktop_shell/startup_log.hpp"

#include <gtest/gtest.h>

namespace kavri::desktop_shell {
namespace {

using support::log::Level;

TEST(DesktopLogFilter, OnlyTargetDirectivesChangeLevels) {
  struct Case {
    std::optional<std::string_view> variable;
    std::string_view target;
    Level expected;
  };
  // Some texts appear twice with different targets, to show both that a directive takes effect and
  // that other targets stay at info. "kavri_server::ws" also shows that a directive for
  // "kavri_server" covers the targets below it.
  const Case cases[] = {
      {std::nullopt, "kavri_desktop_lib", Level::info},
      {"debug", "kavri_desktop_lib", Level::info},  // a bare level is replaced by info
      {"kavri_desktop_lib=debug", "kavri_desktop_lib", Level::debug},
      {"kavri_desktop_lib=debug", "kavri_server::ws", Level::info},
      {"error,kavri_server=warn", "kavri_server::ws", Level::warn},
      {"error,kavri_server=warn", "kavri_desktop_lib", Level::info},
      {"kavri_server", "kavri_server", Level::trace},
      {"kavri_server=loud, kavri_desktop_lib=error", "kavri_server", Level::info},  // unreadable: skipped
      {"kavri_server=loud, kavri_desktop_lib=error", "kavri_desktop_lib", Level::error},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_log_filter(c.variable).level_for(c.target), c.expected)
        << c.variable.value_or("(unset)") << " / " << c.target;
}

}  // namespace
}  // namespace kavri::desktop_shell
