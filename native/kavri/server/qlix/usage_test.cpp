/*
 * Checks the usage snapshot from end to end against a scripted pool, and the shared readers
 * directly on small JSON records. The snapshot tests script the four answers, then compare the
 * result and, where it matters, the order and bearer of each request. The reader tests are tables
 * of input and expected output that dwell on blank text, wrong types and repeated records. Where
 * the time shows in the expected JSON, a manual clock is installed before the call.
 */
#include "kavri/server/qlix/usage.hpp"

#include <gtest/gtest.h>

#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;

Json usage_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// 2026-03-01T10:00:00.000Z
constexpr std::int64_t kUsageNowMs = 1772359200000;

// Scripts the answers for all four requests. The token is padded with spaces on purpose: the
// bearer expected later is the trimmed "ut-1".
void script_pool(PoolFixture& f, std::string usage, std::string accounts, std::string active) {
  f.pool.on("GET /usage-token", R"({"ok":true,"data":{"usage_token":" ut-1 "}})");
  f.pool.on("GET /usage", std::move(usage));
  f.pool.on("GET /accounts", std::move(accounts));
  f.pool.on("GET /accounts/active", std::move(active));
}

TEST(QlixUsageSnapshot, NotLinkedIsUnavailableWithoutARequest) {
  // Never linked, so the snapshot has to stop before its first request.
  PoolFixture f;
  EXPECT_EQ(qlix_usage_snapshot(f.context), usage_json(R"({"reason":"state-missing","status":"unavailable","version":1})"));
  EXPECT_TRUE(f.pool.requests().empty());
}

TEST(QlixUsageSnapshot, ReadsTheFourAnswersInOrderAndMarksOnlyTheActiveKey) {
  PoolFixture f;
  f.link();
  support::ManualClock clock;
  clock.set_unix_millis(kUsageNowMs);
  // Installed before the snapshot is taken, because `fetchedAt` is compared exactly.
  support::ScopedClock scoped(clock);
  // The active record's "a" and "o" form the key "a:o", which matches the first account. The
  // second account claims to be active but its id differs, so false is expected. Its plan is plain
  // text, its status is empty and its windows are a number, which become null, "unknown" and three
  // null windows. The third account has no id and is dropped. The first account's seven-day window
  // is null because its utilization is text, and so is the text autoswitch.
  script_pool(f,
              R"({"ok":true,"data":{"accounts":[
                   {"id":"a:o","label":" Work ","plan":{"label":" Max 20x "},"status":"ok","fetched_at":" 2026-03-01T09:00:00Z ",
                    "windows":{"five_hour":{"utilization":50,"pace":" high ","resets_at":"r","expected":40,"pace_delta":10,"model":"opus"},
                               "seven_day":{"utilization":"50"}}},
                   {"id":"b","active":true,"plan":"Max","status":"","error":" rate limited ","windows":7},
                   {"label":"no id"}]}})",
              R"({"ok":true,"data":{"lifetimeSpendUsd":12,"autoswitch":"true","accounts":[]}})",
              R"({"ok":true,"data":{"active":{"id":"p1","label":"Work","accountUuid":"a","orgUuid":"o"}}})");
  const Json snapshot = qlix_usage_snapshot(f.context);
  EXPECT_EQ(snapshot, usage_json(R"({
    "version":1,"status":"ready","server":")" + f.pool.base_url() + R"(","fetchedAt":"2026-03-01T10:00:00.000Z",
    "lifetimeSpendUsd":12,"autoswitch":null,"proxy":{"status":"on","source":"persistent"},
    "accounts":[
      {"id":"a:o","label":"Work","plan":"Max 20x","active":true,"status":"ok","error":null,"fetchedAt":"2026-03-01T09:00:00Z",
       "windows":{"fiveHour":{"utilization":50,"resetsAt":"r","expected":40,"paceDelta":10,"pace":"high","model":"opus"},
                  "sevenDay":null,"weeklyScoped":null}},
      {"id":"b","label":"b","plan":null,"active":false,"status":"unknown","error":"rate limited","fetchedAt":null,
       "windows":{"fiveHour":null,"sevenDay":null,"weeklyScoped":null}}]})"));
  const auto seen = f.pool.requests();
  ASSERT_EQ(f.pool.lines(), (std::vector<std::string>{"GET /usage-token", "GET /usage", "GET /accounts", "GET /accounts/active"}));
  // Only the usage request uses the fetched token; the other three carry the link's own.
  EXPECT_EQ(seen[0].bearer, "master-tok");
  EXPECT_EQ(seen[1].bearer, "ut-1");
  EXPECT_EQ(seen[2].bearer, "master-tok");
  EXPECT_EQ(seen[3].bearer, "master-tok");
}

TEST(QlixUsageSnapshot, WithoutAUsageTokenOrUsageAnswerTheReasonIsTokenMissing) {
  struct Case {
    int token_status;
    std::string token_body;
    int usage_status;
  };
  // In turn: a good answer without a token, a failed answer whose body still holds a token, and a
  // good token followed by two failing usage answers. All of them must give the same reason.
  const Case cases[] = {
      {200, R"({"ok":true,"data":{}})", 200},
      {500, R"({"usage_token":"u"})", 200},
      {200, R"({"usage_token":"u"})", 500},
      {200, R"({"usage_token":"u"})", 404},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    f.link();
    f.pool.on("GET /usage-token", c.token_body, c.token_status);
    f.pool.on("GET /usage", R"({"accounts":[]})", c.usage_status);
    EXPECT_EQ(qlix_usage_snapshot(f.context), qlix_unavailable_snapshot("token-missing")) << c.token_body;
  }
}

TEST(QlixUsageSnapshot, WithoutTheActiveAnswerEachAccountKeepsItsOwnFlag) {
  PoolFixture f;
  // The second argument is the proxy token; leaving it out is what makes the proxy status "off" at
  // the end.
  f.link(std::nullopt, std::nullopt);
  script_pool(f, R"({"accounts":[{"id":"a","active":true},{"id":"b","active":true},{"id":"c","active":"yes"}]})",
              R"({"ok":false})", "");
  // Scripts the active answer again as a failure, in place of the empty body given above.
  f.pool.on("GET /accounts/active", R"({"error":"down"})", 503);
  const Json snapshot = qlix_usage_snapshot(f.context);
  EXPECT_EQ(snapshot["status"], "ready");
  // With no active key nothing limits the flag to one account, so both stay active; "yes" is not a
  // boolean and reads as false.
  EXPECT_EQ(snapshot["accounts"][0]["active"], true);
  EXPECT_EQ(snapshot["accounts"][1]["active"], true);
  EXPECT_EQ(snapshot["accounts"][2]["active"], false);
  EXPECT_EQ(snapshot["lifetimeSpendUsd"], nullptr);
  EXPECT_EQ(snapshot["autoswitch"], nullptr);
  EXPECT_EQ(snapshot["proxy"], usage_json(R"({"source":null,"status":"off"})"));
}

TEST(QlixUsageSnapshot, TheActiveAccountAndItsKey) {
  struct Case {
    std::string active;
    std::optional<std::string> accounts_payload;
    std::optional<QlixActiveAccount> want;
  };
  // A blank "orgUuid" counts as absent, so the key is just "a". In the third case " p1 " matches
  // after trimming and comes before the second p1, so "a" is expected and not "y". In the fourth
  // the matching record has no key, which leaves the pool's id. The remaining cases lack a list, a
  // usable label, an id or an active record.
  const Case cases[] = {
      {R"({"ok":true,"data":{"active":{"id":"p1","label":"Work","accountUuid":"a","orgUuid":"o","tier":" max "}}})",
       std::nullopt, QlixActiveAccount{"a:o", "Work", "max"}},
      {R"({"active":{"id":"p1","label":"Work","accountUuid":" a ","orgUuid":"  "}})", std::nullopt,
       QlixActiveAccount{"a", "Work", std::nullopt}},
      {R"({"active":{"id":"p1","label":"Work"}})", R"({"accounts":[{"id":"p0","accountUuid":"z"},{"id":" p1 ","accountUuid":"a"},{"id":"p1","accountUuid":"y"}]})",
       QlixActiveAccount{"a", "Work", std::nullopt}},
      {R"({"active":{"id":"p1","label":"Work"}})", R"({"accounts":[{"id":"p1"}]})", QlixActiveAccount{"p1", "Work", std::nullopt}},
      {R"({"active":{"id":"p1","label":"Work"}})", std::nullopt, QlixActiveAccount{"p1", "Work", std::nullopt}},
      {R"({"active":{"id":"p1","label":"   ","accountUuid":"a"}})", std::nullopt, std::nullopt},
      {R"({"active":{"label":"Work","accountUuid":"a"}})", std::nullopt, std::nullopt},
      {R"({"active":"p1"})", std::nullopt, std::nullopt},
      {R"({"ok":true})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Json accounts = c.accounts_payload ? usage_json(*c.accounts_payload) : Json();
    // The absent list is passed as a null pointer, not as a null JSON value.
    EXPECT_EQ(read_active_account(usage_json(c.active), c.accounts_payload ? &accounts : nullptr), c.want) << c.active;
  }
}

TEST(QlixUsageSnapshot, ClaudeAndCodexWindowMappings) {
  struct Case {
    std::string record;
    std::string claude;
    std::string codex;
  };
  // Each record is read by both mappings. The third carries both spellings with different values,
  // so a mapping that read the other's field would show: x and 1 for Claude, y and 2 for Codex.
  // "High" and "ahead" are not known pace values and become null.
  const Case cases[] = {
      {R"({"utilization":50})", R"({"utilization":50,"resetsAt":null,"expected":null,"paceDelta":null,"pace":null,"model":null})",
       R"({"utilization":50,"resetsAt":null,"expected":null,"paceDelta":null,"pace":null,"model":null})"},
      {R"({"utilization":"50"})", "null", "null"},
      {"[]", "null", "null"},
      {R"({"utilization":5.5,"pace":"High","resets_at":"x","resetsAt":"y","pace_delta":1,"paceDelta":2,"model":"m"})",
       R"({"utilization":5.5,"resetsAt":"x","expected":null,"paceDelta":1,"pace":null,"model":"m"})",
       R"({"utilization":5.5,"resetsAt":"y","expected":null,"paceDelta":2,"pace":null,"model":null})"},
      {R"({"utilization":1,"pace":"ahead"})", R"({"utilization":1,"resetsAt":null,"expected":null,"paceDelta":null,"pace":null,"model":null})",
       R"({"utilization":1,"resetsAt":null,"expected":null,"paceDelta":null,"pace":null,"model":null})"},
  };
  for (const Case& c : cases) {
    const Json record = usage_json(c.record);
    EXPECT_EQ(map_claude_usage_window(&record), usage_json(c.claude)) << c.record;
    EXPECT_EQ(map_codex_usage_window(&record), usage_json(c.codex)) << c.record;
  }
  // A missing record is accepted and maps to null, which map_usage_account relies on for absent
  // windows.
  EXPECT_EQ(map_claude_usage_window(nullptr), nullptr);

  // The older key stands first in the list, yet the record with the newer key must be chosen.
  const Json newer_wins = usage_json(R"([{"key":"primary","utilization":10},{"key":"five_hour","utilization":20}])");
  EXPECT_EQ(map_usage_windows(newer_wins)["fiveHour"]["utilization"], 20);
  EXPECT_EQ(map_usage_windows(newer_wins)["weekly"], nullptr);
  // The older key alone is enough to find the window, but its reset time has the Claude spelling,
  // which the Codex mapping does not read.
  const Json older = usage_json(R"([{"key":"secondary","utilization":5,"resets_at":"x"}])");
  EXPECT_EQ(map_usage_windows(older)["weekly"]["utilization"], 5);
  EXPECT_EQ(map_usage_windows(older)["weekly"]["resetsAt"], nullptr);
  EXPECT_EQ(map_usage_windows(Json::object()), usage_json(R"({"fiveHour":null,"weekly":null})"));
}

TEST(QlixUsageSnapshot, TheProxyStatusComparesTheServerEnvironment) {
  struct Case {
    std::optional<std::string> proxy_token;
    std::optional<std::string> base_url;  // after the pool's address; none: unset
    std::string want;
  };
  // The matching path counts as the same proxy with or without extra slashes. A different letter
  // case or a byte that is not UTF-8 makes it a different address, and without a proxy token the
  // variable plays no part.
  const Case cases[] = {
      {std::nullopt, "/anthropic/px", R"({"source":null,"status":"off"})"},
      {"px", std::nullopt, R"({"source":"persistent","status":"on"})"},
      {"px", "/anthropic/px", R"({"source":"both","status":"on"})"},
      {"px", "/anthropic/px//", R"({"source":"both","status":"on"})"},
      {"px", "/anthropic/PX", R"({"source":"persistent","status":"on"})"},
      {"px", "/anthropic/px\xff", R"({"source":"persistent","status":"on"})"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    // The pool's address is known only at run time, so the table holds just the part after it.
    if (c.base_url) f.set_env("ANTHROPIC_BASE_URL", f.pool.base_url() + *c.base_url);
    const QlixConfig link = f.link("m", c.proxy_token);
    EXPECT_EQ(qlix_proxy_status(link, f.context), usage_json(c.want)) << c.base_url.value_or("(unset)");
  }
  // the host's letter case counts too
  PoolFixture f;
  std::string upper = f.pool.base_url() + "/anthropic/px";
  upper.replace(upper.find("http://"), 7, "HTTP://");
  f.set_env("ANTHROPIC_BASE_URL", upper);
  EXPECT_EQ(qlix_proxy_status(f.link("m", "px"), f.context)["source"], "persistent");
}

}  // namespace
}  // namespace kavri::server::qlix
