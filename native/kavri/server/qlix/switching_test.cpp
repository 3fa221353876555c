#include "kavri/server/qlix/switching.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;
using testing::QlixPlacesFixture;

// A linked fixture whose HOME holds `.claude.json`, with the pool answering the activation and a snapshot.
class QlixSwitchTest : public ::testing::Test {
 protected:
  QlixSwitchTest() {
    f_.set_env("HOME", f_.dir.home().string());
    f_.link();
    f_.pool.on("GET /usage-token", R"({"usage_token":"ut"})");
    f_.pool.on("GET /usage", R"({"accounts":[{"id":"a:o"}]})");
  }
  std::filesystem::path claude_json() const { return f_.dir.home() / ".claude.json"; }
  void write_claude_json(std::string_view text) const { QlixPlacesFixture::write(claude_json(), text); }
  std::string claude_json_text() const { return QlixPlacesFixture::read(claude_json()); }

  PoolFixture f_;
};

TEST_F(QlixSwitchTest, WithoutTheResetOnlyTheActivationAndTheSnapshotAreSent) {
  write_claude_json(R"({"cachedExtraUsageDisabledReason":"x"})");
  f_.pool.on("POST /usage/accounts/a%20b:o/activate", "", 204);
  const auto answer = activate_qlix_account(f_.context, "a b:o", false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "ready");
  const auto seen = f_.pool.requests();
  ASSERT_EQ(f_.pool.lines(), (std::vector<std::string>{"GET /usage-token", "POST /usage/accounts/a%20b:o/activate",
                                                       "GET /usage-token", "GET /usage", "GET /accounts",
                                                       "GET /accounts/active"}));
  EXPECT_EQ(seen[1].bearer, "ut");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(claude_json_text(), R"({"cachedExtraUsageDisabledReason":"x"})");
}

TEST_F(QlixSwitchTest, ARefusedActivationFailsAndTouchesNothing) {
  write_claude_json(R"({"cachedExtraUsageDisabledReason":"x"})");
  f_.pool.on("POST /usage/accounts/p1/activate", R"({"ok":false,"error":"account cooling down"})");
  EXPECT_EQ(activate_qlix_account(f_.context, "p1", true).error(), "account cooling down");
  EXPECT_EQ(f_.pool.lines(), (std::vector<std::string>{"GET /usage-token", "POST /usage/accounts/p1/activate"}));
  EXPECT_EQ(claude_json_text(), R"({"cachedExtraUsageDisabledReason":"x"})");

  PoolFixture unlinked;
  EXPECT_EQ(activate_qlix_account(unlinked.context, "p1", true).error(), "state-missing");
  PoolFixture no_token;
  no_token.link();
  EXPECT_EQ(activate_qlix_account(no_token.context, "p1", true).error(), "token-missing");
}

TEST_F(QlixSwitchTest, AConfirmedSwitchNamesTheOrganisation) {
  struct Case {
    std::string requested;
    std::string active;
    std::string accounts;
    std::optional<std::string> organisation;
  };
  const Case cases[] = {
      {"p1", R"({"active":{"id":"  p1 ","orgUuid":" o1 "}})", "{}", "o1"},
      {"a:o2", R"({"active":{"id":"p9","accountUuid":"a","orgUuid":"o2"}})", "{}", "o2"},
      {"p1", R"({"ok":true,"data":{"active":{"id":"p1"}}})",
       R"({"accounts":[{"id":"p0","orgUuid":"zz"},{"id":" p1","accountUuid":"a","orgUuid":"o3"}]})", "o3"},
      {"a:o4", R"({"active":{"id":"p1"}})", R"({"accounts":[{"id":"p1","accountUuid":"a:o4"}]})", "o4"},
      {"p1", R"({"active":{"id":"p1"}})", "{}", std::nullopt},
      {"p1", R"({"active":{"id":"p2","orgUuid":"o"}})", "{}", std::nullopt},
      {" p1", R"({"active":{"id":"p1","orgUuid":"o"}})", "{}", std::nullopt},
      {"p1", R"({"ok":false})", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    const QlixConfig link = f.link();
    f.pool.on("GET /accounts/active", c.active);
    f.pool.on("GET /accounts", c.accounts);
    EXPECT_EQ(confirm_qlix_switch(f.context, link, c.requested), c.organisation) << c.requested << " " << c.active;
    EXPECT_EQ(f.pool.lines(), (std::vector<std::string>{"GET /accounts/active", "GET /accounts"}));
  }
}

TEST_F(QlixSwitchTest, TheResetRewritesClaudeJsonCompactAndSortedKeepingItsMode) {
  write_claude_json("{\n  \"zeta\": {\"b\": 1, \"a\": [2, {\"y\": 1, \"x\": 0}]},\n  \"cachedExtraUsageDisabledReason\": null,\n"
                    "  \"overageCreditGrantCache\": {\"o1\": {\"g\": 1}, \"o2\": 3},\n  \"alpha\": \"é\"\n}\n");
  ::chmod(claude_json().c_str(), 0640);
  f_.pool.on("POST /usage/accounts/p1/activate", "{}");
  f_.pool.on("GET /accounts/active", R"({"active":{"id":"p1","orgUuid":"o1"}})");
  const auto answer = activate_qlix_account(f_.context, "p1", true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], "ready");
  EXPECT_EQ(claude_json_text(), R"({"alpha":"é","overageCreditGrantCache":{"o2":3},"zeta":{"a":[2,{"x":0,"y":1}],"b":1}})");
  struct stat st {};
  ASSERT_EQ(::stat(claude_json().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777u, 0640u);
  EXPECT_FALSE(std::filesystem::exists(claude_json().string() + ".kavricode-tmp"));
}

TEST_F(QlixSwitchTest, TheResetLeavesFilesWithNothingToRemoveByteForByte) {
  struct Case {
    std::string text;
    std::optional<std::string> want;  // none: unchanged
  };
  const Case cases[] = {
      {"{ \"overageCreditGrantCache\": {\"o9\": 1},\n \"k\": 1 }", std::nullopt},
      {"{\"overageCreditGrantCache\": [\"o1\"], \"k\": 1}", std::nullopt},
      {"{\"overageCreditGrantCache\": [\"o1\"], \"cachedExtraUsageDisabledReason\": 5}", R"({"overageCreditGrantCache":["o1"]})"},
      {"[1, 2]", std::nullopt},
  };
  for (const Case& c : cases) {
    write_claude_json(c.text);
    EXPECT_EQ(reset_claude_overage_cache(claude_json(), "o1"), std::nullopt) << c.text;
    EXPECT_EQ(claude_json_text(), c.want.value_or(c.text));
  }
  std::filesystem::remove(claude_json());
  EXPECT_EQ(reset_claude_overage_cache(claude_json(), "o1"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(claude_json()));
}

TEST_F(QlixSwitchTest, InvalidClaudeJsonIsLeftAloneAndTheCallStillAnswers) {
  write_claude_json("{not json");
  f_.pool.on("POST /usage/accounts/p1/activate", "{}");
  f_.pool.on("GET /accounts/active", R"({"active":{"id":"p1","orgUuid":"o1"}})");
  support::log::Capture capture(*support::log::Filter::parse("kavri_server::qlix=debug"));
  const auto answer = activate_qlix_account(f_.context, "p1", true);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], "ready");
  EXPECT_EQ(claude_json_text(), "{not json");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("DEBUG kavri_server::qlix: could not reset the Claude overage cache error="))
      << capture.lines()[0];

  // not confirmed: logged, the file is not read
  f_.pool.on("GET /accounts/active", R"({"active":{"id":"p2"}})");
  support::log::Capture second(*support::log::Filter::parse("kavri_server::qlix=debug"));
  ASSERT_TRUE(activate_qlix_account(f_.context, "p1", true));
  ASSERT_EQ(second.lines().size(), 1u);
  EXPECT_EQ(second.lines()[0],
            "DEBUG kavri_server::qlix: the switch was not confirmed by /accounts/active; left the overage cache alone account=p1");
}

TEST(QlixClaudeJsonPath, ConfigDirThenHome) {
  PoolFixture f;
  EXPECT_EQ(claude_json_path(f.context), std::filesystem::path(".") / ".claude.json");
  f.set_env("USERPROFILE", "/users/u");
  EXPECT_EQ(claude_json_path(f.context), std::filesystem::path("/users/u/.claude.json"));
  f.set_env("HOME", "/home/h");
  EXPECT_EQ(claude_json_path(f.context), std::filesystem::path("/home/h/.claude.json"));
  f.set_env("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(claude_json_path(f.context), std::filesystem::path("/home/h/.claude.json"));
  f.set_env("CLAUDE_CONFIG_DIR", "/cfg");
  EXPECT_EQ(claude_json_path(f.context), std::filesystem::path("/cfg/.claude.json"));
}

}  // namespace
}  // namespace kavri::server::qlix
