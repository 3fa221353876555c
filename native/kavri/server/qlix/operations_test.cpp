#include "kavri/server/qlix/operations.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kavri/server/config/error_tags.hpp"
#include "kavri/server/methods/method_table.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/settings.hpp"
#include "kavri/server/qlix/codex_login.hpp"
#include "kavri/server/qlix/codex_pool.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"

namespace kavri::server::qlix {
namespace {

using methods::MethodResult;
using support::Json;

// The pool methods of a server whose pool client reads the fixture's folders and stand-in.
class QlixOperationsTest : public ::testing::Test {
 protected:
  QlixOperationsTest() {
    methods::MethodHooks hooks = *methods::built_in_method_hooks();
    hooks.account_pool = std::make_shared<const QlixPoolOperations>(f_.context);
    env_.use_hooks(std::move(hooks));
  }

  // What the interface framing sends for a failed call.
  static Json interface_cause(std::string_view method, const MethodResult& failed) {
    const std::string code(rpc_error_code_text(failed.error().code));
    return config::failure_cause_for_method(method, config::HandlerFailure{code, failed.error().message});
  }

  testing::PoolFixture f_;
  methods::testing::MethodsTestState env_;
};

TEST_F(QlixOperationsTest, AnUnlinkedServerAnswersUnavailableSnapshotsAndRefusesTheUsageToken) {
  const Json unavailable = {{"reason", "state-missing"}, {"status", "unavailable"}, {"version", 1}};
  for (const char* method : {"qlix.getUsage", "qlix.getActive", "qlix.getHistory"}) {
    const MethodResult answer = env_.call(method, "{}");
    ASSERT_TRUE(answer) << method << ": " << answer.error().message;
    EXPECT_EQ(*answer, unavailable) << method;
  }
  const MethodResult token = env_.call("qlix.getUsageToken", "{}");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().code, RpcErrorCode::rejected);
  EXPECT_EQ(token.error().message, "state-missing");
  EXPECT_EQ(interface_cause("qlix.getUsageToken", token),
            Json::parse(R"({"_tag":"Fail","error":{"_tag":"QlixUsageError","operation":"fetch-usage-token",
                            "detail":"state-missing","message":"state-missing"}})"));
  for (const char* method : {"qlix.getPresencePrefs", "qlix.removeAccount"}) {
    const MethodResult refused = env_.call(method, R"({"accountId":"a1"})");
    ASSERT_FALSE(refused) << method;
    EXPECT_EQ(refused.error().message, "state-missing") << method;
  }
  EXPECT_TRUE(f_.pool.requests().empty());
}

TEST_F(QlixOperationsTest, LinkingRefusalsNameTheirCause) {
  const MethodResult import = env_.call("qlix.link", R"({"token":"  __import__  "})");
  ASSERT_FALSE(import);
  EXPECT_EQ(import.error().code, RpcErrorCode::rejected);
  EXPECT_EQ(import.error().message, "no ~/.qlix/state.json with a token to import");
  EXPECT_EQ(interface_cause("qlix.link", import)["error"]["operation"], "link");

  const MethodResult plain_http = env_.call("qlix.link", R"({"token":"master","server":"http://pool.example"})");
  ASSERT_FALSE(plain_http);
  EXPECT_EQ(plain_http.error().code, RpcErrorCode::invalid_params);
  EXPECT_EQ(plain_http.error().message, "the pool server must use https");
  EXPECT_FALSE(std::filesystem::exists(f_.dir.link_file()));

  f_.pool.on("GET /me", R"({"ok":true,"data":{"machines":[]}})");
  const MethodResult no_user = env_.call("qlix.link", R"({"token":"master"})");
  ASSERT_FALSE(no_user);
  EXPECT_EQ(no_user.error().message, "the token was not accepted by " + f_.pool.base_url());
  EXPECT_FALSE(std::filesystem::exists(f_.dir.link_file()));
}

TEST_F(QlixOperationsTest, LinkUsageAndUnlinkThroughTheMethods) {
  f_.pool.on("GET /me", R"({"ok":true,"data":{"user":{"id":"u"}}})");
  f_.pool.on("POST /sync/machines", R"({"ok":true,"data":{"id":"m-1","proxy_token":"px-1"}})");
  const MethodResult linked = env_.call("qlix.link", R"({"token":" master "})");
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ((*linked)["linked"], true);
  EXPECT_EQ(f_.dir.link_text(), "{\n  \"server\": \"" + f_.pool.base_url() +
                                    "\",\n  \"token\": \"master\",\n  \"machine_id\": \"m-1\",\n"
                                    "  \"proxy_token\": \"px-1\",\n  \"source\": \"kavri\"\n}\n");

  f_.pool.on("GET /usage-token", R"({"ok":true,"data":{"usage_token":"ut"}})");
  f_.pool.on("GET /usage", R"({"ok":true,"data":{"accounts":[{"id":"a:o"},{"id":"b","active":true}]}})");
  f_.pool.on("GET /accounts/active", R"({"ok":true,"data":{"active":{"id":"p1","label":"Work","accountUuid":"a","orgUuid":"o"}}})");
  const MethodResult usage = env_.call("qlix.getUsage", "{}");
  ASSERT_TRUE(usage) << usage.error().message;
  EXPECT_EQ((*usage)["accounts"][0]["active"], true);
  EXPECT_EQ((*usage)["accounts"][1]["active"], false);

  const std::pair<const char*, const char*> history[] = {
      {R"({"days":3})", "/history?days=7"}, {R"({"days":365})", "/history?days=90"}, {R"({"days":2.5})", "/history?days=30"}};
  for (const auto& [params, target] : history) {
    f_.pool.clear_requests();
    env_.call("qlix.getHistory", params);
    ASSERT_EQ(f_.pool.requests().size(), 1u);
    EXPECT_EQ(f_.pool.requests()[0].target, target) << params;
  }

  const MethodResult unlinked = env_.call("qlix.unlink", "{}");
  ASSERT_TRUE(unlinked) << unlinked.error().message;
  EXPECT_EQ((*unlinked)["linked"], false);
  EXPECT_EQ(*env_.call("qlix.getUsage", "{}"), qlix_unavailable_snapshot("state-missing"));
}

TEST(QlixCodexOperations, TheCodexMethodsReadAndChangeThePoolsCodexAccounts) {
  testing::PoolFixture f;
  f.context.codex_cache = std::make_shared<CodexUsableCache>();  // not the process's, so tests stay apart
  methods::MethodHooks hooks = *methods::built_in_method_hooks();
  hooks.account_pool = std::make_shared<const QlixPoolOperations>(f.context);
  methods::testing::MethodsTestState env;
  env.use_hooks(std::move(hooks));

  const MethodResult unlinked = env.call("qlix.getCodexPool", "{}");
  ASSERT_TRUE(unlinked) << unlinked.error().message;
  EXPECT_EQ((*unlinked)["reason"], "state-missing");
  const MethodResult refused = env.call("qlix.activateCodexAccount", R"({"accountId":"c1"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "QLIX is not linked on this machine");

  f.link();
  f.pool.on("GET /codex/accounts", R"({"ok":true,"data":{"autoswitch":true,"accounts":[{"id":"c1","slot":1}]}})");
  f.pool.on("POST /codex/accounts/c1/activate", "{}");
  f.pool.on("DELETE /codex/accounts/c1", "{}");
  const std::pair<const char*, const char*> calls[] = {
      {"qlix.activateCodexAccount", "POST /codex/accounts/c1/activate"},
      {"qlix.removeCodexAccount", "DELETE /codex/accounts/c1"},
  };
  for (const auto& [method, sent] : calls) {
    f.pool.clear_requests();
    const MethodResult answer = env.call(method, R"({"accountId":"c1"})");
    ASSERT_TRUE(answer) << method << ": " << answer.error().message;
    EXPECT_EQ((*answer)["routing"], "kavricode") << method;
    ASSERT_FALSE(f.pool.lines().empty());
    EXPECT_EQ(f.pool.lines()[0], sent) << method;
  }
}

TEST(QlixCodexOperations, TheCodexSignInMethodsBeginPollAndImport) {
  testing::PoolFixture f;
  const std::filesystem::path program = f.dir.state_dir().parent_path() / "bin" / "codex";
  testing::QlixPlacesFixture::write(program, "#!/bin/sh\necho https://auth.example/d\necho WXYZ-9876\nsleep 0.3\nexit 5\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  f.context.codex_logins = std::make_shared<CodexLogins>(
      CodexLoginSetup{.find_codex = [program] { return std::optional(program); }});
  f.set_env("CODEX_HOME", (f.dir.home() / "no-codex").string());
  methods::MethodHooks hooks = *methods::built_in_method_hooks();
  hooks.account_pool = std::make_shared<const QlixPoolOperations>(f.context);
  methods::testing::MethodsTestState env;
  env.use_hooks(std::move(hooks));

  const MethodResult unlinked = env.call("qlix.beginCodexLogin", R"({"label":"Work"})");
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error().message, "QLIX is not linked on this machine");
  const MethodResult nothing_to_import = env.call("qlix.importCodexLogin", "{}");
  ASSERT_FALSE(nothing_to_import);
  EXPECT_EQ(nothing_to_import.error().message, "this machine has no Codex login to import");
  EXPECT_EQ(*env.call("qlix.pollCodexLogin", R"({"loginId":"nope"})"),
            (Json{{"status", "failed"}, {"error", "this sign-in is no longer running"}}));

  f.link();
  const MethodResult begun = env.call("qlix.beginCodexLogin", "{}");
  ASSERT_TRUE(begun) << begun.error().message;
  EXPECT_EQ((*begun)["url"], "https://auth.example/d");
  EXPECT_EQ((*begun)["code"], "WXYZ-9876");
  const std::string poll = R"({"loginId":")" + (*begun)["loginId"].get<std::string>() + R"("})";
  Json answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((answer = *env.call("qlix.pollCodexLogin", poll))["status"] == "pending" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(answer, (Json{{"status", "failed"}, {"error", "codex login ended with exit code: 5"}}));
}

TEST(QlixOwnerOnly, LinkUnlinkAndTheUsageTokenAreTheOwnersAlone) {
  const auth::AuthPrincipal owner = auth::OwnerPrincipal{};
  const auth::AuthPrincipal paired = auth::SessionPrincipal{};
  const auth::AuthPrincipal account_api = auth::AccountApiPrincipal{};
  const Json params = Json::parse(R"({"token":"t"})");
  for (const char* method : {"qlix.link", "qlix.unlink", "qlix.getUsageToken"}) {
    EXPECT_FALSE(methods::settings_change_refusal(owner, method, params)) << method;
    for (const auth::AuthPrincipal* caller : {&paired, &account_api}) {
      const auto refused = methods::settings_change_refusal(*caller, method, params);
      ASSERT_TRUE(refused) << method;
      EXPECT_EQ(refused->code, RpcErrorCode::forbidden);
      EXPECT_EQ(refused->message, "Only the owner can change this machine's account pool link.");
    }
  }
  for (const char* method : {"qlix.getLink", "qlix.getUsage", "qlix.removeAccount", "qlix.setPresencePrefs"})
    EXPECT_FALSE(methods::settings_change_refusal(paired, method, params)) << method;
}

TEST(QlixOwnerOnly, OnlyTheOwnerCopiesThisMachinesSignInsIntoThePool) {
  const auth::AuthPrincipal owner = auth::OwnerPrincipal{};
  const auth::AuthPrincipal paired = auth::SessionPrincipal{};
  const auth::AuthPrincipal account_api = auth::AccountApiPrincipal{};
  for (const char* method : {"qlix.snapshotLocalAccount", "qlix.importCodexLogin"}) {
    EXPECT_FALSE(methods::settings_change_refusal(owner, method, Json::object())) << method;
    for (const auth::AuthPrincipal* caller : {&paired, &account_api}) {
      const auto refused = methods::settings_change_refusal(*caller, method, Json::object());
      ASSERT_TRUE(refused) << method;
      EXPECT_EQ(refused->code, RpcErrorCode::forbidden);
      EXPECT_EQ(refused->message, "Only the owner can add this machine's sign-ins to the account pool.");
    }
  }
  // Accounts signed in through the pool's own flow are another matter.
  for (const char* method : {"qlix.beginAccountLogin", "qlix.beginCodexLogin", "qlix.activateAccount"})
    EXPECT_FALSE(methods::settings_change_refusal(paired, method, Json::object())) << method;
}

}  // namespace
}  // namespace kavri::server::qlix
