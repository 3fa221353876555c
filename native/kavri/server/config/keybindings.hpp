#pragma once
// The resolved keybindings handed to the interface: built-in rules, then the user's keybindings.json rules,
// each user rule taking over its command, its condition given as the interface's tree.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server {
struct ServerIdentity;
}

namespace kavri::server::config {

// The interface's limits: rules in one list (keybindings.json, and the resolved list, of which only the last
// rules are kept), characters of a key text and of a condition, and levels of nesting in a condition (of
// parentheses, and of "!" in a row).
inline constexpr std::size_t kMaxKeybindingsCount = 256;
inline constexpr std::size_t kMaxKeybindingValueLength = 64;
inline constexpr std::size_t kMaxKeybindingWhenLength = 256;
inline constexpr int kMaxWhenExpressionDepth = 64;
// A command: the longest the interface knows is a script's, "script." and an id of 24 characters and ".run".
inline constexpr std::size_t kMaxKeybindingCommandLength = 64;
// keybindings.json at most: 256 rules at their longest, pretty-printed and with every character escaped that
// JSON escapes, fit. A larger file is not read: it counts as missing.
inline constexpr std::size_t kMaxKeybindingsFileBytes = 512 * 1024;

// {"key","metaKey","ctrlKey","shiftKey","altKey","modKey"} from text such as "mod+shift+d", or nothing when
// no piece names a key.
std::optional<support::Json> parse_keybinding_shortcut(std::string_view text);

// The tree of a condition such as "terminalFocus && !previewFocus" in the interface's `whenAst` form
// ({"type":"identifier","name"}, {"type":"not","node"}, {"type":"and"|"or","left","right"}), or nothing when the
// text is not a condition (an empty text among them, and one longer than kMaxKeybindingWhenLength).
std::optional<support::Json> parse_keybinding_when_expression(std::string_view text);

// The 45 built-in resolved rules, in order.
support::Json default_keybindings();

// The rules of `<state_dir>/keybindings.json` as they stand: the array it holds, or nothing when it cannot be
// read (missing, larger than kMaxKeybindingsFileBytes, not JSON, not an array).
std::optional<support::Json> read_keybindings_file(const std::filesystem::path& state_dir);

// Built-in rules overlaid with `<state_dir>/keybindings.json` (read afresh; a file that cannot be read and
// unusable entries are passed over in silence), capped at the last kMaxKeybindingsCount rules.
support::Json load_keybindings(const std::filesystem::path& state_dir);
support::Json load_keybindings(const ServerIdentity& identity);

}  // namespace kavri::server::config
