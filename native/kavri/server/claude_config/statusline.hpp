// The account pool's status line for Claude Code in the terminal: a Node.js bundle downloaded from the
// account service into the home folder and wired into Claude's user settings as its `statusLine` command,
// kept current by an hourly check of the periodic sync task. The status record tells the interface what
// it may offer.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kavri/server/claude_config/sync_pass.hpp"
#include "kavri/server/methods/operation_result.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// A served bundle shorter than this is not the bundle.
inline constexpr std::size_t kStatuslineMinBytes = 1000;
inline constexpr std::size_t kStatuslineMaxBytes = 32 * 1024 * 1024;
inline constexpr std::chrono::seconds kStatuslineCheckGap{3600};

// home / .plek-statusline / plek-statusline.js; none without HOME or USERPROFILE.
std::optional<std::filesystem::path> statusline_bundle_path(const GetEnv& getenv = {});

// Whether a regular file named `node` is in one of cli_search_dirs.
bool node_available(const GetEnv& getenv = {});

// Claude's settings object; {} when it is missing or not a JSON object.
support::Json read_claude_settings_object(const GetEnv& getenv = {});

// The `statusLine` entry that runs `bundle` with node.
support::Json statusline_entry(const std::filesystem::path& bundle);

// The six booleans of QlixStatuslineStatus. Never fails.
support::Json statusline_status(const SyncEnvironment& env);

// The bundle's bytes from "{server}/statusline", or the failure text.
std::expected<std::string, std::string> fetch_statusline_bundle(const std::string& server);

// Downloads, writes and wires the bundle; the status after it, or the failure text. An unparsable
// settings.json is refused, never replaced.
std::expected<support::Json, std::string> install_statusline(const SyncEnvironment& env);
// Unwires our entry (another tool's is left alone) and deletes the bundle; the status after it.
std::expected<support::Json, std::string> remove_statusline(const SyncEnvironment& env);

// Replaces an installed bundle with a changed download, at most once per kStatuslineCheckGap.
void check_statusline_update(const SyncEnvironment& env);
inline void check_statusline_update() { check_statusline_update(sync_environment()); }

// Forgets the last update check (tests).
void reset_statusline_check();

}  // namespace kavri::server::claude_config
