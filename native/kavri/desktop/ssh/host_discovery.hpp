// The SSH hosts this machine already knows, for the remote-environments page: the literal aliases of the
// user's OpenSSH `config` (following Include, at most nine levels) and the names in `known_hosts`. Only
// reads files; missing or malformed ones contribute nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::desktop::ssh {

struct SshConfigHost {
  std::string alias;
  std::optional<std::string> hostname;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;
};

// HOME, else USERPROFILE, else "/".
std::filesystem::path ssh_home_dir();

// Reads one configuration file into `hosts`, following its includes; `visited` keeps every file a read was
// started for.
void parse_ssh_config(const std::filesystem::path& home, const std::filesystem::path& file,
                      std::vector<SshConfigHost>& hosts, std::vector<std::filesystem::path>& visited, int depth);

// Only "*" is special, matching any run of characters.
bool matches_file_pattern(std::string_view pattern, std::string_view name);

// [{alias, hostname, username, port, source: "ssh-config" | "known-hosts"}], configuration entries first.
support::Json scan_ssh_hosts(const std::filesystem::path& home);

}  // namespace kavri::desktop::ssh
