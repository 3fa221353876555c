// Matching of user keybinding rules (JSON objects {"key", "command", "when"?}) for the keybinding edits.
#pragma once

#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// True when `element` is an object whose "key" and "command" are strings equal byte for byte to `key` and
// `command`, and either `when` is null (not given) or the element has a "when" deep-equal to it. An element
// without "when" never matches a given `when`, even a JSON null.
bool keybinding_rule_matches(const support::Json& element, std::string_view key, std::string_view command,
                             const support::Json* when);

// Removes from the array `rules`, in place and keeping the order of the rest, every element that matches
// `rule`: its "key" and "command" read as strings (anything else reads as ""), its "when" given when present.
// Anything but an array is left alone.
void remove_matching_keybindings(support::Json& rules, const support::Json& rule);

}  // namespace kavri::server::methods
