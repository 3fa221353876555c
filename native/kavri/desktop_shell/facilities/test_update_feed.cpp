#include "kavri/desktop_shell/facilities/test_update_feed.hpp"

#include <cstdlib>

namespace kavri::desktop_shell {

// Only builds for tests listen to the variables: a build for people keeps the feed and the key it was built with,
// whatever its environment says.
void apply_test_update_feed([[maybe_unused]] desktop::HttpUpdaterConfig& config) {
#if KAVRI_DESKTOP_TEST_UPDATE_FEED
  desktop::apply_loopback_feed_override(config, std::getenv("KAVRI_DESKTOP_UPDATE_FEED"),
                                        std::getenv("KAVRI_DESKTOP_UPDATE_PUBKEY"));
#endif
}

}  // namespace kavri::desktop_shell
