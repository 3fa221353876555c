/*
 * Exercises the MCP credential operations in their blocking and coroutine forms on a default-built
 * ServerRuntime, with run_coroutine driving the latter to a result. Each coroutine gets a copy of
 * the runtime, so the checks on the test's own registry also rely on those copies sharing it.
 */
#include <gtest/gtest.h>

#include "kavri/server/mcp/registry.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server {
namespace {

// 7 is the length of "Bearer ", so "Bearer abc" gives "abc". The registry resolves the bare token,
// without the scheme.
std::string bare_token(const McpGrant& grant) {
  EXPECT_TRUE(grant.authorization.starts_with("Bearer "));
  return grant.authorization.substr(7);
}

TEST(RuntimePortMcp, NoGrantBeforeAListenerBinds) {
  ServerRuntime runtime;
  EXPECT_EQ(issue_agent_mcp_credential(runtime, "t1", "codex"), std::nullopt);
  EXPECT_EQ(testing::run_coroutine(async_issue_agent_mcp_credential(runtime, "t1", "codex")), std::nullopt);
  // A refused request must leave no credential behind in the registry.
  EXPECT_EQ(mcp::mcp_credential_count(*runtime.mcp), 0u);
}

TEST(RuntimePortMcp, GrantResolvesToItsThreadUntilRevoked) {
  ServerRuntime runtime;
  mcp::set_mcp_environment_id(*runtime.mcp, "env-1");
  mcp::set_mcp_endpoint(*runtime.mcp, {"0.0.0.0", 3773});

  const auto grant = issue_agent_mcp_credential(runtime, "t1", "claudeAgent");
  const auto other = testing::run_coroutine(async_issue_agent_mcp_credential(runtime, "t2", "codex"));
  // A second credential for t1 under another provider instance, so that the revocation below has
  // two to remove.
  const auto second = testing::run_coroutine(async_issue_agent_mcp_credential(runtime, "t1", "codex"));
  ASSERT_TRUE(grant && other && second);
  // The wildcard bind address is handed out as loopback.
  EXPECT_EQ(grant->endpoint, "http://127.0.0.1:3773/mcp");
  EXPECT_EQ(bare_token(*grant).size(), mcp::kMcpTokenLength);

  const auto credential = mcp::resolve_mcp_credential(*runtime.mcp, bare_token(*grant));
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->environment_id, "env-1");
  EXPECT_EQ(credential->thread_id, "t1");
  EXPECT_EQ(credential->provider_instance_id, "claudeAgent");
  EXPECT_EQ(mcp::resolve_mcp_credential(*runtime.mcp, bare_token(*other))->provider_instance_id, "codex");

  revoke_agent_mcp_credentials(runtime, "t1");
  EXPECT_EQ(mcp::resolve_mcp_credential(*runtime.mcp, bare_token(*grant)), std::nullopt);
  EXPECT_EQ(mcp::resolve_mcp_credential(*runtime.mcp, bare_token(*second)), std::nullopt);
  EXPECT_TRUE(mcp::resolve_mcp_credential(*runtime.mcp, bare_token(*other)));

  testing::run_coroutine(async_revoke_agent_mcp_credentials(runtime, "t2"));
  // Counts entries, so revoked credentials must be gone from the registry, not merely fail to
  // resolve.
  EXPECT_EQ(mcp::mcp_credential_count(*runtime.mcp), 0u);
}

}  // namespace
}  // namespace kavri::server
