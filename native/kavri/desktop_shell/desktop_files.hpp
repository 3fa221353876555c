// The desktop's small file and text helpers: its JSON files in the state directory, the record with which
// it announces its own server, the texts derived from an SSH target and the reader of "KEY=value" lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

struct SshTarget {
  std::string hostname;
  std::string alias;
  std::optional<std::string> username;
  std::optional<std::uint16_t> port;
};

// "user@host" or "host"; the host is the hostname unless it is blank, then the alias.
std::string format_ssh_destination(const SshTarget& target);
// "user@host:port", the user name unchanged (empty when absent), the port 22 when absent.
std::string format_ssh_target_key(const SshTarget& target);

// The presence switch of `discord-presence.json`: {"enabled": bool} as an object or a one-element array; other
// keys are ignored. Missing text or key, bad JSON and a repeated key all read as false.
bool decode_presence_enabled(const std::optional<std::string>& text);

// The trimmed rest of the first line (LF or CRLF ends) that starts with `prefix`; nothing when that rest is
// blank or no line starts with it.
std::optional<std::string> find_prefixed_line_value(std::string_view text, std::string_view prefix);

}  // namespace kavri::desktop_shell
