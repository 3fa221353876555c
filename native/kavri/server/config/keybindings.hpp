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

// The interface refuses a resolved list longer than this; only the last rules are kept.
inline constexpr std::size_t kMaxResolvedKeybindings = 256;

// {"key","metaKey","ctrlKey","shiftKey","altKey","modKey"} from text such as "mod+shift+d", or nothing when
// no piece names a key.
std::optional<support::Json> parse_keybinding_shortcut(std::string_view text);

// The tree of a condition such as "terminalFocus && !previewFocus" in the interface's `whenAst` form
// ({"type":"identifier","name"}, {"type":"not","node"}, {"type":"and"|"or","left","right"}), or nothing when the
// text is not a condition (an empty text among them).
std::optional<support::Json> parse_keybinding_when_expression(std::string_view text);

// The 45 built-in resolved rules, in order.
support::Json default_keybindings();

// Built-in rules overlaid with `<state_dir>/keybindings.json` (read afresh; a missing or malformed file and
// unusable entries are passed over in silence), capped at the last kMaxResolvedKeybindings rules.
support::Json load_keybindings(const std::filesystem::path& state_dir);
support::Json load_keybindings(const ServerIdentity& identity);

}  // namespace kavri::server::config
