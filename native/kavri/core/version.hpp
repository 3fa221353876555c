// The program's version, fixed at build time.
#pragma once

#include <string_view>

namespace kavri::core {

inline constexpr std::string_view kVersion = KAVRI_VERSION;

}  // namespace kavri::core
