#include "kavri/server/qlix/codex_pool.hpp"

#include <gtest/gtest.h>

#include "kavri/core/time/time.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;
using testing::QlixPlacesFixture;

Json parsed(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// A pool fixture with its own verdict cache on a clock the test moves, and a Codex home.
struct CodexFixture : PoolFixture {
  CodexFixture() {
    codex_home = dir.state_dir().parent_path() / "codex-home";
    std::filesystem::create_directories(codex_home);
    set_env("CODEX_HOME", codex_home.string());
    context.codex_cache = std::make_shared<CodexUsableCache>([this] { return clock_now; });
  }
  void write_codex(const std::string& name, const std::string& text) {
    QlixPlacesFixture::write(codex_home / name, text);
  }
  std::size_t pool_reads() const {
    std::size_t n = 0;
    for (const auto& line : pool.lines()) n += line == "GET /codex/accounts";
    return n;
  }
  std::filesystem::path codex_home;
  std::chrono::steady_clock::time_point clock_now{std::chrono::hours(1)};
};

constexpr std::string_view kBothTokens = R"({"tokens":{"access_token":"a","refresh_token":"r"}})";
constexpr std::string_view kServing = R"({"data":{"accounts":[{"id":"c1","slot":1}]}})";
constexpr std::string_view kNoneServing = R"({"data":{"accounts":[{"id":"c1","needsReauth":true}]}})";

TEST(QlixCodexPool, PoolRecordsMapToAccountsLeniently) {
  struct Case {
    std::string record;
    std::string want;  // "null": no account
  };
  const std::string no_windows = R"("windows":{"fiveHour":null,"weekly":null})";
  const Case cases[] = {
      {R"({"id":"  c1 ","slot":2,"email":"   "})",
       R"({"cooldownUntil":null,"dedicated":false,"email":null,"id":"c1","isActive":false,"label":"Codex slot 2",)"
       R"("needsReauth":false,"plan":null,"slot":2.0,"stillServing":false,)" + no_windows + "}"},
      {R"({"id":"c2","slot":2.5,"email":" a@b.c ","plan":"","authMode":" chatgpt ","isActive":true,)"
       R"("needsReauth":true,"stillServing":true,"dedicatedAuth":true,"cooldownUntil":" 2030-01-01T00:00:00Z "})",
       R"({"cooldownUntil":"2030-01-01T00:00:00Z","dedicated":true,"email":"a@b.c","id":"c2","isActive":true,)"
       R"("label":"a@b.c","needsReauth":true,"plan":"chatgpt","slot":2.5,"stillServing":true,)" + no_windows + "}"},
      {R"({"id":"c3","label":" Work ","slot":"x","isActive":"yes","windows":"no"})",
       R"({"cooldownUntil":null,"dedicated":false,"email":null,"id":"c3","isActive":false,"label":"Work",)"
       R"("needsReauth":false,"plan":null,"slot":0.0,"stillServing":false,)" + no_windows + "}"},
      {R"({"id":"c4","slot":1e21})", ""},
      {R"({"id":"","slot":1})", "null"},
      {R"({"slot":1})", "null"},
      {"7", "null"},
  };
  for (const Case& c : cases) {
    const Json account = map_codex_account(parsed(c.record));
    if (c.want.empty()) {
      EXPECT_EQ(account["label"], "Codex slot 1000000000000000000000") << c.record;
      continue;
    }
    EXPECT_EQ(account, parsed(c.want)) << c.record;
  }
}

TEST(QlixCodexPool, ARecordServesUnlessItNeedsSignInOrIsCoolingDown) {
  const std::int64_t now = core::now_ms();
  const std::string minute_ahead = core::format_ms(now + 60'000);
  const std::string second_ago = core::format_ms(now - 1'000);
  struct Case {
    std::string record;
    bool serves;
  };
  const Case cases[] = {
      {R"({"needsReauth":true,"stillServing":true})", true},
      {R"({"needsReauth":true})", false},
      {R"({"needsReauth":"yes"})", true},
      {R"({"cooldownUntil":")" + minute_ahead + R"("})", false},
      {R"({"cooldownUntil":")" + second_ago + R"("})", true},
      {R"({"cooldownUntil":"tomorrow"})", true},
      {"{}", true},
      {"3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(codex_record_can_serve(parsed(c.record), now), c.serves) << c.record;
}

TEST(QlixCodexPool, TheVerdictIsKeptFifteenSecondsAndAFailedReadIsNotKept) {
  CodexFixture f;
  f.link();
  f.pool.on("GET /codex/accounts", std::string(kServing));
  EXPECT_TRUE(codex_pool_has_usable_account(f.context));
  f.pool.on("GET /codex/accounts", std::string(kNoneServing));
  f.clock_now += std::chrono::seconds(10);
  EXPECT_TRUE(codex_pool_has_usable_account(f.context)) << "from the cache";
  EXPECT_EQ(f.pool_reads(), 1u);
  f.clock_now += std::chrono::seconds(6);
  EXPECT_FALSE(codex_pool_has_usable_account(f.context)) << "read again at 16 s";
  EXPECT_EQ(f.pool_reads(), 2u);

  f.clock_now += std::chrono::seconds(20);
  f.pool.on("GET /codex/accounts", "{}", 500);
  EXPECT_FALSE(codex_pool_has_usable_account(f.context));
  f.pool.on("GET /codex/accounts", std::string(kServing));
  EXPECT_TRUE(codex_pool_has_usable_account(f.context)) << "the failure was not kept";
  EXPECT_EQ(f.pool_reads(), 4u);
  // an empty list and a list of one number
  EXPECT_FALSE(any_codex_account_usable(f.context, Json::array()));
  EXPECT_TRUE(any_codex_account_usable(f.context, parsed("[5]")));
}

TEST(QlixCodexPool, OnlyATopLevelModelProviderLineCounts) {
  struct Case {
    std::string toml;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"model_provider = \"vornio_qlix\" # the pool\nmodel = \"x\"\n", "vornio_qlix"},
      {"\r\n  model_provider='vornio_qlix'\r\n", "vornio_qlix"},
      {"model = \"x\"\n[profiles.a]\nmodel_provider = \"vornio_qlix\"\n", std::nullopt},
      {"model_providers.vornio_qlix.name = \"q\"\nmodel_provider = \"vornio_qlix\"\n", std::nullopt},
      {"model_provider = \"\"\n", ""},
      {"model = \"x\"\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(top_level_model_provider(c.toml), c.value) << c.toml;
}

TEST(QlixCodexPool, ACodexLoginNeedsBothTokensOrAnApiKey) {
  struct Case {
    std::string auth;  // empty: no file
    bool login;
  };
  const Case cases[] = {
      {std::string(kBothTokens), true},
      {R"({"OPENAI_API_KEY":null,"tokens":{"access_token":"a","refresh_token":"r","id_token":"i"}})", true},
      {R"({"OPENAI_API_KEY":"sk-1"})", true},
      {R"({"OPENAI_API_KEY":""})", false},
      {R"({"tokens":{"access_token":"a"}})", false},
      {"not json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    CodexFixture f;
    if (!c.auth.empty()) f.write_codex("auth.json", c.auth);
    const auto read = read_codex_auth(f.codex_home);
    EXPECT_EQ(read.has_value(), c.login) << c.auth;
    if (read) EXPECT_EQ(*read, parsed(c.auth)) << "passed on whole";
    EXPECT_EQ(machine_has_codex_login(f.context), c.login) << c.auth;
  }
}

TEST(QlixCodexPool, TheCodexHomeComesFromCodexHomeThenHomeThenUserProfile) {
  PoolFixture f;
  EXPECT_EQ(codex_config_path(f.context), std::nullopt);
  f.set_env("USERPROFILE", "/p");
  EXPECT_EQ(codex_config_path(f.context), std::filesystem::path("/p/.codex/config.toml"));
  f.set_env("HOME", "/h");
  f.set_env("CODEX_HOME", "");
  EXPECT_EQ(codex_config_path(f.context), std::filesystem::path("/h/.codex/config.toml"));
  f.set_env("CODEX_HOME", "/c");
  EXPECT_EQ(codex_config_path(f.context), std::filesystem::path("/c/config.toml"));
}

TEST(QlixCodexPool, ReadingThePoolAnswersUnavailableOrReadyWithItsRouting) {
  {
    CodexFixture f;
    EXPECT_EQ(get_codex_pool(f.context), parsed(R"({"reason":"state-missing","status":"unavailable","version":1})"));
    EXPECT_TRUE(f.pool.requests().empty());
  }
  {
    CodexFixture f;
    f.link();
    f.pool.on("GET /codex/accounts", R"({"error":"down"})", 503);
    EXPECT_EQ(get_codex_pool(f.context), parsed(R"({"reason":"request-failed","status":"unavailable","version":1})"));
  }
  {
    CodexFixture f;
    f.link();
    f.pool.on("GET /codex/accounts", R"({"autoswitch":false,"accounts":[{"id":"a"},{"slot":4}]})");
    const Json pool = get_codex_pool(f.context);
    EXPECT_EQ(pool["status"], "ready");
    EXPECT_EQ(pool["autoswitch"], false);
    ASSERT_EQ(pool["accounts"].size(), 1u);
    EXPECT_EQ(pool["accounts"][0]["id"], "a");
    EXPECT_EQ(pool["routing"], "kavricode");
    EXPECT_EQ(pool["routingDetail"], nullptr);
    EXPECT_EQ(f.pool_reads(), 1u) << "the routing used the verdict of the read";
  }
  {
    CodexFixture f;
    f.link();
    f.pool.on("GET /codex/accounts", R"({"data":{"autoswitch":"no"}})");
    const Json pool = get_codex_pool(f.context);
    EXPECT_EQ(pool["autoswitch"], true);
    EXPECT_EQ(pool["accounts"], Json::array());
    EXPECT_EQ(pool["routing"], "off");
    EXPECT_EQ(pool["routingDetail"], "the Codex pool has no account that can serve");
  }
  {
    CodexFixture f;
    f.link(std::string("m-1"), std::nullopt);
    f.pool.on("GET /codex/accounts", std::string(kServing));
    EXPECT_EQ(get_codex_pool(f.context)["routingDetail"], "this machine has no proxy token yet");
  }
  for (const bool own_login : {false, true}) {
    CodexFixture f;
    f.link();
    f.write_codex("config.toml", "model_provider = \"vornio_qlix\"\n");
    if (own_login) f.write_codex("auth.json", std::string(kBothTokens));
    f.pool.on("GET /codex/accounts", R"({"data":{"accounts":[]}})");
    const Json pool = get_codex_pool(f.context);
    EXPECT_EQ(pool["routing"], "codex-config");
    EXPECT_EQ(pool["routingDetail"],
              own_login ? "Codex's own configuration routes through the QLIX CLI's proxy, but the pool has no account "
                          "that can serve, so sessions use this machine's own Codex login."
                        : "Codex's own configuration already routes through the QLIX CLI's proxy.");
  }
}

TEST(QlixCodexPool, ChangesSendTheirRequestThenAnswerThePoolReadAfresh) {
  CodexFixture f;
  EXPECT_EQ(rename_codex_account(f.context, "c1", "x").error(), "QLIX is not linked on this machine");
  EXPECT_EQ(set_codex_autoswitch(f.context, true).error(), "QLIX is not linked on this machine");
  EXPECT_TRUE(f.pool.requests().empty());

  f.link();
  f.pool.on("GET /codex/accounts", std::string(kServing));
  f.pool.on("PATCH /codex/accounts/c%2F1", "{}");
  f.pool.on("POST /codex/accounts/c1/activate", "{}");
  f.pool.on("POST /codex/accounts/autoswitch", "{}");
  f.pool.on("DELETE /codex/accounts/c1", R"({"error":"the active account cannot be removed"})", 409);

  EXPECT_TRUE(codex_pool_has_usable_account(f.context));  // cached
  f.pool.clear_requests();
  const auto renamed = rename_codex_account(f.context, "c/1", " Work ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ((*renamed)["accounts"][0]["id"], "c1");
  auto sent = f.pool.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].line(), "PATCH /codex/accounts/c%2F1");
  EXPECT_EQ(sent[0].body, R"({"label":" Work "})");
  EXPECT_EQ(sent[1].line(), "GET /codex/accounts");

  ASSERT_TRUE(activate_codex_account(f.context, "c1"));
  ASSERT_TRUE(set_codex_autoswitch(f.context, false));
  sent = f.pool.requests();
  EXPECT_EQ(sent[2].line(), "POST /codex/accounts/c1/activate");
  EXPECT_EQ(sent[4].line(), "POST /codex/accounts/autoswitch");
  EXPECT_EQ(sent[4].body, R"({"enabled":false})");

  // a refused change answers the refusal and keeps the verdict
  f.pool.on("GET /codex/accounts", std::string(kNoneServing));
  f.pool.clear_requests();
  EXPECT_EQ(remove_codex_account(f.context, "c1").error(), "the active account cannot be removed");
  EXPECT_TRUE(codex_pool_has_usable_account(f.context));
  EXPECT_EQ(f.pool.lines(), std::vector<std::string>{"DELETE /codex/accounts/c1"});
}

TEST(QlixCodexPool, AddingAnAccountPostsTheWholeLoginWithATrimmedLabel) {
  CodexFixture f;
  f.link();
  f.pool.on("POST /codex/accounts", R"({"ok":true,"data":{"slot":3}})");
  const Json auth = parsed(kBothTokens);
  ASSERT_TRUE(post_codex_account(f.context, auth, " Home ", true));
  ASSERT_TRUE(post_codex_account(f.context, auth, "   ", false));
  const auto sent = f.pool.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(parsed(sent[0].body), parsed(R"({"auth":{"tokens":{"access_token":"a","refresh_token":"r"}},)"
                                          R"("dedicated":true,"label":"Home"})"));
  EXPECT_EQ(parsed(sent[1].body), parsed(R"({"auth":{"tokens":{"access_token":"a","refresh_token":"r"}},)"
                                          R"("dedicated":false})"));
}

TEST(QlixCodexRouting, EachSessionGetsTheRouteOfTheMomentAndOnlyTheFallbackIsLogged) {
  using Kind = CodexRoute::Kind;
  struct Case {
    std::string name;
    bool linked;
    bool proxy_token;
    std::string config;  // config.toml, empty: none
    std::string auth;    // auth.json, empty: none
    int pool_status;
    std::string pool;
    Kind want;
    bool logged;
  };
  const std::string pool_config = "model_provider = \"vornio_qlix\"\n";
  const Case cases[] = {
      {"serving pool", true, true, "", "", 200, std::string(kServing), Kind::account_proxy, false},
      {"nobody serves", true, true, "", std::string(kBothTokens), 200, std::string(kNoneServing), Kind::none, false},
      {"no proxy token", true, false, "", "", 200, std::string(kServing), Kind::none, false},
      {"unlinked", false, false, "", "", 200, std::string(kServing), Kind::none, false},
      {"config routes, pool serves", true, true, pool_config, std::string(kBothTokens), 200, std::string(kServing),
       Kind::none, false},
      {"config routes, nobody serves, own login", true, true, pool_config, std::string(kBothTokens), 200,
       std::string(kNoneServing), Kind::default_provider, true},
      {"config routes, nobody serves, no login", true, true, pool_config, "", 200, std::string(kNoneServing),
       Kind::none, false},
      {"config routes, login without credentials", true, true, pool_config, R"({"OPENAI_API_KEY":""})", 200,
       std::string(kNoneServing), Kind::none, false},
      {"config routes, pool unreachable, own login", true, true, pool_config, std::string(kBothTokens), 502, "{}",
       Kind::default_provider, true},
  };
  for (const Case& c : cases) {
    CodexFixture f;
    if (c.linked) f.link("m-1", c.proxy_token ? std::optional<std::string>("px-1") : std::nullopt);
    if (!c.config.empty()) f.write_codex("config.toml", c.config);
    if (!c.auth.empty()) f.write_codex("auth.json", c.auth);
    f.pool.on("GET /codex/accounts", c.pool, c.pool_status);
    support::log::Capture capture;
    const CodexRoute route = resolve_codex_session_route(f.context);
    EXPECT_EQ(route.kind, c.want) << c.name;
    if (c.want == Kind::account_proxy) {
      EXPECT_EQ(route.base_url, f.pool.base_url() + "/codex/px-1/v1") << c.name;
      EXPECT_EQ(route.token, "px-1") << c.name;
    }
    std::size_t info_lines = 0;
    for (const auto& line : capture.lines()) {
      info_lines += line == "INFO kavri_server::qlix_codex: the Codex pool has no account that can serve; this session "
                            "uses the machine's own Codex login instead of the QLIX CLI's provider";
    }
    EXPECT_EQ(info_lines, c.logged ? 1u : 0u) << c.name;
    if (!c.linked) EXPECT_TRUE(f.pool.requests().empty()) << c.name;
  }
}

}  // namespace
}  // namespace kavri::server::qlix
