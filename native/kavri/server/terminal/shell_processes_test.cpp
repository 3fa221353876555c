// The process facts a terminal's reader and its close rely on: the stat fields, when the reader looks at the
// foreground, and what a foreground group says.
#include "kavri/server/terminal/shell_processes.hpp"

#include <gtest/gtest.h>

#include "kavri/server/terminal/proc_entries.hpp"
#include "kavri/server/terminal/subprocess_watch.hpp"

namespace kavri::server::terminal {
namespace {

using namespace std::chrono_literals;

TEST(TerminalProcStatTest, TheFieldsAfterTheNameWhateverTheNameHolds) {
  struct Case {
    std::string_view stat;
    std::optional<ProcessStat> fields;
  };
  const Case cases[] = {
      {"812 (sleep) S 800 812 800 34817 812 4194304", ProcessStat{'S', 800, 812, 800}},
      {"9 (a) b (c)) Z 1 9 9 0", ProcessStat{'Z', 1, 9, 9}},
      {"9 (x) R 1 2", std::nullopt},
      {"9 (x) RR 1 2 3", std::nullopt},
      {"9 (x) R 1 -2 3", std::nullopt},
      {"no name", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_stat_fields(c.stat);
    ASSERT_EQ(parsed.has_value(), c.fields.has_value()) << c.stat;
    if (!parsed) continue;
    EXPECT_EQ(parsed->state, c.fields->state) << c.stat;
    EXPECT_EQ(parsed->parent_pid, c.fields->parent_pid) << c.stat;
    EXPECT_EQ(parsed->group, c.fields->group) << c.stat;
    EXPECT_EQ(parsed->session, c.fields->session) << c.stat;
  }
}

TEST(TerminalForegroundTest, AnyForegroundGroupButTheShellsIsAProgramOfIt) {
  EXPECT_FALSE(shell_has_foreground_child(40, 40));
  EXPECT_TRUE(shell_has_foreground_child(40, 41));
  EXPECT_FALSE(shell_has_foreground_child(40, std::nullopt));
}

TEST(TerminalSubprocessWatchTest, LooksAfterActivityAgainOneAndThreeSecondsLaterAndEverySecondWhileBusy) {
  using Clock = SubprocessWatch::Clock;
  const Clock::time_point t0{};
  SubprocessWatch watch;
  EXPECT_EQ(watch.wait(t0), std::nullopt);  // quiet and idle: nothing to look at
  watch.activity(t0);
  EXPECT_EQ(watch.wait(t0), SubprocessWatch::kSettle);
  watch.activity(t0 + 50ms);  // more activity does not put the first look off
  EXPECT_FALSE(watch.due(t0 + 99ms));
  EXPECT_TRUE(watch.due(t0 + 100ms));
  EXPECT_FALSE(watch.looked(t0 + 100ms, false));
  EXPECT_EQ(watch.wait(t0 + 100ms), 950ms);  // a second after the last activity
  EXPECT_FALSE(watch.looked(t0 + 1050ms, false));
  EXPECT_EQ(watch.wait(t0 + 1050ms), 2000ms);  // three seconds after it
  EXPECT_TRUE(watch.looked(t0 + 3050ms, true));
  EXPECT_EQ(watch.wait(t0 + 3050ms), SubprocessWatch::kWhileBusy);
  EXPECT_FALSE(watch.looked(t0 + 4050ms, true));
  EXPECT_TRUE(watch.looked(t0 + 5050ms, false));
  EXPECT_EQ(watch.wait(t0 + 5050ms), std::nullopt);
}

TEST(TerminalSubprocessWatchTest, AStreamOfOutputIsLookedAtEveryMomentNotPutOffForGood) {
  using Clock = SubprocessWatch::Clock;
  const Clock::time_point t0{};
  SubprocessWatch watch;
  int looks = 0;
  for (auto t = t0; t < t0 + 1s; t += 5ms) {
    watch.activity(t);
    if (watch.due(t)) {
      watch.looked(t, true);
      ++looks;
    }
  }
  EXPECT_GE(looks, 1);
  EXPECT_LE(looks, 10);
}

}  // namespace
}  // namespace kavri::server::terminal
