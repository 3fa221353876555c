// The desktop's small file and text helpers: its JSON files in the state directory, the record with which
// it announces its own server and the presence switch. The SSH target texts live with the SSH layer
// (desktop/ssh/ssh_target.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/qlix/link_file.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop_shell {

// The named file's UTF-8 text, unchanged, when it holds anything but white space; nothing for a missing,
// unreadable, non-UTF-8, empty or blank file.
std::optional<std::string> read_nonblank_file(const std::filesystem::path& dir, std::string_view name);

// Writes through a sibling whose last extension is replaced by "tmp", then renames it over the target.
// Errors read "<target path>: <system message>".
support::Result<void> write_file_atomically(const std::filesystem::path& dir, std::string_view name,
                                            std::string_view bytes);

// Deletes the named file; every failure is ignored.
void remove_file_quietly(const std::filesystem::path& dir, std::string_view name);

// {"id":"desktop-core","isAddon":false,"kind":"core","label":"KavriCode desktop"}
support::Json build_core_endpoint();

// The presence switch of `discord-presence.json`: {"enabled": bool} as an object or a one-element array; other
// keys are ignored. Missing text or key, bad JSON and a repeated key all read as false.
bool decode_presence_enabled(const std::optional<std::string>& text);

// The presence service of a machine linked to the account pool is the link's `server`, as stored; none
// without a link. Loaded anew at each call, as the link can come and go while the program runs.
std::optional<std::string> linked_presence_server(const server::qlix::QlixPlaces& places);

}  // namespace kavri::desktop_shell
