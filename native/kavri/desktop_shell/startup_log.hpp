// The desktop's logging: the filter (only the variable's target directives change levels; everything else
// logs at info) and the file layer `logs/desktop.log` in the state directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "kavri/support/log.hpp"

namespace kavri::desktop_shell {

// The directives of `variable` that name a target ("kavri_server=debug"; a bare target means trace), over a
// default of info. Bare levels and directives that cannot be read are dropped.
support::log::Filter desktop_log_filter(std::optional<std::string_view> variable);

// Creates `logs/` and opens `logs/desktop.log` for appending; its path when that worked, else nothing.
std::optional<std::filesystem::path> open_desktop_log(const std::optional<std::filesystem::path>& state_dir);

// Installs the logger: the console (coloured unless NO_COLOR is non-empty) and the file when given.
void init_desktop_logging(const std::optional<std::filesystem::path>& log_path);

}  // namespace kavri::desktop_shell
