// The write side of the Claude Code settings editor: a patch (top-level keys set, or removed with null) or a
// whole new document is checked against the settings schema, written atomically over settings.json,
// handed to the settings sync, and answered with a fresh snapshot carrying the sync's outcome.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "kavri/server/claude_config/settings_context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// A patch or document nested deeper than this is refused before anything is read.
inline constexpr std::size_t kSettingsDepthLimit = 128;

// How deeply `value` nests: 0 for a scalar, 1 for an object or array of scalars. Iterative.
std::size_t json_depth(const support::Json& value);

// The new document: `replace` whole when given, else the file's object with `patch`'s members applied in key
// order (null removes a key; any other value replaces it whole). "pass patch or replace" without either.
std::expected<support::Json, std::string> apply_settings_change(support::Json current,
                                                                const std::optional<support::Json>& patch,
                                                                const std::optional<support::Json>& replace);

// The schema errors of `document`'s keys that the schema's "properties" names, in key order; empty when
// it is valid.
std::vector<std::string> validate_settings_document(const support::Json& schema, const support::Json& document);

// The snapshot after the write with "sync" added, or the error text. The file's lock is held from the read
// to the rename, not during the sync (which may write the file itself). Blocking.
std::expected<support::Json, std::string> update_claude_settings(const ClaudeSettingsRequest& request,
                                                                 const std::optional<support::Json>& patch,
                                                                 const std::optional<support::Json>& replace,
                                                                 const ClaudeSettingsDeps& deps = {});

}  // namespace kavri::server::claude_config
