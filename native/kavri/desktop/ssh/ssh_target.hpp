// The machine an SSH environment runs on, and the texts derived from it: the destination handed to ssh, the
// key its tunnel is filed under, the host named in messages. Also the small readers of ssh's and the
// bootstrap script's output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::ssh {

struct SshTarget {
  std::string alias;
  std::string hostname;
  std::optional<std::string> username;
  std::optional<std::uint16_t> port;
};

// From {"alias", "hostname", "username"?, "port"?} (other keys ignored) or the array of the four values.
// Errors read "invalid SshTarget: <what>".
support::Result<SshTarget> decode_ssh_target(const support::Json& value);
// Refuses a host or user name ssh could read as an option or that is not one word: "invalid SSH target: <field>".
support::Result<void> check_ssh_target(const SshTarget& target);
support::Json ssh_target_json(const SshTarget& target);

// The alias when it is not blank, else the hostname; untrimmed.
std::string ssh_host_name(const SshTarget& target);
// "user@host" when the user name is not blank, else "host".
std::string format_ssh_destination(const SshTarget& target);
// "user@host:port": the user name unchanged (empty when absent), the port 22 when absent.
std::string format_ssh_target_key(const SshTarget& target);

// An unsigned 16-bit decimal with an optional single leading "+"; nothing for anything else.
std::optional<std::uint16_t> parse_port_text(std::string_view text);
// The trimmed rest of the first line (LF or CRLF ends) that starts with `prefix`; nothing when that rest is
// blank or no line starts with it.
std::optional<std::string> find_prefixed_line_value(std::string_view text, std::string_view prefix);
// ssh's error output that asks for another way to log in: "permission denied", "password" or "too many
// authentication failures", in any ASCII case.
// ssh's error output without its own notices about known hosts ("Warning: Permanently added …"), which say
// nothing of why a run failed and would hide the remote's message, and without the frame and general advice
// of its changed-host-key warning, which would bury the key, the known_hosts line and the way to mend it.
std::string without_ssh_notices(std::string_view error_output);
bool is_ssh_auth_failure(std::string_view error_output);

}  // namespace kavri::desktop::ssh
