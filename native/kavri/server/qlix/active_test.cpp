#include "kavri/server/qlix/active.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "kavri/server/qlix/testing/pool_fixture.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;

Json active_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

class RecordingVersionCheck : public SettingsVersionCheck {
 public:
  void check_settings_version_moved(std::uint64_t version) const override {
    std::lock_guard lock(mutex_);
    seen_.push_back(version);
  }
  std::vector<std::uint64_t> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::uint64_t> seen_;
};

constexpr std::string_view kEmptyReady = R"({"version":1,"status":"ready","active":null,"receivingDonation":false,
  "donor":null,"timeTodaySeconds":null,"liveSessions":null,"liveMachines":null,"codex":null,
  "proxy":{"status":"on","source":"persistent"}})";

TEST(QlixActiveSnapshot, NotLinkedIsUnavailable) {
  PoolFixture f;
  EXPECT_EQ(qlix_active_snapshot(f.context), active_json(R"({"reason":"state-missing","status":"unavailable","version":1})"));
  EXPECT_TRUE(f.pool.requests().empty());
}

TEST(QlixActiveSnapshot, ARefusedActiveAnswerLeavesEveryPartEmpty) {
  PoolFixture f;
  f.link();
  f.pool.on("GET /accounts/active", R"({"ok":false,"error":"no"})");
  f.pool.on("GET /accounts", R"({"accounts":[]})");
  EXPECT_EQ(qlix_active_snapshot(f.context), active_json(kEmptyReady));
  EXPECT_EQ(f.pool.lines(), (std::vector<std::string>{"GET /accounts/active", "GET /accounts"}));
}

TEST(QlixActiveSnapshot, ReadsTheActivePayloadLeniently) {
  struct Case {
    std::string payload;
    std::string changes;  // members of the ready snapshot that differ from the empty one
  };
  const Case cases[] = {
      {R"({"receiving_donation":"yes","time_today_seconds":"3600"})", "{}"},
      {R"({"receiving_donation":true,"time_today_seconds":3600,"live_sessions":2,"live_machines":1.5})",
       R"({"receivingDonation":true,"timeTodaySeconds":3600,"liveSessions":2,"liveMachines":1.5})"},
      {R"({"donor":{"username":"  "},"active":{"donor_username":" ann "}})", R"({"donor":{"username":"ann"}})"},
      {R"({"donor":{"username":"bo"},"active":{"donor_username":"ann"}})", R"({"donor":{"username":"bo"}})"},
      {R"({"donor":"bo"})", "{}"},
      {R"({"codex":{}})", R"({"codex":{"accounts":0,"active":null,"autoswitch":false}})"},
      {R"({"codex":{"accounts":3,"autoswitch":true,"active":{"slot":2}}})",
       R"({"codex":{"accounts":3,"autoswitch":true,"active":{"id":"","label":"Codex slot 2","plan":null,"needsReauth":false,
           "windows":{"fiveHour":null,"weekly":null}}}})"},
      {R"({"codex":{"active":{"id":17,"label":" Main ","plan":"pro","needsReauth":true,
           "windows":[{"key":"primary","utilization":12}]}}})",
       R"({"codex":{"accounts":0,"autoswitch":false,"active":{"id":"17","label":"Main","plan":"pro","needsReauth":true,
           "windows":{"fiveHour":{"utilization":12,"resetsAt":null,"expected":null,"paceDelta":null,"pace":null,"model":null},
                      "weekly":null}}}})"},
      {R"({"codex":{"active":{"id":7.0,"slot":2.5}}})",
       R"({"codex":{"accounts":0,"autoswitch":false,"active":{"id":"","label":"Codex slot 2.5","plan":null,
           "needsReauth":false,"windows":{"fiveHour":null,"weekly":null}}}})"},
      {R"({"codex":{"active":{"id":-4}}})",
       R"({"codex":{"accounts":0,"autoswitch":false,"active":{"id":"-4","label":"Codex","plan":null,
           "needsReauth":false,"windows":{"fiveHour":null,"weekly":null}}}})"},
      {R"({"codex":[]})", "{}"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    f.link();
    f.pool.on("GET /accounts/active", R"({"ok":true,"data":)" + c.payload + "}");
    Json want = active_json(kEmptyReady);
    const Json changes = active_json(c.changes);
    for (const auto& [key, value] : changes.items()) want[key] = value;
    EXPECT_EQ(qlix_active_snapshot(f.context), want) << c.payload;
  }
}

TEST(QlixActiveSnapshot, TheActiveAccountIsKeyedWithTheAccountsList) {
  PoolFixture f;
  f.link(std::nullopt, std::nullopt);
  f.pool.on("GET /accounts/active", R"({"ok":true,"data":{"active":{"id":"p1","label":"Work","tier":"max"}}})");
  f.pool.on("GET /accounts", R"({"ok":true,"data":{"accounts":[{"id":"p1","accountUuid":"a","orgUuid":"o"}]}})");
  const Json snapshot = qlix_active_snapshot(f.context);
  EXPECT_EQ(snapshot["active"], active_json(R"({"id":"a:o","label":"Work","plan":"max"})"));
  EXPECT_EQ(snapshot["proxy"], active_json(R"({"source":null,"status":"off"})"));
}

TEST(QlixActiveSnapshot, HandsOnlyANonNegativeIntegerSettingsVersionToTheSync) {
  const std::pair<std::string, std::vector<std::uint64_t>> cases[] = {
      {R"({"claude":12})", {12}}, {R"({"claude":0})", {0}},   {R"({"claude":12.5})", {}},
      {R"({"claude":-1})", {}},   {R"({"claude":"12"})", {}}, {R"({"claude":1e2})", {}},
      {R"([12])", {}},
  };
  for (const auto& [versions, want] : cases) {
    PoolFixture f;
    auto check = std::make_shared<RecordingVersionCheck>();
    f.context.settings_version = check;
    f.link();
    f.pool.on("GET /accounts/active", R"({"ok":true,"data":{"config_versions":)" + versions + "}}");
    qlix_active_snapshot(f.context);
    EXPECT_EQ(check->seen(), want) << versions;
  }
}

}  // namespace
}  // namespace kavri::server::qlix
