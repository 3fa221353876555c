#include "kavri/server/mcp/registry.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "kavri/support/clock.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/random.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::mcp {

namespace {

using Digest = std::array<char, 64>;

// Fetched once: an implicit fetch on every digest would cost a provider look-up per MCP request.
const EVP_MD* sha256() {
  static const EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!fetched) support::fatal("SHA-256 is not available");
    return fetched;
  }();
  return md;
}

// SHA-256 of the token's bytes as 64 lower-case hexadecimal digits.
Digest token_digest(std::string_view token) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(token.data(), token.size(), md, &len, sha256(), nullptr) != 1 || len != 32)
    support::fatal("SHA-256 digest failed");
  static constexpr char hex[] = "0123456789abcdef";
  Digest out{};
  for (unsigned i = 0; i < 32; ++i) {
    out[2 * i] = hex[md[i] >> 4];
    out[2 * i + 1] = hex[md[i] & 0xF];
  }
  return out;
}

std::string_view view(const Digest& digest) { return {digest.data(), digest.size()}; }

// Two random version-4 UUIDs' raw bytes, base64url without padding.
std::string new_token() {
  std::array<std::byte, 32> b{};
  if (auto r = support::default_random().fill(b); !r)
    support::fatal("could not retrieve random bytes for an MCP credential: " + r.error().to_string());
  for (std::size_t half : {0u, 16u}) {
    b[half + 6] = (b[half + 6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
    b[half + 8] = (b[half + 8] & std::byte{0x3F}) | std::byte{0x80};  // variant 10
  }
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve(kMcpTokenLength);
  std::size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const auto v = std::to_integer<unsigned>(b[i]) << 16 | std::to_integer<unsigned>(b[i + 1]) << 8 |
                   std::to_integer<unsigned>(b[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 0x3F];
  }
  // 32 = 10 * 3 + 2: the last two bytes give three characters.
  const auto v = std::to_integer<unsigned>(b[i]) << 16 | std::to_integer<unsigned>(b[i + 1]) << 8;
  for (int shift : {18, 12, 6}) out += alphabet[(v >> shift) & 0x3F];
  return out;
}

std::uint64_t now_ms() {
  const auto nanos = support::default_clock().now_unix_nanos();
  return nanos <= 0 ? 0 : static_cast<std::uint64_t>(nanos / 1'000'000);
}

// A clock set back makes the age 0 rather than wrapping round.
bool idle_expired(const McpCredentialRecord& record, std::uint64_t now) {
  const std::uint64_t age = now > record.last_used_ms ? now - record.last_used_ms : 0;
  return age > kMcpIdleLifetimeMs;
}

// RFC 5952: lower-case hex without leading zeros, the longest run (first on ties) of two or more zero
// groups as "::", IPv4-mapped addresses with the IPv4 part in dotted form.
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
  char buf[64];
  const bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char c) { return c == 0; }) &&
                      bytes[10] == 0xFF && bytes[11] == 0xFF;
  if (mapped) {
    std::snprintf(buf, sizeof buf, "::ffff:%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
    return buf;
  }
  std::array<unsigned, 8> groups{};
  for (std::size_t g = 0; g < 8; ++g) groups[g] = unsigned{bytes[2 * g]} << 8 | bytes[2 * g + 1];
  int best = -1, best_len = 0;
  for (int g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    int end = g;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - g > best_len) best = g, best_len = end - g;
    g = end;
  }
  if (best_len < 2) best = -1;
  std::string out;
  for (int g = 0; g < 8; ++g) {
    if (g == best) {
      out += "::";
      g += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[g]);
    out += buf;
  }
  return out;
}

std::string host_text(std::string_view address) {
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  const std::string text(address);
  std::array<unsigned char, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
    if (v4 == std::array<unsigned char, 4>{}) return "127.0.0.1";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v4[0], v4[1], v4[2], v4[3]);
    return buf;
  }
  // A zone (link-local interface) stays in the URL, its '%' escaped.
  const auto percent = text.find('%');
  const std::string bare = text.substr(0, percent);
  std::array<unsigned char, 16> v6{};
  if (inet_pton(AF_INET6, bare.c_str(), v6.data()) == 1) {
    if (v6 == std::array<unsigned char, 16>{}) return "127.0.0.1";
    std::string host = "[" + ipv6_text(v6);
    if (percent != std::string::npos) host += "%25" + text.substr(percent + 1);
    return host + "]";
  }
  // Not an address literal (a host name): as given.
  return text.find(':') == std::string::npos ? text : "[" + text + "]";
}

}  // namespace

std::string mcp_endpoint_url(const BoundAddress& bound) {
  return "http://" + host_text(bound.address) + ":" + std::to_string(bound.port) + "/mcp";
}

void set_mcp_endpoint(McpRegistry& registry, const BoundAddress& bound) {
  std::string url = mcp_endpoint_url(bound);
  std::unique_lock lock(registry.endpoint_lock_);
  registry.endpoint_ = std::move(url);
}

void set_mcp_environment_id(McpRegistry& registry, std::string environment_id) {
  std::unique_lock lock(registry.environment_lock_);
  registry.environment_id_ = std::move(environment_id);
}

std::optional<std::string> mcp_endpoint(const McpRegistry& registry) {
  std::shared_lock lock(registry.endpoint_lock_);
  return registry.endpoint_;
}

std::optional<IssuedMcpCredential> issue_mcp_credential(McpRegistry& registry, std::string_view thread_id,
                                                        std::string_view provider_instance_id) {
  auto endpoint = mcp_endpoint(registry);
  if (!endpoint) return std::nullopt;
  std::string environment_id;
  {
    std::shared_lock lock(registry.environment_lock_);
    environment_id = registry.environment_id_;
  }
  const std::uint64_t now = now_ms();
  std::string provider_session_id = support::new_uuid_v4();
  std::string token = new_token();
  const Digest digest = token_digest(token);

  McpCredentialRecord record{.environment_id = std::move(environment_id),
                             .thread_id = std::string(thread_id),
                             .provider_session_id = provider_session_id,
                             .provider_instance_id = std::string(provider_instance_id),
                             .last_used_ms = now};
  {
    std::lock_guard lock(registry.records_lock_);
    std::erase_if(registry.records_, [now](const auto& entry) { return idle_expired(entry.second, now); });
    registry.records_.insert_or_assign(std::string(view(digest)), std::move(record));
  }
  return IssuedMcpCredential{.endpoint_url = std::move(*endpoint),
                             .authorization = "Bearer " + token,
                             .provider_session_id = std::move(provider_session_id)};
}

std::optional<McpCredential> resolve_mcp_credential(McpRegistry& registry, std::string_view token) {
  if (token.empty()) return std::nullopt;
  const std::uint64_t now = now_ms();
  const Digest digest = token_digest(token);
  std::lock_guard lock(registry.records_lock_);
  const auto found = registry.records_.find(view(digest));
  if (found == registry.records_.end() || idle_expired(found->second, now)) return std::nullopt;
  auto& record = found->second;
  record.last_used_ms = now;
  return McpCredential{.environment_id = record.environment_id,
                       .thread_id = record.thread_id,
                       .provider_session_id = record.provider_session_id,
                       .provider_instance_id = record.provider_instance_id};
}

void revoke_mcp_credentials(McpRegistry& registry, std::string_view thread_id) {
  std::lock_guard lock(registry.records_lock_);
  std::erase_if(registry.records_, [thread_id](const auto& entry) { return entry.second.thread_id == thread_id; });
}

std::size_t mcp_credential_count(const McpRegistry& registry) {
  std::lock_guard lock(registry.records_lock_);
  return registry.records_.size();
}

}  // namespace kavri::server::mcp
