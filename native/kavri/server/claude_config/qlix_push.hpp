// Handing a saved settings change to the account-switching tool: on a machine where `qlix` manages the
// Claude settings sync itself, `qlix settings push` carries the change to the user's other machines. The
// outcome becomes the `sync` member of the update's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "kavri/server/claude_config/settings_context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// A tool that never ends must not hold the save's answer forever.
inline constexpr std::chrono::seconds kQlixPushLimit{60};

// The version in the tool's output: the number inside the first "(v...)", up to the next "(v" and cut at
// ")"; a leading "+" is allowed. None for anything else.
std::optional<std::uint64_t> qlix_push_version(std::string_view output);

// The last line of `text` (a final line end opens no empty line), trimmed; none when there is no line or
// it is blank.
std::optional<std::string> last_output_line(std::string_view text);

// A ClaudeCodeSettingsSync object: "skipped" without a link or without the program, "failed" when it cannot
// start, ends with another code (the last line of its error output, else of its output) or runs past
// kQlixPushLimit ("qlix settings push timed out"), else "pushed" with the version it reports. Blocking.
support::Json push_settings_with_qlix(const ClaudeSettingsDeps& deps);

}  // namespace kavri::server::claude_config
