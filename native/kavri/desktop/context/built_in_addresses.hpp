// The addresses this build was configured with. They live in one small unit of their own, the only one
// compiled with the build's address options, so that the sources using them stay in the library's batch.
#pragma once

#include <string_view>

namespace kavri::desktop {

// The presence service's built-in base address.
std::string_view built_in_presence_base();
// The release feed base that remote machines install `kavri` from over SSH.
std::string_view built_in_feed_base();

}  // namespace kavri::desktop
