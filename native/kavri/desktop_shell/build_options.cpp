/*
 * Turns two compile-time macros into plain functions, so that callers can branch on an ordinary
 * bool.
 */
#include "kavri/desktop_shell/build_options.hpp"

namespace kavri::desktop_shell {

bool automation_build() {
#ifdef KAVRI_DESKTOP_AUTOMATION
  return true;
#else
  return false;
#endif
}

bool test_update_feed_build() {
#ifdef KAVRI_DESKTOP_TEST_UPDATE_FEED
  return true;
#else
  return false;
#endif
}

}  // namespace kavri::desktop_shell
