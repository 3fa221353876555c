// The log target of the Claude settings sync.
#pragma once

#include <string_view>

namespace kavri::server::claude_config {

inline constexpr std::string_view kSyncLogTarget = "kavri_server::claude_sync";
inline constexpr std::string_view kStatuslineLogTarget = "kavri_server::statusline";

}  // namespace kavri::server::claude_config
