#include "kavri/server/auth/exchange.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kavri/core/time/time.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::server::auth {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kOwnerToken = "owner-token-0123456789";
const Headers kForm = {{"Content-Type", "application/x-www-form-urlencoded"}};

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavri-auth-ex-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    store_ = load_auth_store(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  AuthContext ctx() { return {kOwnerToken, *store_}; }
  HttpAnswer exchange(const std::string& form) { return handle_token_exchange(ctx(), kForm, form); }
  static std::string exchange_form(std::string_view credential, std::string_view extra = "") {
    return "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Atoken-exchange&subject_token=" +
           std::string(credential) +
           "&subject_token_type=urn:zq:params:oauth:token-type:environment-bootstrap"
           "&requested_token_type=urn:ietf:params:oauth:token-type:access_token" +
           std::string(extra);
  }
  fs::path dir_;
  std::unique_ptr<AuthStore> store_;
};

support::Json body_of(const HttpAnswer& a) { return *support::parse_json(a.body); }

TEST_F(ExchangeTest, OwnerPairingLinkIsExchangedOnceForASessionToken) {
  const Headers owner = {{"Authorization", "Bearer " + std::string(kOwnerToken)},
                         {"Content-Type", "application/json"}};
  const auto created = handle_create_pairing_token(ctx(), owner, R"({"label":"  Phone  "})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_TRUE(support::testing::full_match(created.body, R"(\{"credential":"[A-Z2-9]{12}","expiresAt":"[^"]+","id":"[0-9a-f-]{36}","label":"Phone"\})"))
      << created.body;
  const std::string credential = body_of(created)["credential"];

  const auto first = exchange(exchange_form(credential, "&client_label=Tablet&client_device_type=Desktop"));
  ASSERT_EQ(first.status, 200) << first.body;
  const auto result = body_of(first);
  EXPECT_TRUE(support::testing::full_match(result["access_token"].get<std::string>(), "[0-9a-f]{64}"));
  EXPECT_EQ(result["expires_in"], 2592000);
  EXPECT_EQ(result["scope"], "orchestration:read orchestration:operate terminal:operate review:write relay:read");
  EXPECT_EQ(result["token_type"], "Bearer");
  EXPECT_EQ(result["issued_token_type"], "urn:ietf:params:oauth:token-type:access_token");

  const auto session = store_->verify_session_token(result["access_token"].get<std::string>());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->label, "Phone");
  EXPECT_FALSE(session->device_type);

  const auto again = exchange(exchange_form(credential));
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(body_of(again)["reason"], "invalid_credential");
  EXPECT_TRUE(store_->list_pairing_links().empty());
}

TEST_F(ExchangeTest, OnlyTheOwnersTokenMintsALinkForTheOwnersOwnDevice) {
  const Headers owner = {{"Authorization", "Bearer " + std::string(kOwnerToken)},
                         {"Content-Type", "application/json"}};
  // What the bootstrap asks for over SSH with this machine's own token.
  const auto created =
      handle_create_pairing_token(ctx(), owner, R"({"label":"KavriCode desktop over SSH","ownerDevice":true})");
  ASSERT_EQ(created.status, 200) << created.body;
  // Never listed: a client that may read the links never sees its credential. It lives minutes, not years.
  EXPECT_TRUE(store_->list_pairing_links().empty());
  EXPECT_EQ(build_auth_access_snapshot(*store_, std::nullopt)["pairingLinks"], support::Json::array());
  const auto expires = core::parse_timestamp_ms(body_of(created)["expiresAt"].get<std::string>());
  ASSERT_TRUE(expires);
  EXPECT_LE(*expires, core::now_ms() + 601'000);

  const auto exchanged = exchange(exchange_form(body_of(created)["credential"].get<std::string>(),
                                                "&client_label=KavriCode+desktop+over+SSH"));
  ASSERT_EQ(exchanged.status, 200) << exchanged.body;
  const std::string device_token = body_of(exchanged)["access_token"];
  const auto device = store_->verify_session_token(device_token);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->owner_device);
  EXPECT_TRUE(acts_as_owner(SessionPrincipal{*device}));
  EXPECT_EQ(build_auth_session_state(AuthPrincipal{SessionPrincipal{*device}})["ownerDevice"], true);
  // Kept across a restart of the server.
  store_ = load_auth_store(dir_);
  const auto reloaded = store_->verify_session_token(device_token);
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->owner_device);

  // A client paired by an ordinary link, even one that may create links, never mints one, and nor does the
  // owner's device itself: the mark comes from this machine's token alone.
  const auto admin_link = store_->create_pairing_link(
      std::nullopt, std::vector<std::string>{"orchestration:read", "orchestration:operate", "terminal:operate",
                                             "review:write", "relay:read", "access:read", "access:write"},
      kPairingLinkLifetimeSeconds);
  const std::string admin_token = body_of(exchange(exchange_form(admin_link.credential)))["access_token"];
  const auto admin = store_->verify_session_token(admin_token);
  ASSERT_TRUE(admin);
  EXPECT_FALSE(admin->owner_device);
  EXPECT_FALSE(acts_as_owner(SessionPrincipal{*admin}));
  EXPECT_FALSE(build_auth_session_state(AuthPrincipal{SessionPrincipal{*admin}}).contains("ownerDevice"));
  const auto device_admin = store_->create_pairing_link(std::nullopt, admin_link.scopes, kOwnerDeviceLinkLifetimeSeconds,
                                                        /*owner_device=*/true);
  const std::string device_admin_token = body_of(exchange(exchange_form(device_admin.credential)))["access_token"];
  for (const std::string& token : {admin_token, device_admin_token}) {
    const Headers paired = {{"authorization", "Bearer " + token}, {"content-type", "application/json"}};
    for (const char* body : {R"({"ownerDevice":true})", R"(["x",null,true])"}) {
      const auto refused = handle_create_pairing_token(ctx(), paired, body);
      EXPECT_EQ(refused.status, 403) << body;
      EXPECT_EQ(body_of(refused)["reason"], "owner_device_requires_owner") << body;
    }
    // Without the mark the link is an ordinary one, listed with its credential.
    for (const char* body : {R"({"ownerDevice":false})", R"({"ownerDevice":null})"})
      EXPECT_EQ(handle_create_pairing_token(ctx(), paired, body).status, 200) << body;
  }
  EXPECT_EQ(store_->list_pairing_links().size(), 4u);
  for (const auto& link : store_->list_pairing_links()) EXPECT_FALSE(link.owner_device);
  // The mark is a boolean.
  const auto typed = handle_create_pairing_token(ctx(), owner, R"({"ownerDevice":"yes"})");
  EXPECT_EQ(typed.status, 422) << typed.body;
}

TEST_F(ExchangeTest, RefusalsOfTheExchange) {
  const auto link = store_->create_pairing_link(std::nullopt, std::vector<std::string>{"orchestration:read"},
                                                kPairingLinkLifetimeSeconds);
  struct Case {
    std::string form;
    int status;
    std::string body_or_reason;
  };
  const Case cases[] = {
      {"grant_type=password&subject_token=x&subject_token_type=urn:zq:params:oauth:token-type:environment-bootstrap&scope=nope",
       400, R"({"error":"unsupported_grant_type"})"},
      {exchange_form(link.credential).replace(exchange_form(link.credential).find("urn:zq"), 6, "urn:xx"), 400,
       R"({"error":"unsupported_grant_type"})"},
      {exchange_form(link.credential, "&scope=relay:read++orchestration:read"), 400, "invalid_scope"},
      {exchange_form(link.credential, "&scope="), 400, "invalid_scope"},
      {exchange_form(std::string(kOwnerToken), "&scope=bogus"), 400, "invalid_scope"},
      {exchange_form(link.credential, "&scope=orchestration:operate"), 400, "scope_not_granted"},
      {exchange_form("WRONGCREDENT"), 401, "invalid_credential"},
      {"grant_type=a&subject_token=b", 422, "Failed to deserialize form body: missing field `subject_token_type`"},
      {exchange_form("a", "&subject_token=b"), 422, "Failed to deserialize form body: duplicate field `subject_token`"},
  };
  for (const auto& c : cases) {
    const auto answer = exchange(c.form);
    EXPECT_EQ(answer.status, c.status) << c.form;
    if (answer.body.starts_with("{\"_tag\"")) EXPECT_EQ(body_of(answer)["reason"], c.body_or_reason) << c.form;
    else EXPECT_EQ(answer.body, c.body_or_reason) << c.form;
  }
  EXPECT_EQ(handle_token_exchange(ctx(), {}, exchange_form(link.credential)).status, 415);
  // The refusal above left the link usable.
  const auto ok = exchange(exchange_form(link.credential));
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(body_of(ok)["scope"], "orchestration:read");
}

TEST_F(ExchangeTest, OwnerTokenAnswersItselfWithAllScopes) {
  const auto answer = exchange(exchange_form(std::string(kOwnerToken), "&scope=relay:read"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(body_of(answer)["access_token"], kOwnerToken);
  EXPECT_EQ(body_of(answer)["scope"], kAllScopesText);
  EXPECT_TRUE(store_->list_active_sessions().empty());
}

TEST(ParseOauthScope, SplitsOnSingleSpacesAndDropsRepeats) {
  using L = std::vector<std::string>;
  EXPECT_EQ(parse_oauth_scope("relay:read orchestration:read relay:read"), (L{"relay:read", "orchestration:read"}));
  for (std::string_view bad : {"", "relay:read ", " relay:read", "relay:read  access:read", "Access:read"})
    EXPECT_FALSE(parse_oauth_scope(bad)) << bad;
}

TEST_F(ExchangeTest, CreateChecksRequestedScopesAgainstTheCaller) {
  const auto link = store_->create_pairing_link(std::nullopt, std::vector<std::string>{"access:write", "orchestration:read"},
                                                kPairingLinkLifetimeSeconds);
  const auto token = body_of(exchange(exchange_form(link.credential)))["access_token"].get<std::string>();
  const Headers session = {{"authorization", "Bearer " + token}, {"content-type", "application/json"}};
  struct Case {
    std::string body;
    int status;
    std::string field;
  };
  const Case cases[] = {
      {"{}", 403, "orchestration:operate"},
      {R"({"scopes":[]})", 400, "invalid_scope"},
      {R"({"scopes":["relay:read","relay:read"]})", 400, "invalid_scope"},
      {R"({"scopes":["orchestration:read","nope"]})", 400, "invalid_scope"},
      {R"({"scopes":["relay:write","orchestration:read"]})", 403, "relay:write"},
  };
  for (const auto& c : cases) {
    const auto answer = handle_create_pairing_token(ctx(), session, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    const auto b = body_of(answer);
    EXPECT_EQ(b.contains("reason") ? b["reason"] : b["requiredScope"], c.field) << c.body;
  }
  const auto ok = handle_create_pairing_token(ctx(), session, R"(["  ", ["orchestration:read"]])");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_FALSE(body_of(ok).contains("label"));
  // Broken JSON is refused before authentication.
  EXPECT_EQ(handle_create_pairing_token(ctx(), {{"Content-Type", "application/json"}}, "{").status, 400);
  EXPECT_EQ(handle_revoke_pairing_link(ctx(), session, R"({"id":"x"})").status, 200);
  EXPECT_EQ(handle_revoke_pairing_link(ctx(), {{"authorization", "Bearer " + token}}, R"({"id":"x"})").status, 415);
}

TEST_F(ExchangeTest, SessionMayNotRevokeItselfButTheOwnerMay) {
  const auto link = store_->create_pairing_link(std::nullopt, std::nullopt, kPairingLinkLifetimeSeconds);
  const auto token = body_of(exchange(exchange_form(link.credential)))["access_token"].get<std::string>();
  const auto self = store_->verify_session_token(token);
  ASSERT_TRUE(self);
  const auto refused = revoke_client_for(*store_, SessionPrincipal{*self}, self->session_id);
  ASSERT_TRUE(std::holds_alternative<HttpAnswer>(refused));
  EXPECT_EQ(std::get<HttpAnswer>(refused).status, 403);
  EXPECT_EQ(body_of(std::get<HttpAnswer>(refused))["reason"], "current_session_revoke_not_allowed");

  const auto before = store_->revision().current();
  EXPECT_EQ(std::get<bool>(revoke_client_for(*store_, OwnerPrincipal{}, self->session_id)), true);
  EXPECT_GT(store_->revision().current(), before);
  EXPECT_FALSE(store_->verify_session_token(token));
}

}  // namespace
}  // namespace kavri::server::auth
