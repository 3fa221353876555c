#include "kavri/server/qlix/claude_account_login.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kavri/server/methods/method_table.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/qlix/operations.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::QlixPlacesFixture;

constexpr std::string_view kClaudeTokenRoute = "POST /v1/oauth/token";
constexpr std::int64_t kNowMillis = 1'700'000'000'123;  // the tests' clock

// A linked pool client whose Claude sign-in and console hosts are one stand-in, with the pool answering the
// new account and the usage snapshot read after it, and a scripted `claude` on PATH.
class QlixClaudeAccountTest : public ::testing::Test {
 protected:
  QlixClaudeAccountTest() {
    f_.context.sign_in_addresses = SignInAddresses{"https://unused.test", claude_.base_url(), claude_.base_url()};
    f_.set_env("HOME", f_.dir.home().string());
    f_.set_env("PATH", bin().string());
    f_.link();
    f_.pool.on("POST /accounts", R"({"ok":true,"data":{"id":"new"}})");
    f_.pool.on("GET /usage-token", R"({"usage_token":"ut"})");
    f_.pool.on("GET /usage", R"({"accounts":[{"id":"a:o"}]})");
    methods::MethodHooks hooks = *methods::built_in_method_hooks();
    hooks.account_pool = std::make_shared<const QlixPoolOperations>(f_.context);
    env_.use_hooks(std::move(hooks));
  }

  std::filesystem::path bin() const { return f_.dir.home() / "bin"; }
  void script_claude(std::string_view body) const {
    QlixPlacesFixture::write(bin() / "claude", "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod((bin() / "claude").c_str(), 0755);
  }

  // Begins a sign-in through the method and answers its state.
  std::string begin() {
    auto begun = env_.call("qlix.beginAccountLogin", "{}");
    if (!begun) ADD_FAILURE() << begun.error().message;
    return begun ? (*begun)["state"].get<std::string>() : std::string();
  }
  methods::MethodResult complete(std::string_view code, std::optional<std::string_view> label = std::nullopt) {
    Json params{{"code", code}};
    if (label) params["label"] = *label;
    return env_.call("qlix.completeAccountLogin", params.dump());
  }
  // The body of the one POST /accounts sent.
  Json account_body() const {
    for (const auto& request : f_.pool.requests())
      if (request.line() == "POST /accounts") return Json::parse(request.body);
    ADD_FAILURE() << "no POST /accounts";
    return Json();
  }
  std::vector<testing::PoolStandIn::Request> exchanges() const { return claude_.requests(); }

  support::ManualClock clock_{kNowMillis * 1'000'000};
  support::ScopedClock use_clock_{clock_};
  testing::PoolStandIn claude_;
  testing::PoolFixture f_;
  methods::testing::MethodsTestState env_;
};

TEST_F(QlixClaudeAccountTest, BeginsAtClaudeAndAddsThePastedCodesAccount) {
  script_claude("echo '2.1.3 (Claude Code)'");
  claude_.on(std::string(kClaudeTokenRoute),
             R"({"access_token":"at","refresh_token":"rt","expires_in":28800,"scope":"user:inference  user:profile"})");
  auto begun = env_.call("qlix.beginAccountLogin", "{}");
  ASSERT_TRUE(begun) << begun.error().message;
  const std::string state = (*begun)["state"];
  const std::string url = (*begun)["url"];
  const std::string prefix = claude_.base_url() + "/oauth/authorize?code=true&client_id=6b2f9e14-3ac7-4d58-b091-e7c35a28d4f6"
                             "&response_type=code&redirect_uri=" + form_encode(claude_.base_url() + "/oauth/code/callback") +
                             "&scope=org%3Acreate_api_key+user%3Aprofile+user%3Ainference&code_challenge=";
  ASSERT_TRUE(url.starts_with(prefix)) << url;
  const std::string challenge = url.substr(prefix.size(), 43);
  EXPECT_EQ(url.substr(prefix.size() + 43), "&code_challenge_method=S256&state=" + state);

  const auto added = complete(" \n co/de#" + state + " \t", "  Work  ");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ((*added)["status"], "ready");

  const auto sent = exchanges();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].content_type, "application/json");
  EXPECT_EQ(sent[0].bearer, std::nullopt);
  const Json exchange = Json::parse(sent[0].body);
  const std::string verifier = exchange["code_verifier"];
  EXPECT_EQ(pkce_challenge(verifier), challenge);
  EXPECT_EQ(sent[0].body, R"({"client_id":"6b2f9e14-3ac7-4d58-b091-e7c35a28d4f6","code":"co/de","code_verifier":")" +
                              verifier + R"(","grant_type":"authorization_code","redirect_uri":")" + claude_.base_url() +
                              R"(/oauth/code/callback","state":")" + state + R"("})");
  EXPECT_EQ(account_body(), (Json{{"dedicated", true},
                                  {"label", "Work"},
                                  {"oauth",
                                   {{"accessToken", "at"},
                                    {"expiresAt", (kNowMillis / 1000 + 28800) * 1000 + 123},
                                    {"refreshToken", "rt"},
                                    {"scopes", {"user:inference", "user:profile"}}}},
                                  {"userAgent", "claude-cli/2.1.3 (external, cli)"}}));
  EXPECT_EQ(f_.pool.lines(), (std::vector<std::string>{"POST /accounts", "GET /usage-token", "GET /usage",
                                                       "GET /accounts", "GET /accounts/active"}));
  EXPECT_EQ(f_.pool.requests()[0].bearer, "master-tok");
}

TEST_F(QlixClaudeAccountTest, PastedCodesThatCannotBeUsed) {
  const std::string state = begin();
  auto cut = complete("abc");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, RpcErrorCode::rejected);
  EXPECT_EQ(cut.error().message, "paste the whole code, including the part after #");

  // The text without "#" left the sign-in pending; the first whole paste uses it up, even when refused.
  claude_.on(std::string(kClaudeTokenRoute), R"({"error":"invalid_grant"})", 401);
  auto refused = complete("abc#" + state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Claude did not accept the code (401 Unauthorized)");
  EXPECT_EQ(exchanges().size(), 1u);  // no form body after a 401
  auto again = complete("abc#" + state);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "this sign-in was not started here or has expired; start it again");
  EXPECT_EQ(exchanges().size(), 1u);
  EXPECT_TRUE(f_.pool.requests().empty());

  const std::string late = begin();
  clock_.advance_millis(10 * 60'000);
  auto expired = complete("abc#" + late);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "this sign-in was not started here or has expired; start it again");
  EXPECT_EQ(exchanges().size(), 1u);
}

TEST_F(QlixClaudeAccountTest, AnEndpointThatRefusesJsonIsAskedOnceMoreWithAForm) {
  for (const int refusal : {400, 415, 422}) {
    claude_.clear_requests();
    f_.pool.clear_requests();
    claude_.on_next(std::string(kClaudeTokenRoute), R"({"error":"unsupported"})", refusal);
    claude_.on(std::string(kClaudeTokenRoute), R"({"access_token":"at","refresh_token":"rt"})");
    const std::string state = begin();
    const auto added = complete("#" + state);
    ASSERT_TRUE(added) << refusal << ": " << added.error().message;
    const auto sent = exchanges();
    ASSERT_EQ(sent.size(), 2u) << refusal;
    const std::string verifier = Json::parse(sent[0].body)["code_verifier"];
    EXPECT_EQ(sent[1].content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(sent[1].body, "grant_type=authorization_code&client_id=6b2f9e14-3ac7-4d58-b091-e7c35a28d4f6&code=&"
                            "redirect_uri=" + form_encode(claude_.base_url() + "/oauth/code/callback") +
                            "&code_verifier=" + verifier + "&state=" + state);
    EXPECT_EQ(account_body()["oauth"]["accessToken"], "at") << refusal;
  }
  // A refused form body is the answer.
  claude_.on_next(std::string(kClaudeTokenRoute), "{}", 400);
  claude_.on_next(std::string(kClaudeTokenRoute), "{}", 599);
  auto refused = complete("c#" + begin());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Claude did not accept the code (599 <unknown status code>)");
}

TEST_F(QlixClaudeAccountTest, WhatTheTokenAnswerGivesTheAccount) {
  const std::int64_t hour_later = (kNowMillis / 1000 + 3600) * 1000 + 123;
  const Json defaults = {"org:create_api_key", "user:profile", "user:inference"};
  const struct {
    const char* answer;
    Json oauth;             // the account's oauth, less its tokens
    const char* error;      // or the call's failure
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r"})", {{"expiresAt", hour_later}, {"scopes", defaults}}, nullptr},
      {R"({"access_token":"a","refresh_token":"r","expires_in":28800.5})", {{"expiresAt", hour_later}, {"scopes", defaults}}, nullptr},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-5,"scope":7})", {{"expiresAt", hour_later}, {"scopes", defaults}}, nullptr},
      {R"({"access_token":"a","refresh_token":"r","expires_in":0,"scope":" "})",
       {{"expiresAt", kNowMillis}, {"scopes", Json::array()}}, nullptr},
      {R"({"refresh_token":"r"})", {}, "no access token"},
      {R"({"access_token":"a","refresh_token":null})", {}, "no refresh token"},
  };
  for (const auto& c : cases) {
    f_.pool.clear_requests();
    claude_.on(std::string(kClaudeTokenRoute), c.answer);
    const auto added = complete_claude_account_login(f_.context, "c#" + begin(), "   ");
    if (c.error) {
      ASSERT_FALSE(added) << c.answer;
      EXPECT_EQ(added.error(), c.error);
      EXPECT_TRUE(f_.pool.requests().empty()) << c.answer;
      continue;
    }
    ASSERT_TRUE(added) << c.answer << ": " << added.error();
    Json oauth = c.oauth;
    oauth["accessToken"] = "a";
    oauth["refreshToken"] = "r";
    // No label of blanks, and no user agent without a `claude` to ask.
    EXPECT_EQ(account_body(), (Json{{"dedicated", true}, {"oauth", oauth}})) << c.answer;
  }
  claude_.on(std::string(kClaudeTokenRoute), "not json");
  const auto garbled = complete_claude_account_login(f_.context, "c#" + begin(), std::nullopt);
  ASSERT_FALSE(garbled);
  EXPECT_FALSE(garbled.error().empty());

  f_.pool.on("POST /accounts", R"({"error":"pool full"})", 409);
  claude_.on(std::string(kClaudeTokenRoute), R"({"access_token":"a","refresh_token":"r"})");
  const auto full = complete_claude_account_login(f_.context, "c#" + begin(), std::nullopt);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "pool full");
}

TEST_F(QlixClaudeAccountTest, WithoutALinkNothingBegins) {
  ASSERT_TRUE(remove_qlix_link(f_.dir.places()));
  const auto begun = begin_claude_account_login(f_.context);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error(), "state-missing");
  for (const auto* call : {"qlix.completeAccountLogin", "qlix.snapshotLocalAccount"}) {
    auto refused = env_.call(call, R"({"code":"c#s"})");
    ASSERT_FALSE(refused) << call;
    EXPECT_EQ(refused.error().message, "state-missing") << call;
  }
  EXPECT_TRUE(claude_.requests().empty());
  EXPECT_TRUE(f_.pool.requests().empty());
}

TEST_F(QlixClaudeAccountTest, TheLocalLoginIsSentAsItIs) {
  const std::filesystem::path config = f_.dir.home() / "claude-config";
  const struct {
    bool config_dir;
    const char* credentials;  // nullptr: no file
    const char* account_file;  // `.claude.json` in the home folder
    Json body;                 // without userAgent
    const char* error;
  } cases[] = {
      {false, R"({"claudeAiOauth":{"accessToken":"x","extra":[1]}})", R"({"oauthAccount":{"email":"e"}})",
       {{"oauth", {{"accessToken", "x"}, {"extra", {1}}}}, {"oauthAccount", {{"email", "e"}}}}, nullptr},
      {true, R"({"claudeAiOauth":null})", "not json", {{"oauth", nullptr}}, nullptr},
      {false, R"({"other":1})", nullptr, {}, "the Claude credentials file has no OAuth login"},
      {false, "[1]", nullptr, {}, "the Claude credentials file has no OAuth login"},
      {false, "{", nullptr, {}, "no Claude login on this machine; run `claude auth login` first"},
      {false, nullptr, nullptr, {}, "no Claude login on this machine; run `claude auth login` first"},
  };
  script_claude("echo 9.9.9");
  for (const auto& c : cases) {
    f_.pool.clear_requests();
    std::filesystem::remove_all(config);
    std::filesystem::remove_all(f_.dir.home() / ".claude");
    std::filesystem::remove(f_.dir.home() / ".claude.json");
    const std::filesystem::path dir = c.config_dir ? config : f_.dir.home() / ".claude";
    f_.set_env("CLAUDE_CONFIG_DIR", c.config_dir ? config.string() : "");
    if (!c.config_dir) f_.set_env("CLAUDE_CONFIG_DIR", (f_.dir.home() / ".claude").string());
    if (c.credentials) QlixPlacesFixture::write(dir / ".credentials.json", c.credentials);
    if (c.account_file) QlixPlacesFixture::write(f_.dir.home() / ".claude.json", c.account_file);
    // A `.claude.json` beside the credentials is never the one read.
    QlixPlacesFixture::write(dir / ".claude.json", R"({"oauthAccount":"wrong folder"})");
    const auto added = snapshot_local_claude_account(f_.context, " Home ");
    if (c.error) {
      ASSERT_FALSE(added) << c.credentials;
      EXPECT_EQ(added.error(), c.error);
      EXPECT_TRUE(f_.pool.requests().empty());
      continue;
    }
    ASSERT_TRUE(added) << added.error();
    Json body = c.body;
    body["label"] = "Home";
    body["userAgent"] = "claude-cli/9.9.9 (external, cli)";
    EXPECT_EQ(account_body(), body);
  }
}

TEST_F(QlixClaudeAccountTest, TheUserAgentIsTheFirstWordClaudePrints) {
  const struct {
    const char* script;  // nullptr: no program
    std::optional<std::string> agent;
  } cases[] = {
      {nullptr, std::nullopt},
      {"exit 0", std::nullopt},
      {"printf '  \\n'", std::nullopt},
      {"printf '2.0.14 (Claude Code)\\nmore\\n'", "claude-cli/2.0.14 (external, cli)"},
      {"echo 1.0.0; echo warning >&2", "claude-cli/1.0.0 (external, cli)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(bin() / "claude");
    if (c.script) script_claude(c.script);
    EXPECT_EQ(claude_cli_user_agent(f_.context), c.agent) << (c.script ? c.script : "none");
  }
  f_.set_env("PATH", "");
  EXPECT_EQ(claude_cli_user_agent(f_.context), std::nullopt);
}

TEST(QlixClaudeStatusTest, TheStatusIsWrittenWithItsReason) {
  const std::pair<long, std::string_view> cases[] = {
      {400, "400 Bad Request"}, {401, "401 Unauthorized"}, {403, "403 Forbidden"},
      {422, "422 Unprocessable Entity"}, {500, "500 Internal Server Error"}, {599, "599 <unknown status code>"},
      {1000, "1000 <unknown status code>"}};
  for (const auto& [status, text] : cases) EXPECT_EQ(status_with_reason(status), text);
}

}  // namespace
}  // namespace kavri::server::qlix
