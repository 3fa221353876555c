// The update feed of an update check run on one machine (builds for tests only).
#pragma once

#include "kavri/desktop/commands/http_updater.hpp"

namespace kavri::desktop_shell {

void apply_test_update_feed(desktop::HttpUpdaterConfig& config);

}  // namespace kavri::desktop_shell
