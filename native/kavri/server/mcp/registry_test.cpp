#include "kavri/server/mcp/registry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "kavri/support/clock.hpp"

namespace kavri::server::mcp {
namespace {

constexpr std::int64_t kStartMs = 1'767'225'600'000;  // 2026-01-01T00:00:00Z

std::string token_of(const IssuedMcpCredential& issued) {
  EXPECT_TRUE(issued.authorization.starts_with("Bearer "));
  return issued.authorization.substr(7);
}

// Strict base64url without padding; empty on a character outside the alphabet.
std::vector<unsigned char> decode_base64url(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<unsigned char> out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const auto index = alphabet.find(c);
    if (index == std::string_view::npos) return {};
    bits = (bits << 6) | static_cast<unsigned>(index);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

class McpRegistryTest : public ::testing::Test {
 protected:
  McpRegistryTest() {
    clock_.set_unix_millis(kStartMs);
    set_mcp_environment_id(registry_, "env-1");
    set_mcp_endpoint(registry_, {"127.0.0.1", 54321});
  }

  support::ManualClock clock_;
  support::ScopedClock scoped_{clock_};
  McpRegistry registry_;
};

TEST(McpEndpointUrl, HostForEachBoundAddress) {
  struct Case {
    BoundAddress bound;
    std::string url;
  };
  const Case cases[] = {
      {{"0.0.0.0", 54321}, "http://127.0.0.1:54321/mcp"},
      {{"::", 8080}, "http://127.0.0.1:8080/mcp"},
      {{"0:0:0:0:0:0:0:0", 8080}, "http://127.0.0.1:8080/mcp"},
      {{"192.168.1.5", 7}, "http://192.168.1.5:7/mcp"},
      {{"::1", 8080}, "http://[::1]:8080/mcp"},
      {{"2001:0DB8:0000:0000:0001:0000:0000:0001", 443}, "http://[2001:db8::1:0:0:1]:443/mcp"},
      {{"2001:db8:0:1:1:1:1:1", 1}, "http://[2001:db8:0:1:1:1:1:1]:1/mcp"},  // a single zero group stays
      {{"::ffff:10.0.0.1", 9}, "http://[::ffff:10.0.0.1]:9/mcp"},
      {{"fe80::1%eth0", 9}, "http://[fe80::1%25eth0]:9/mcp"},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_endpoint_url(c.bound), c.url) << c.bound.address;
}

TEST(McpRegistry, EveryListenerReplacesTheEndpoint) {
  McpRegistry registry;
  EXPECT_EQ(mcp_endpoint(registry), std::nullopt);
  set_mcp_endpoint(registry, {"0.0.0.0", 1000});
  set_mcp_endpoint(registry, {"::1", 2000});
  EXPECT_EQ(mcp_endpoint(registry), "http://[::1]:2000/mcp");
}

TEST(McpRegistry, IssueBeforeAnyEndpointGivesNothing) {
  McpRegistry registry;
  set_mcp_environment_id(registry, "env-1");
  EXPECT_EQ(issue_mcp_credential(registry, "t1", "codex"), std::nullopt);
  EXPECT_EQ(mcp_credential_count(registry), 0u);
}

TEST_F(McpRegistryTest, IssuedCredentialResolvesToItsThread) {
  const auto issued = issue_mcp_credential(registry_, "t1", "claudeAgent");
  ASSERT_TRUE(issued);
  EXPECT_EQ(issued->endpoint_url, "http://127.0.0.1:54321/mcp");
  EXPECT_EQ(issued->provider_session_id.size(), 36u);
  EXPECT_EQ(resolve_mcp_credential(registry_, token_of(*issued)),
            (McpCredential{.environment_id = "env-1",
                           .thread_id = "t1",
                           .provider_session_id = issued->provider_session_id,
                           .provider_instance_id = "claudeAgent"}));
  // Neither the authorization value nor a near miss of the token is accepted.
  EXPECT_EQ(resolve_mcp_credential(registry_, issued->authorization), std::nullopt);
  EXPECT_EQ(resolve_mcp_credential(registry_, token_of(*issued) + " "), std::nullopt);
  EXPECT_EQ(resolve_mcp_credential(registry_, ""), std::nullopt);
}

TEST_F(McpRegistryTest, TokenIsTwoVersion4UuidsInBase64url) {
  std::set<std::string> tokens, sessions;
  for (int i = 0; i < 20; ++i) {
    const auto issued = issue_mcp_credential(registry_, "t1", "codex");
    ASSERT_TRUE(issued);
    const std::string token = token_of(*issued);
    ASSERT_EQ(token.size(), kMcpTokenLength);
    const auto bytes = decode_base64url(token);
    ASSERT_EQ(bytes.size(), 32u) << token;
    for (std::size_t half : {0u, 16u}) {
      EXPECT_EQ(bytes[half + 6] & 0xF0, 0x40) << token;
      EXPECT_EQ(bytes[half + 8] & 0xC0, 0x80) << token;
    }
    tokens.insert(token);
    sessions.insert(issued->provider_session_id);
  }
  EXPECT_EQ(tokens.size(), 20u);
  EXPECT_EQ(sessions.size(), 20u);
}

TEST_F(McpRegistryTest, IdleLifetimeCountsFromTheLastUse) {
  const auto issued = issue_mcp_credential(registry_, "t1", "codex");
  ASSERT_TRUE(issued);
  const std::string token = token_of(*issued);

  // Used every 23 hours it never lapses.
  for (int i = 0; i < 3; ++i) {
    clock_.advance_millis(23 * 3'600'000);
    EXPECT_TRUE(resolve_mcp_credential(registry_, token)) << i;
  }
  // Exactly 24 hours idle: still accepted, and renewed.
  clock_.advance_millis(static_cast<std::int64_t>(kMcpIdleLifetimeMs));
  EXPECT_TRUE(resolve_mcp_credential(registry_, token));
  clock_.advance_millis(static_cast<std::int64_t>(kMcpIdleLifetimeMs) + 1);
  EXPECT_EQ(resolve_mcp_credential(registry_, token), std::nullopt);
  EXPECT_EQ(mcp_credential_count(registry_), 1u);  // refused, but only an issue prunes it

  ASSERT_TRUE(issue_mcp_credential(registry_, "t2", "codex"));
  EXPECT_EQ(mcp_credential_count(registry_), 1u);
  clock_.advance_millis(-static_cast<std::int64_t>(kMcpIdleLifetimeMs) - 1);  // back to the last use
  EXPECT_EQ(resolve_mcp_credential(registry_, token), std::nullopt);          // gone for good
}

TEST_F(McpRegistryTest, ClockSetBackCountsAsNoAge) {
  const auto issued = issue_mcp_credential(registry_, "t1", "codex");
  ASSERT_TRUE(issued);
  clock_.advance_millis(-1'000'000);
  EXPECT_TRUE(resolve_mcp_credential(registry_, token_of(*issued)));
}

TEST_F(McpRegistryTest, RevokeRemovesOnlyThatThreadsCredentials) {
  const auto a1 = issue_mcp_credential(registry_, "t1", "codex");
  const auto a2 = issue_mcp_credential(registry_, "t1", "claudeAgent");
  const auto b = issue_mcp_credential(registry_, "t1 ", "codex");  // another thread id, byte for byte
  ASSERT_TRUE(a1 && a2 && b);
  revoke_mcp_credentials(registry_, "t1");
  EXPECT_EQ(resolve_mcp_credential(registry_, token_of(*a1)), std::nullopt);
  EXPECT_EQ(resolve_mcp_credential(registry_, token_of(*a2)), std::nullopt);
  EXPECT_TRUE(resolve_mcp_credential(registry_, token_of(*b)));
  revoke_mcp_credentials(registry_, "unknown");
  EXPECT_EQ(mcp_credential_count(registry_), 1u);
}

TEST_F(McpRegistryTest, CredentialsOutliveAnEndpointChange) {
  const auto before = issue_mcp_credential(registry_, "t1", "codex");
  set_mcp_endpoint(registry_, {"0.0.0.0", 4000});
  const auto after = issue_mcp_credential(registry_, "t2", "codex");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->endpoint_url, "http://127.0.0.1:4000/mcp");
  EXPECT_TRUE(resolve_mcp_credential(registry_, token_of(*before)));
}

}  // namespace
}  // namespace kavri::server::mcp
