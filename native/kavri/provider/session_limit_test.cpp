#include "kavri/provider/session_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kavri/provider/claude_pump.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;

TEST(SessionsOverLimit, TheLeastRecentlyUsedGoFirstAndTheKeptThreadNever) {
  struct Case {
    const char* name;
    std::vector<SessionUse> uses;
    std::size_t limit;
    std::string keep;
    std::vector<std::string> over;
  };
  const std::vector<Case> cases = {
      {"within the limit", {{"a", 1}, {"b", 2}}, 2, "", {}},
      {"one over", {{"c", 3}, {"a", 1}, {"b", 2}}, 2, "", {"a"}},
      {"two over, oldest first", {{"c", 3}, {"a", 5}, {"b", 2}, {"d", 1}}, 2, "", {"d", "b"}},
      {"the kept thread is passed over", {{"a", 1}, {"b", 2}, {"c", 3}}, 2, "a", {"b"}},
      {"a limit of none keeps only the kept thread", {{"a", 1}, {"b", 2}}, 0, "b", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sessions_over_limit(c.uses, c.limit, c.keep), c.over) << c.name;
}

// A Claude output mapping that keeps the turn bookkeeping and maps no output, so a test opens and ends
// turns itself.
class LimitedTurnMapping final : public ClaudeMapping {
 public:
  explicit LimitedTurnMapping(const ClaudeMappingSeed& seed)
      : state(mapping::new_claude_mapper(seed.thread_id, seed.provider_instance_id, seed.runtime_mode, seed.model)) {}
  mapping::ProviderMapper* provider_mapper() override { return &state; }
  mapping::ProviderMapper state;
};

class SessionLimitTest : public ::testing::Test {
 protected:
  SessionLimitTest() {
    rx_.reactor()->claude_program = testing::write_session_cli(cli_, ":");
    rx_.reactor()->live_session_limit = 2;
    auto parts = std::make_shared<ReactorParts>();
    parts->claude_mapping = [this](const ClaudeMappingSeed& seed) {
      auto made = std::make_unique<LimitedTurnMapping>(seed);
      mappings_[seed.thread_id.str()] = made.get();
      return made;
    };
    rx_.reactor()->parts = parts;
    for (const char* thread : {"t1", "t2", "t3"}) rx_.create_thread(thread, "claudeAgent", "claude-sonnet-4-5");
  }
  ~SessionLimitTest() override { rx_.shut_down_all(); }

  // A whole turn of `thread`: the message reaches its CLI, then the turn ends.
  void turn(const std::string& thread) {
    const std::string message = thread + "-m" + std::to_string(++messages_);
    rx_.send(thread, message, "hello");
    ASSERT_EQ(rx_.start(thread, message), std::nullopt);
    finish(thread);
  }
  void finish(const std::string& thread) { mappings_.at(thread)->state.open_turn.reset(); }
  std::size_t launches(const std::string& thread) { return fs::exists(cli_ / ("launched-" + thread)) ? 1 : 0; }

  testing::ReactorFixture rx_;
  fs::path cli_ = rx_.dir() / "cli";
  std::map<std::string, LimitedTurnMapping*> mappings_;
  int messages_ = 0;
};

TEST_F(SessionLimitTest, ALaunchPastTheLimitStopsTheLeastRecentlyUsedIdleSession) {
  support::log::Capture capture;
  turn("t1");
  turn("t2");
  turn("t1");  // t2 is now the one used least recently
  std::shared_ptr<LiveProviderSession> t2 = rx_.entry("t2");
  ASSERT_TRUE(t2);
  turn("t3");

  EXPECT_EQ(rx_.table_size(), 2u);
  EXPECT_TRUE(rx_.entry("t1"));
  EXPECT_FALSE(rx_.entry("t2"));
  EXPECT_TRUE(rx_.entry("t3"));
  // Its CLI was ended: its input closed, so the stand-in's read loop ended, and with it the pump.
  EXPECT_TRUE(rx_.fx().run_until([&] { return std::get<ClaudeSession>(t2->session).pump.finished(); }));
  bool logged = false;
  for (const auto& line : capture.lines())
    logged |= line.find("stopping the least recently used provider session") != std::string::npos &&
              line.find("thread=t2") != std::string::npos;
  EXPECT_TRUE(logged);

  // Its next turn launches a session again, and now t1 is the one used least recently.
  fs::remove(cli_ / "launched-t2");
  turn("t2");
  EXPECT_EQ(launches("t2"), 1u);
  EXPECT_FALSE(rx_.entry("t1"));
  EXPECT_TRUE(rx_.entry("t2"));
  EXPECT_TRUE(rx_.entry("t3"));
}

TEST_F(SessionLimitTest, ASessionRunningATurnIsNeverStoppedAndGoesOnceItsTurnIsOver) {
  rx_.reactor()->live_session_limit = 1;
  rx_.send("t1", "m1", "hello");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);  // its turn stays open
  turn("t2");
  EXPECT_EQ(rx_.table_size(), 2u);  // over the limit while t1 runs its turn

  finish("t1");
  // The reactor's periodic pass: t1 is the least recently used idle session now.
  rx_.fx().run(enforce_live_session_limit(rx_.reactor(), ""));
  EXPECT_EQ(rx_.table_size(), 1u);
  EXPECT_FALSE(rx_.entry("t1"));
  EXPECT_TRUE(rx_.entry("t2"));
}

}  // namespace
}  // namespace kavri::provider
