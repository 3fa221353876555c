/*
 * Hands the key, key id and feed compiled into this unit to callers.
 */
#include "release_pin.hpp"

namespace kavri::app {

ReleasePin release_pin() { return {KAVRI_RELEASE_KEY, KAVRI_RELEASE_KEY_ID, KAVRI_RELEASE_FEED_URL}; }

}  // namespace kavri::app
