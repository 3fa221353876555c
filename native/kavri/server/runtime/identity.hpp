// The server's identity: the environment id and the owner's bearer token kept as small text files in the
// state directory, created with random values at the first start and stable across restarts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/support/error.hpp"

namespace kavri::server {

struct ListenAddr {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the system chooses
  bool operator==(const ListenAddr&) const = default;
};

struct ServerIdentity {
  std::filesystem::path state_dir;
  contracts::EnvironmentId environment_id;
  std::string server_token;  // the owner's key: never log it
  std::string host_name;
  std::string server_version;
  ListenAddr listen_addr;
  // The update path the environment descriptor offers clients: "respawn" (the server updates itself over RPC),
  // "desktop-managed" (only an update of the desktop program helps), none (the server is relaunched by hand).
  std::optional<std::string> self_update = "respawn";
};

// Creates the state directory (0700), reads `environment-id` and `server-token` or writes new values
// (the token file 0600), and works out the host name. Fails only when the directory cannot be created or a
// new file cannot be written.
support::Result<ServerIdentity> load_server_identity(const std::filesystem::path& state_dir, ListenAddr listen_addr);

// Where the event store lives in the state directory.
inline std::filesystem::path store_path(const std::filesystem::path& state_dir) { return state_dir / "kavri.sqlite"; }

// The host name as the server reports it: /etc/hostname (trimmed), else HOSTNAME, else COMPUTERNAME, else
// "kavricode". `hostname_file` is a parameter for tests.
std::string resolve_host_name(const std::filesystem::path& hostname_file = "/etc/hostname");

}  // namespace kavri::server
