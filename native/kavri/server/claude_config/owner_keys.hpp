// Which Claude settings choose what Claude Code runs or allows: hooks, the key helper, the environment, the
// status line program and the permission rules. Only the owner changes them.
#pragma once

#include <array>
#include <string_view>

#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

inline constexpr std::array<std::string_view, 5> kOwnerOnlySettingKeys = {"apiKeyHelper", "env", "hooks",
                                                                          "permissions", "statusLine"};

// Whether a claudeCode.updateSettings call with these parameters sets or changes one of those keys: a
// `patch` object that names one (a `replace` object wins over it), or a `replace` object whose value for
// one differs from the settings file's (a missing or unreadable file counts as empty). Reads the file only
// for a replace.
bool settings_change_touches_owner_keys(const support::Json& params, const GetEnv& getenv = {});

}  // namespace kavri::server::claude_config
