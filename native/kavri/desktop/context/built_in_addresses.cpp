#include "kavri/desktop/context/built_in_addresses.hpp"

#ifndef KAVRI_PRESENCE_BASE_URL
#define KAVRI_PRESENCE_BASE_URL "https://vorn.kavricode.app"
#endif
#ifndef KAVRI_SSH_FEED_BASE
#define KAVRI_SSH_FEED_BASE "https://downloads.kavricode.app/apps/kavricode"
#endif

namespace kavri::desktop {

std::string_view built_in_presence_base() { return KAVRI_PRESENCE_BASE_URL; }
std::string_view built_in_feed_base() { return KAVRI_SSH_FEED_BASE; }

}  // namespace kavri::desktop
