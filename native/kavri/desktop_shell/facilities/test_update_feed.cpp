#include "kavri/desktop_shell/facilities/test_update_feed.hpp"

#include <cstdlib>

#include "kavri/desktop_shell/build_options.hpp"

namespace kavri::desktop_shell {

// Only builds for tests listen to the variables: a build for people keeps the feed and the key it was built with,
// whatever its environment says.
void apply_test_update_feed(desktop::HttpUpdaterConfig& config) {
  if (!test_update_feed_build()) return;
  desktop::apply_loopback_feed_override(config, std::getenv("KAVRI_DESKTOP_UPDATE_FEED"),
                                        std::getenv("KAVRI_DESKTOP_UPDATE_PUBKEY"));
}

}  // namespace kavri::desktop_shell
