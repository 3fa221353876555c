#include "kavri/server/qlix/pool_calls.hpp"

#include <gtest/gtest.h>

#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;

Json calls_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// The usage snapshot a change answers: a token and an empty usage list.
void script_snapshot(PoolFixture& f) {
  f.pool.on("GET /usage-token", R"({"usage_token":"ut"})");
  f.pool.on("GET /usage", R"({"accounts":[]})");
  f.pool.on("GET /accounts/active", R"({"ok":false})");
}

TEST(QlixPoolCalls, UnlinkedChangesFailWithStateMissingAndSendNothing) {
  PoolFixture f;
  EXPECT_EQ(qlix_usage_token(f.context, false).error(), "state-missing");
  EXPECT_EQ(rename_qlix_account(f.context, "a", "b").error(), "state-missing");
  EXPECT_EQ(remove_qlix_account(f.context, "a").error(), "state-missing");
  EXPECT_EQ(set_qlix_autoswitch(f.context, true).error(), "state-missing");
  EXPECT_EQ(get_qlix_presence_prefs(f.context).error(), "state-missing");
  EXPECT_EQ(set_qlix_presence_prefs(f.context, true).error(), "state-missing");
  EXPECT_EQ(fetch_qlix_history(f.context, 30), qlix_unavailable_snapshot("state-missing"));
  EXPECT_TRUE(f.pool.requests().empty());
}

TEST(QlixPoolCalls, TheUsageTokenIsFetchedOrRotatedAndReadLeniently) {
  struct Case {
    bool rotate;
    std::string answer;
    int status;
    std::optional<std::string> want;  // the result's base address is SERVER when it is the link's
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {false, R"({"ok":true,"data":{"usage_token":" ut ","base_url":" https://u.test ","endpoint":"/v1/usage"}})", 200,
       R"({"baseUrl":"https://u.test","endpoint":"/v1/usage","usageToken":"ut"})", std::nullopt},
      {true, R"({"ok":true,"data":{"usage_token":"   ","base_url":"  "}})", 200,
       R"({"baseUrl":"SERVER","endpoint":null,"usageToken":null})", std::nullopt},
      {false, R"({"ok":true,"usage_token":"top"})", 200, R"({"baseUrl":"SERVER","endpoint":null,"usageToken":"top"})",
       std::nullopt},
      {false, R"({"ok":true,"data":[1]})", 200, R"({"baseUrl":"SERVER","endpoint":null,"usageToken":null})", std::nullopt},
      {false, R"({"ok":false})", 200, std::nullopt, "request refused"},
      {true, R"({"error":{"message":"rotation locked"}})", 423, std::nullopt, "rotation locked"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    f.link();
    f.pool.on(c.rotate ? "POST /usage-token" : "GET /usage-token", c.answer, c.status);
    const auto result = qlix_usage_token(f.context, c.rotate);
    ASSERT_EQ(f.pool.requests().size(), 1u);
    EXPECT_EQ(f.pool.requests()[0].body, "");
    if (c.error) {
      ASSERT_FALSE(result) << c.answer;
      EXPECT_EQ(result.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    std::string want = *c.want;
    if (auto at = want.find("SERVER"); at != std::string::npos) want.replace(at, 6, f.pool.base_url());
    EXPECT_EQ(*result, calls_json(want)) << c.answer;
    EXPECT_EQ(support::to_json_text(*result).find("master-tok"), std::string::npos);
  }
}

TEST(QlixPoolCalls, AccountIdsResolveToThePoolsOwnIdFirstMatchWins) {
  struct Case {
    std::string accounts;
    std::string given;
    std::optional<std::string> want;
    std::optional<std::string> error;
  };
  const std::string list =
      R"({"ok":true,"data":{"accounts":[{"id":" p1 ","accountUuid":"a","orgUuid":"o"},{"id":"a:o"},
          {"id":"p3","accountUuid":"k"},{"accountUuid":"nokey"},{"id":"k"}]}})";
  const Case cases[] = {
      {list, "a:o", "p1", std::nullopt},
      {list, "p1", "p1", std::nullopt},
      {list, " p1", std::nullopt, "no QLIX account  p1"},
      {list, "k", "p3", std::nullopt},
      {list, "nokey", std::nullopt, "no QLIX account nokey"},
      {list, "zzz", std::nullopt, "no QLIX account zzz"},
      {R"({"accounts":[]})", "p1", std::nullopt, "no QLIX account p1"},
      {R"({"accounts":{"id":"p1"}})", "p1", std::nullopt, "no QLIX account p1"},
      {R"({"ok":false,"error":"pool closed"})", "p1", std::nullopt, "pool closed"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    const QlixConfig link = f.link();
    f.pool.on("GET /accounts", c.accounts);
    const auto id = resolve_qlix_account_id(f.context, link, c.given);
    if (c.want) EXPECT_EQ(id, *c.want) << c.given;
    else EXPECT_EQ(id.error(), *c.error) << c.given;
  }
}

TEST(QlixPoolCalls, RenameRemoveAndAutoswitchSendTheirRequestThenAnswerTheSnapshot) {
  PoolFixture f;
  f.link();
  script_snapshot(f);
  f.pool.on("GET /accounts", R"({"accounts":[{"id":"acct 1/x","accountUuid":"a","orgUuid":"o"}]})");
  f.pool.on("PATCH /accounts/acct%201%2Fx", "{}");
  f.pool.on("DELETE /accounts/acct%201%2Fx", "", 204);
  f.pool.on("POST /accounts/autoswitch", R"({"ok":true})");

  const auto renamed = rename_qlix_account(f.context, "a:o", "  Home  ");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ((*renamed)["status"], "ready");
  auto seen = f.pool.requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1].line(), "PATCH /accounts/acct%201%2Fx");
  EXPECT_EQ(seen[1].body, R"({"label":"Home"})");
  EXPECT_EQ(seen[2].line(), "GET /usage-token");

  f.pool.clear_requests();
  ASSERT_TRUE(remove_qlix_account(f.context, "a:o"));
  seen = f.pool.requests();
  EXPECT_EQ(seen[1].line(), "DELETE /accounts/acct%201%2Fx");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[1].content_type, std::nullopt);

  f.pool.clear_requests();
  ASSERT_TRUE(set_qlix_autoswitch(f.context, false));
  seen = f.pool.requests();
  EXPECT_EQ(seen[0].line(), "POST /accounts/autoswitch");
  EXPECT_EQ(seen[0].body, R"({"enabled":false})");
  EXPECT_EQ(seen[0].bearer, "master-tok");
}

TEST(QlixPoolCalls, AnUnknownAccountOrAFailedChangeSendsNoMore) {
  PoolFixture f;
  f.link();
  script_snapshot(f);
  f.pool.on("GET /accounts", R"({"accounts":[{"id":"p1"}]})");
  EXPECT_EQ(remove_qlix_account(f.context, "ghost").error(), "no QLIX account ghost");
  EXPECT_EQ(rename_qlix_account(f.context, "ghost", "x").error(), "no QLIX account ghost");
  EXPECT_EQ(f.pool.lines(), (std::vector<std::string>{"GET /accounts", "GET /accounts"}));

  f.pool.clear_requests();
  f.pool.on("DELETE /accounts/p1", R"({"error":"still serving"})", 409);
  EXPECT_EQ(remove_qlix_account(f.context, "p1").error(), "still serving");
  EXPECT_EQ(f.pool.lines(), (std::vector<std::string>{"GET /accounts", "DELETE /accounts/p1"}));

  // after a change the snapshot may come out unavailable; the change stands
  f.pool.on("DELETE /accounts/p1", "", 204);
  f.pool.on("GET /usage-token", "", 500);
  EXPECT_EQ(remove_qlix_account(f.context, "p1"), qlix_unavailable_snapshot("token-missing"));
}

TEST(QlixPoolCalls, HistoryClampsTheDaysAndPassesThePartsThrough) {
  const std::pair<std::uint32_t, std::string> days[] = {{3, "7"}, {365, "90"}, {45, "45"}, {30, "30"}, {7, "7"}, {90, "90"}};
  for (const auto& [given, sent] : days) {
    PoolFixture f;
    f.link();
    f.pool.on("GET /history?days=" + sent, R"({"ok":true,"data":{}})");
    EXPECT_EQ(fetch_qlix_history(f.context, given)["status"], "ready") << given;
    EXPECT_EQ(f.pool.lines(), std::vector<std::string>{"GET /history?days=" + sent});
  }

  support::ManualClock clock;
  clock.set_unix_millis(1772359200000);
  support::ScopedClock scoped(clock);
  struct Case {
    std::string answer;
    std::string want;  // with SERVER
  };
  const std::string empty_parts =
      R"("days":[],"models":[],"sessions":[],"tools":[],"machines":[],"totals":{},"time":{},"spend":{})";
  const Case cases[] = {
      {R"({"ok":true,"data":{"fetchedAt":" 2026-02-01T00:00:00Z ","days":[{"day":"2026-01-31"}],"models":{"x":1},
           "totals":{"requests":3},"time":[1],"spend":{"totalUsd":2},"tools":[{"name":"Bash","count":2}],"extra":1}})",
       R"({"version":1,"status":"ready","server":"SERVER","fetchedAt":"2026-02-01T00:00:00Z","days":[{"day":"2026-01-31"}],
           "models":[],"sessions":[],"tools":[{"name":"Bash","count":2}],"machines":[],"totals":{"requests":3},"time":{},
           "spend":{"totalUsd":2}})"},
      {R"({"fetchedAt":"  ","days":[]})",
       R"({"version":1,"status":"ready","server":"SERVER","fetchedAt":"2026-03-01T10:00:00.000Z",)" + empty_parts + "}"},
      {R"([1,2])",
       R"({"version":1,"status":"ready","server":"SERVER","fetchedAt":"2026-03-01T10:00:00.000Z",)" + empty_parts + "}"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    f.link();
    f.pool.on("GET /history?days=30", c.answer);
    std::string want = c.want;
    want.replace(want.find("SERVER"), 6, f.pool.base_url());
    EXPECT_EQ(fetch_qlix_history(f.context, 30), calls_json(want)) << c.answer;
  }
  PoolFixture f;
  f.link();
  f.pool.on("GET /history?days=30", R"({"ok":false,"error":"history off"})");
  EXPECT_EQ(fetch_qlix_history(f.context, 30), qlix_unavailable_snapshot("history off"));
}

TEST(QlixPoolCalls, PresencePreferencesReadEnabledOnlyAsABoolean) {
  struct Case {
    std::string answer;
    bool read;         // what the read gives
    bool write_true;   // what a write of true gives
  };
  const Case cases[] = {
      {R"({"ok":true,"data":{"enabled":true}})", true, true},
      {R"({"enabled":true})", true, true},
      {R"({"ok":true,"data":{}})", false, true},
      {R"({"ok":true})", false, true},
      {R"({"ok":true,"data":{"enabled":"true"}})", false, true},
      {R"({"ok":true,"data":{"enabled":1}})", false, true},
      {R"({"ok":true,"data":{"enabled":false}})", false, false},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    f.link();
    f.pool.on("GET /presence/prefs", c.answer);
    f.pool.on("PUT /presence/prefs", c.answer);
    EXPECT_EQ(get_qlix_presence_prefs(f.context), (Json{{"enabled", c.read}})) << c.answer;
    EXPECT_EQ(set_qlix_presence_prefs(f.context, true), (Json{{"enabled", c.write_true}})) << c.answer;
    EXPECT_EQ(f.pool.requests().at(1).body, R"({"enabled":true})");
    EXPECT_EQ(f.pool.requests().at(1).content_type, "application/json");
  }
  PoolFixture f;
  f.link();
  f.pool.on("GET /presence/prefs", R"({"ok":false})");
  f.pool.on("PUT /presence/prefs", R"({"ok":false})");
  EXPECT_EQ(get_qlix_presence_prefs(f.context).error(), "request refused");
  EXPECT_EQ(set_qlix_presence_prefs(f.context, false).error(), "request refused");
}

}  // namespace
}  // namespace kavri::server::qlix
