// Small pieces the desktop command files share: reading text files and JSON members the way the commands
// read them, timestamps, and attaching handlers to the command table.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/desktop/commands/command_table.hpp"

namespace kavri::desktop::detail {

bool valid_utf8(std::string_view s);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole(const std::filesystem::path& path);
bool blank(std::string_view text);

// An object's member of the kind asked for, else empty, false or null.
std::string text_member(const support::Json& element, std::string_view key);
bool true_member(const support::Json& element, std::string_view key);
const support::Json* array_member(const support::Json& element, std::string_view key);

// The current time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string iso_now();

inline void add_sync(CommandTable& table, std::string_view name, std::function<CommandResult(const CommandCall&)> body) {
  (void)table.set_handler(name, sync_handler(std::move(body)));
}
inline void add_async(CommandTable& table, std::string_view name, CommandHandler handler) {
  (void)table.set_handler(name, std::move(handler));
}

}  // namespace kavri::desktop::detail
