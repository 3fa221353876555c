// The MCP endpoint's registry: the URL agents are told, the environment id stamped into their credentials,
// and the live credentials themselves. Each agent session gets its own bearer token; the registry keeps only
// the token's SHA-256 digest, so a token is never stored, logged or handed out again after issue.
//
// Time comes from support::default_clock() (tests swap it with a ScopedClock), randomness from
// support::default_random().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavri::server::mcp {

// A credential unused for longer than this is refused, and dropped at the next issue.
inline constexpr std::uint64_t kMcpIdleLifetimeMs = 86'400'000;
// Base64url without padding of 32 bytes.
inline constexpr std::size_t kMcpTokenLength = 43;

struct McpCredentialRecord {
  std::string environment_id;
  std::string thread_id;            // revocation goes by this
  std::string provider_session_id;  // fresh UUID v4 per issue
  std::string provider_instance_id;
  std::uint64_t last_used_ms = 0;
};

// What a successful resolve yields.
struct McpCredential {
  std::string environment_id;
  std::string thread_id;
  std::string provider_session_id;
  std::string provider_instance_id;
  bool operator==(const McpCredential&) const = default;
};

struct IssuedMcpCredential {
  std::string endpoint_url;
  std::string authorization;  // "Bearer " + token
  std::string provider_session_id;
};

// A listener's bound address as the registry needs it: the address in IPv4 dotted or IPv6 text form (an
// IPv6 zone may follow a '%'), and the port.
struct BoundAddress {
  std::string address;
  std::uint16_t port = 0;
};

class McpRegistry {
 public:
  McpRegistry() = default;
  McpRegistry(const McpRegistry&) = delete;
  McpRegistry& operator=(const McpRegistry&) = delete;

 private:
  friend void set_mcp_endpoint(McpRegistry&, const BoundAddress&);
  friend void set_mcp_environment_id(McpRegistry&, std::string);
  friend std::optional<std::string> mcp_endpoint(const McpRegistry&);
  friend std::optional<IssuedMcpCredential> issue_mcp_credential(McpRegistry&, std::string_view, std::string_view);
  friend std::optional<McpCredential> resolve_mcp_credential(McpRegistry&, std::string_view);
  friend void revoke_mcp_credentials(McpRegistry&, std::string_view);
  friend std::size_t mcp_credential_count(const McpRegistry&);

  // Digests are looked up through a string_view so that a check allocates nothing for the key.
  struct DigestHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view digest) const noexcept { return std::hash<std::string_view>{}(digest); }
  };

  mutable std::shared_mutex endpoint_lock_;  // "endpoint"
  std::optional<std::string> endpoint_;
  mutable std::shared_mutex environment_lock_;  // "environment id"
  std::string environment_id_;
  mutable std::mutex records_lock_;  // "mcp records"
  std::unordered_map<std::string, McpCredentialRecord, DigestHash, std::equal_to<>> records_;  // digest -> record
};

// The `/mcp` URL agents are told for a listener bound at `bound`: the unspecified addresses (0.0.0.0, ::)
// become 127.0.0.1, IPv6 hosts are bracketed in their canonical (RFC 5952) text.
std::string mcp_endpoint_url(const BoundAddress& bound);

// Every call replaces the URL: agents started afterwards are told the newest listener.
void set_mcp_endpoint(McpRegistry& registry, const BoundAddress& bound);
void set_mcp_environment_id(McpRegistry& registry, std::string environment_id);
std::optional<std::string> mcp_endpoint(const McpRegistry& registry);

// None while no listener has reported its address (and then nothing is stored). Prunes idle records.
std::optional<IssuedMcpCredential> issue_mcp_credential(McpRegistry& registry, std::string_view thread_id,
                                                        std::string_view provider_instance_id);
// A successful resolve renews the credential's last use; an idle one is refused but left for the next
// issue to prune.
std::optional<McpCredential> resolve_mcp_credential(McpRegistry& registry, std::string_view token);
// Removes every credential of the thread (exact match).
void revoke_mcp_credentials(McpRegistry& registry, std::string_view thread_id);
std::size_t mcp_credential_count(const McpRegistry& registry);

}  // namespace kavri::server::mcp
