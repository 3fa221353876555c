/*
 * Pins down the access rules: reading the header, holding RPC methods to scopes, telling the
 * owner's device from a paired one, the account API switch, the shape of error bodies and the
 * whole HTTP check. Most tests run tables of cases or plain values through functions that need no
 * store. Only the last builds a real store in a temporary directory and takes a pairing link
 * through its exchange to a session token.
 */
#include "kavri/server/auth/access.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kavri/support/json.hpp"

namespace kavri::server::auth {
namespace {

// Two spaces after the scheme leave a token that begins with a space, and nothing after the scheme
// leaves an empty token; both still count as tokens. A DEL character spoils the whole value, while
// a tab is let through.
TEST(ExtractBearerToken, TakesTheExactSchemeAndKeepsTheRest) {
  struct Case {
    Headers headers;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"Authorization", "Bearer abc"}}, "abc"},
      {{{"AUTHORIZATION", "Bearer  abc"}}, " abc"},
      {{{"authorization", "Bearer "}}, ""},
      {{{"authorization", "bearer abc"}}, std::nullopt},
      {{{"authorization", "Basic abc"}}, std::nullopt},
      {{{"authorization", "Bearer ab\x7f"}}, std::nullopt},
      {{{"authorization", "Bearer a\tb"}}, "a\tb"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_bearer_token(c.headers), c.token);
}

// Each row runs one principal against one method and compares the whole refusal: code, message and
// details. No refusal means that the call is allowed.
TEST(AuthorizeRpcMethod, HoldsEachPrincipalToItsScopes) {
  const AuthPrincipal terminal_only = SessionPrincipal{AuthSessionRecord{.scopes = {"terminal:operate"}}};
  const AuthPrincipal standard = SessionPrincipal{AuthSessionRecord{
      .scopes = {"orchestration:read", "orchestration:operate", "terminal:operate", "review:write", "relay:read"}}};
  struct Case {
    const AuthPrincipal* principal;
    std::string method;
    bool api_on;
    std::optional<RpcRefusal> refusal;
  };
  const AuthPrincipal owner = OwnerPrincipal{};
  const AuthPrincipal api = AccountApiPrincipal{};
  // The owner's own device acts as the owner, yet only within the scopes its session holds.
  AuthSessionRecord device_record = std::get<SessionPrincipal>(standard).record;
  // Only the flag differs from the standard session, so the device still lacks access:read and is
  // refused subscribeAuthAccess. previewAutomation.connect is in no table, needs
  // orchestration:operate and therefore passes.
  device_record.owner_device = true;
  const AuthPrincipal device = SessionPrincipal{device_record};
  // The rows include a method that does not exist, which asks for orchestration:operate, and the
  // bare prefix "integration.", which is enough for the account API.
  const Case cases[] = {
      {&device, "subscribeAuthAccess", true,
       RpcRefusal{"forbidden", "The authenticated token is missing required scope: access:read.",
                  R"({"requiredScope":"access:read"})"}},
      {&device, "previewAutomation.connect", true, std::nullopt},
      {&terminal_only, "orchestration.dispatchCommand", true,
       RpcRefusal{"forbidden", "The authenticated token is missing required scope: orchestration:operate.",
                  R"({"requiredScope":"orchestration:operate"})"}},
      {&terminal_only, "terminal.write", true, std::nullopt},
      {&terminal_only, "no.such.method", true,
       RpcRefusal{"forbidden", "The authenticated token is missing required scope: orchestration:operate.",
                  R"({"requiredScope":"orchestration:operate"})"}},
      {&standard, "subscribeAuthAccess", true,
       RpcRefusal{"forbidden", "The authenticated token is missing required scope: access:read.",
                  R"({"requiredScope":"access:read"})"}},
      {&owner, "subscribeAuthAccess", true, std::nullopt},
      {&api, "integration.listThreads", true, std::nullopt},
      {&api, "integration.", true, std::nullopt},
      {&api, "integration.listThreads", false,
       RpcRefusal{"forbidden", "API access is turned off on this server.", R"({"code":"server_disabled"})"}},
      {&api, "server.getConfig", true, RpcRefusal{"forbidden", "The Account API may not call server.getConfig.", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(authorize_rpc_method(*c.principal, c.method, c.api_on), c.refusal) << c.method;
  // One capital letter misses the read table and falls to the default scope, which shows that
  // names are matched with their letter case.
  EXPECT_EQ(required_scope_for_method("Orchestration.subscribeShell"), "orchestration:operate");
  EXPECT_EQ(required_scope_for_method("orchestration.subscribeShell"), "orchestration:read");
}

// The two sessions hold equal scopes and differ only in owner_device, so the flag alone must
// decide.
TEST(ActsAsOwner, TheOwnersTokenAndTheOwnersOwnDeviceOnly) {
  AuthSessionRecord paired{.scopes = {"orchestration:read", "orchestration:operate"}};
  AuthSessionRecord device = paired;
  device.owner_device = true;
  EXPECT_TRUE(acts_as_owner(OwnerPrincipal{}));
  EXPECT_TRUE(acts_as_owner(SessionPrincipal{device}));
  EXPECT_FALSE(acts_as_owner(SessionPrincipal{paired}));
  EXPECT_FALSE(acts_as_owner(AccountApiPrincipal{}));
}

// The third row sets both keys against each other, and the nested true wins. An empty object and a
// document that is an array both leave the API on.
TEST(AccountApiEnabled, NestedSwitchWinsOverDottedKey) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"accountApi":{"enabled":false}})", false},
      {R"({"accountApi.enabled":false})", false},
      {R"({"accountApi":{"enabled":true},"accountApi.enabled":false})", true},
      {R"({})", true},
      {R"([])", true},
  };
  for (const auto& [settings, enabled] : cases) EXPECT_EQ(account_api_enabled(settings), enabled) << settings;
}

// Both answers come from equal arguments, so only the trace id can make their bodies differ.
TEST(EnvironmentErrors, CarryTheFourMembersInOrderWithAFreshTraceId) {
  const auto a = auth_invalid_error("missing_credential");
  const auto b = auth_invalid_error("missing_credential");
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.content_type, "application/json");
  // The expected text stops at the opening quote of the trace id, as the rest changes with each
  // call.
  EXPECT_TRUE(a.body.starts_with(R"({"_tag":"EnvironmentAuthInvalidError","code":"auth_invalid","reason":"missing_credential","traceId":")"))
      << a.body;
  EXPECT_NE(a.body, b.body);
}

// Walks the owner's token, near misses of it and a freshly paired session through
// require_http_scope.
TEST(AuthenticateRequest, OwnerSessionAndRefusals) {
  // The process id keeps test processes that run at the same time out of each other's directory;
  // the removal below clears what an earlier run with the same id may have left.
  const auto dir = std::filesystem::temp_directory_path() / ("kavri-auth-access-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto store = load_auth_store(dir);
  const std::string owner = "0123456789abcdef";
  // The context holds a view of the token and a reference to the store, so both must outlive it.
  const AuthContext ctx{owner, *store};
  // Gives the status of a refusal, or 200 when a principal came back; that 200 is the test's own
  // marker for success.
  auto status = [&](const std::string& header, std::string_view scope) {
    auto r = require_http_scope(ctx, {{"authorization", header}}, scope);
    return std::holds_alternative<HttpAnswer>(r) ? std::get<HttpAnswer>(r).status : 200;
  };
  EXPECT_EQ(status("Bearer " + owner, "access:write"), 200);
  // One character too many fails on length (17 against 16), while the next case has the right
  // length and differs in its first character, so both halves of the comparison are exercised.
  EXPECT_EQ(status("Bearer " + owner + "0", "access:write"), 401);
  EXPECT_EQ(status("Bearer 1123456789abcdef", "access:write"), 401);
  EXPECT_EQ(status("bearer " + owner, "access:write"), 401);
  const auto link = store->create_pairing_link(std::nullopt, std::nullopt, kPairingLinkLifetimeSeconds);
  const auto session = std::get<AuthSessionRecord>(store->exchange_pairing_credential(link.credential, {}, std::nullopt));
  EXPECT_EQ(status("Bearer " + session.token, "orchestration:read"), 200);
  // The session was paired without naming scopes and does not hold access:write. Its token is
  // valid, so the answer is 403 and not 401.
  EXPECT_EQ(status("Bearer " + session.token, "access:write"), 403);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavri::server::auth
