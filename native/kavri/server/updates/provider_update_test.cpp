#include "kavri/server/updates/provider_update.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::updates {
namespace {

using support::Json;
using catalog::testing::HttpStandIn;

// The path is "/" + package + "/latest", with the slash inside the scoped package name left as it
// is.
constexpr const char* kClaudePath = "/@anthropic-ai/claude-code/latest";
constexpr const char* kCodexPath = "/@openai/codex/latest";

// `version_json` is pasted in as raw JSON, so a string must bring its own quotes; a bare 3 makes
// the version a number.
HttpStandIn::Answer npm_version(std::string version_json, std::chrono::milliseconds delay = {}) {
  return {.status = 200, .headers = {}, .body = R"({"name":"x","version":)" + version_json + "}", .delay = delay};
}

// Update checks against a loopback registry, with monotonic time that moves only when told to.
class UpdateChecksTest : public ::testing::Test {
 protected:
  HttpStandIn npm_;
  support::process::ManualTimers timers_;
  // Declared after `npm_` and `timers_` because its settings use both. A test that starts a check
  // must settle before it ends: a check still running would read the timers through this pointer
  // after they are destroyed.
  UpdateChecks checks_{{.registry = npm_.base_url(),
                        .success_lifetime = std::chrono::seconds(21600),
                        .failure_lifetime = std::chrono::seconds(900),
                        .request_limit = std::chrono::seconds(10),
                        .timers = &timers_}};

  // Waits by the real clock, since the manual timers don't move by themselves. The 20 seconds
  // leave room for a request that uses up its 10 second limit.
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (checks_.checks_in_flight() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(checks_.checks_in_flight(), 0u);
  }
  // The advisory once a check has run: the first build starts it, the second reads its result.
  Json checked(std::string_view driver, std::optional<std::string> installed) {
    // Needs a driver with no fresh entry, otherwise this first advisory would already hold a
    // result and the expectations below would fail.
    const Json first = checks_.build_version_advisory(driver, installed, true);
    EXPECT_EQ(first["status"], "unknown");
    EXPECT_EQ(first["message"], Json(nullptr));
    settle();
    return checks_.build_version_advisory(driver, installed, true);
  }
};

TEST_F(UpdateChecksTest, TurnedOffChecksAskNothing) {
  const Json advisory = checks_.build_version_advisory("claudeAgent", "2.0.1", false);
  EXPECT_EQ(advisory, (Json{{"status", "unknown"},
                             {"currentVersion", "2.0.1"},
                             {"latestVersion", nullptr},
                             {"updateCommand", "claude update"},
                             {"canUpdate", false},
                             {"checkedAt", nullptr},
                             {"message", "Update checks are turned off in settings."}}));
  EXPECT_EQ(npm_.request_count(), 0u);
}

TEST_F(UpdateChecksTest, OneRequestPerPackageWhileACheckRuns) {
  // The 300 ms delay keeps the first check in flight while the second advisory is built, so that
  // advisory meets the in-flight mark and not a cached result.
  npm_.set(kClaudePath, npm_version(R"("2.0.10")", std::chrono::milliseconds(300)));
  const Json first = checks_.build_version_advisory("claudeAgent", "2.0.1", true);
  EXPECT_EQ(first, (Json{{"status", "unknown"},
                         {"currentVersion", "2.0.1"},
                         {"latestVersion", nullptr},
                         {"updateCommand", "claude update"},
                         {"canUpdate", false},
                         {"checkedAt", nullptr},
                         {"message", nullptr}}));
  checks_.build_version_advisory("claudeAgent", "2.0.1", true);
  settle();
  // Stops the test here on a wrong count, because the next lines index the first request.
  ASSERT_EQ(npm_.request_count(), 1u);
  EXPECT_EQ(npm_.requests()[0].target, kClaudePath);
  EXPECT_FALSE(npm_.requests()[0].header("authorization"));
  const Json done = checks_.build_version_advisory("claudeAgent", "2.0.1", true);
  EXPECT_EQ(done["status"], "behind_latest");
  EXPECT_EQ(done["latestVersion"], "2.0.10");
  EXPECT_EQ(done["canUpdate"], true);
  EXPECT_TRUE(done["checkedAt"].is_string());
  EXPECT_EQ(npm_.request_count(), 1u);
}

TEST_F(UpdateChecksTest, InstalledAgainstLatest) {
  struct Case {
    std::optional<std::string> installed;
    const char* latest;
    const char* status;
  };
  // Versions compare by number, part by part: 1 is less than 10 in the first case, and "v1.2"
  // equals 1.2.0 because a missing part counts as zero. Text after the numbers, such as "(Claude
  // Code)" or "-beta.1", has no effect, so a beta of 2.1.0 counts as current. With nothing
  // installed, the result is behind.
  const Case cases[] = {
      {"2.0.1", "2.0.10", "behind_latest"},
      {"v1.2", "1.2.0", "current"},
      {"1.0.30 (Claude Code)", "1.0.31", "behind_latest"},
      {"2.1.0-beta.1", "2.1.0", "current"},
      {"0.98.0", " 0.98.0 ", "current"},
      {std::nullopt, "1.0.0", "behind_latest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed.value_or("none"));
    // The cases share one cache and one package, so without this the result of the case before
    // would still be fresh.
    checks_.invalidate_update_check("codex");
    npm_.set(kCodexPath, npm_version(Json(c.latest).dump()));
    const Json advisory = checked("codex", c.installed);
    EXPECT_EQ(advisory["status"], c.status);
    EXPECT_EQ(advisory["canUpdate"], std::string_view(c.status) == "behind_latest");
    EXPECT_EQ(advisory["currentVersion"], c.installed ? Json(*c.installed) : Json(nullptr));
    EXPECT_EQ(advisory["latestVersion"], std::string(support::trim_unicode_white_space(c.latest)));
    EXPECT_EQ(advisory["updateCommand"], "codex update");
    EXPECT_EQ(advisory["message"], Json(nullptr));
  }
}

TEST_F(UpdateChecksTest, AFailedCheckIsRememberedForFifteenMinutes) {
  // Each answer fails at a different step of reading: the status, a version that is blank once
  // trimmed, a version that is a number, and a body that doesn't parse.
  const HttpStandIn::Answer failures[] = {
      {.status = 503, .headers = {}, .body = "", .delay = {}},
      npm_version(R"("  ")"),
      npm_version("3"),
      {.status = 200, .headers = {}, .body = "not json", .delay = {}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.body);
    checks_.invalidate_update_check("claudeAgent");
    npm_.set(kClaudePath, failure);
    const std::size_t before = npm_.request_count();
    const Json advisory = checked("claudeAgent", "2.0.1");
    EXPECT_EQ(advisory["status"], "unknown");
    EXPECT_EQ(advisory["message"], "Could not reach the npm registry to check for a newer release.");
    EXPECT_TRUE(advisory["checkedAt"].is_string());
    EXPECT_EQ(advisory["updateCommand"], "claude update");
    // At 899 seconds the failure is still served, with its message and no new request. One second
    // later its age equals the 900 second lifetime and no longer passes the "less than" test, so
    // the advisory has a null message and a second request goes out.
    timers_.advance(std::chrono::seconds(899));
    EXPECT_EQ(checks_.build_version_advisory("claudeAgent", "2.0.1", true)["message"],
              "Could not reach the npm registry to check for a newer release.");
    EXPECT_EQ(npm_.request_count(), before + 1);
    timers_.advance(std::chrono::seconds(1));
    EXPECT_EQ(checks_.build_version_advisory("claudeAgent", "2.0.1", true)["message"], Json(nullptr));
    settle();
    EXPECT_EQ(npm_.request_count(), before + 2);
  }
}

TEST_F(UpdateChecksTest, ASuccessIsRememberedForSixHoursAndForgottenOnRequest) {
  npm_.set(kClaudePath, npm_version(R"("2.0.10")"));
  EXPECT_EQ(checked("claudeAgent", "2.0.10")["status"], "current");
  // One second short of the 21600 second lifetime, the entry still answers.
  timers_.advance(std::chrono::seconds(21599));
  EXPECT_EQ(checks_.build_version_advisory("claudeAgent", "2.0.10", true)["status"], "current");
  timers_.advance(std::chrono::seconds(1));  // exactly six hours old: stale
  EXPECT_EQ(checks_.build_version_advisory("claudeAgent", "2.0.10", true)["status"], "unknown");
  settle();
  EXPECT_EQ(npm_.request_count(), 2u);
  EXPECT_EQ(checks_.build_version_advisory("claudeAgent", "2.0.10", true)["status"], "current");
  checks_.invalidate_update_check("claudeAgent");
  // The entry was still fresh here, so the null message shows that the invalidation alone caused a
  // new check.
  EXPECT_EQ(checks_.build_version_advisory("claudeAgent", "2.0.10", true)["message"], Json(nullptr));
  settle();
  EXPECT_EQ(npm_.request_count(), 3u);
}

TEST_F(UpdateChecksTest, OtherDriversHaveNoPackage) {
  EXPECT_EQ(checks_.build_version_advisory("cursor", "1.0", true),
            (Json{{"status", "unknown"},
                  {"currentVersion", "1.0"},
                  {"latestVersion", nullptr},
                  {"updateCommand", nullptr},
                  {"canUpdate", false},
                  {"checkedAt", nullptr},
                  {"message", nullptr}}));
  // Both calls return early for a driver without a package, so nothing is marked in flight or
  // sent.
  checks_.start_update_check("cursor");
  checks_.invalidate_update_check("cursor");
  EXPECT_EQ(checks_.checks_in_flight(), 0u);
  EXPECT_EQ(npm_.request_count(), 0u);
}

TEST(ProviderUpdateResult, OutputIsTrimmedAndCutToItsLastTenThousandCharacters) {
  // `finishedAt` is read from the clock, so the clock is pinned for the exact text expected below.
  catalog::testing::PinnedClock clock;
  const std::string tail(9'999, 'b');
  struct Case {
    const char* name;
    std::optional<std::string> output;
    Json expected;
  };
  // In "long", the newline is trimmed before the cut; the other order would leave 9,999 b's. The
  // last case has 10,001 characters in 10,002 bytes: keeping 10,000 characters drops just the x,
  // while keeping 10,000 bytes would start in the middle of the two-byte character.
  const Case cases[] = {
      {"none", std::nullopt, Json(nullptr)},
      {"blanks only", std::string(" \n\t \n"), ""},
      {"short", std::string("\n\nupdated\n\n"), "updated"},
      {"long", std::string(2'000, 'a') + std::string(10'000, 'b') + "\n", std::string(10'000, 'b')},
      {"a multi-byte character at the cut", std::string("x\xc3\xa9") + tail, std::string("\xc3\xa9") + tail},
  };
  for (const auto& c : cases) {
    const Json result = build_provider_update_result("2026-03-01T11:00:00.000Z", "succeeded", std::nullopt, c.output);
    EXPECT_EQ(result["output"], c.expected) << c.name;
    EXPECT_EQ(result["status"], "succeeded");
    EXPECT_EQ(result["startedAt"], "2026-03-01T11:00:00.000Z");
    EXPECT_EQ(result["finishedAt"], "2026-03-01T12:00:00.000Z");
    EXPECT_EQ(result["message"], Json(nullptr));
  }
}

TEST(ProviderVersions, ComponentsAndOrder) {
  EXPECT_EQ(parse_version_components(" v1.2 \n"), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(parse_version_components("1.0.30 (Claude Code)"), (std::vector<std::uint64_t>{1, 0, 30}));
  // An empty text reads as the single component 0, not as an empty list.
  EXPECT_EQ(parse_version_components(""), (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(is_version_older("2.0.1", "2.0.10"));
  // Trimmed, 2.1.0 and 2.1 are equal, and equal versions are not older.
  EXPECT_FALSE(is_version_older(" 2.1.0", "2.1"));
  EXPECT_FALSE(is_version_older("2.1.0-beta.1", "2.1.0"));
}

}  // namespace
}  // namespace kavri::server::updates
