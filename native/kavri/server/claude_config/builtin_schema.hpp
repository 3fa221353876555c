// The settings schema built into the program, the last resort when the schema store cannot be reached and
// nothing is cached: a JSON Schema draft-07 document with local definitions under "$defs"
// (permissionRule, hookCommand, hookMatcher) and the settings keys under "properties".
#pragma once

#include <string_view>

namespace kavri::server::claude_config {

extern const std::string_view kBuiltinClaudeSettingsSchema;

}  // namespace kavri::server::claude_config
