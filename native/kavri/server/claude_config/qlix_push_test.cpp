/*
 * Runs the push against small scripts named qlix in a temporary folder and compares the whole
 * status object. The fixture supplies the environment and the link flag, so neither the machine's
 * PATH nor a real qlix plays a part. Scripts that must not run leave a marker file if they do. The
 * text helpers are tested apart, without a process.
 */
#include "kavri/server/claude_config/qlix_push.hpp"

#include <gtest/gtest.h>

#include "kavri/server/claude_config/claude_config_test_support.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using support::Json;
using testing::write_script;

class QlixPushTest : public ::testing::Test {
 protected:
  QlixPushTest() {
    linked_ = true;
    // The lambda reads linked_ at the time of the call, so a test can flip the flag after
    // construction.
    deps_.qlix_linked = [this] { return linked_; };
    use_path(bin().string());
  }
  fs::path bin() const { return home_.path() / "bin"; }
  void use_path(const std::string& path) {
    deps_.getenv = testing::env_of({{"PATH", path}, {"HOME", home_.path().string()}});
  }
  Json push() { return push_settings_with_qlix(deps_); }

  server::testing::TempDir home_;
  bool linked_;
  ClaudeSettingsDeps deps_;
};

TEST_F(QlixPushTest, OutcomesOfTheTool) {
  struct Case {
    const char* script;
    const char* sync;
  };
  // The last script proves the arguments and NO_COLOR: if either check fails, the chain ends with
  // a nonzero code and the status is "failed". The row before the bare "exit 1" has only white
  // space on its error output, so the detail comes from the ordinary output, trimmed of its "\r".
  const Case cases[] = {
      {"echo 'ok (v12)'", R"({"status":"pushed","detail":"synced to QLIX as v12","version":12})"},
      {"printf 'pushed (v+3) and (v4)'", R"({"status":"pushed","detail":"synced to QLIX as v3","version":3})"},
      {"echo 'pushed (vNext)'", R"({"status":"pushed","detail":null,"version":null})"},
      {"echo done", R"({"status":"pushed","detail":null,"version":null})"},
      {"printf 'warning: slow\\nerror: refused\\n' >&2; exit 2", R"({"status":"failed","detail":"error: refused"})"},
      {"printf '  only on stdout \\r\\n'; printf ' \\n' >&2; exit 1", R"({"status":"failed","detail":"only on stdout"})"},
      {"exit 1", R"({"status":"failed","detail":"qlix settings push failed"})"},
      {"[ \"$1 $2\" = 'settings push' ] && [ \"$NO_COLOR\" = 1 ] && echo \"$PATH (v1)\"",
       R"({"status":"pushed","detail":"synced to QLIX as v1","version":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    write_script(bin() / "qlix", std::string(c.script) + "\n");
    EXPECT_EQ(push(), Json::parse(c.sync));
  }
}

TEST_F(QlixPushTest, SkippedWithoutALinkOrAProgram) {
  write_script(bin() / "ran", "");
  write_script(bin() / "qlix", "touch '" + (bin() / "ran-it").string() + "'\n");
  linked_ = false;
  EXPECT_EQ(push(), Json::parse(R"({"status":"skipped","detail":"QLIX is not linked on this machine"})"));
  // An empty function counts as not linked and must not be called, which would throw.
  deps_.qlix_linked = nullptr;
  EXPECT_EQ(push()["detail"], "QLIX is not linked on this machine");
  EXPECT_FALSE(fs::exists(bin() / "ran-it"));

  deps_.qlix_linked = [] { return true; };
  fs::remove(bin() / "qlix");
  // A file called qlix.cmd does not stand in for qlix; the search wants the exact name.
  write_script(bin() / "qlix.cmd", "");
  EXPECT_EQ(push(), Json::parse(R"({"status":"skipped","detail":"the qlix command is not installed here"})"));
}

TEST_F(QlixPushTest, AProgramInARelativePathEntryIsNeverRun) {
  deps_.qlix_linked = [] { return true; };
  const fs::path cwd = fs::current_path();
  fs::current_path(home_.path());
  write_script(home_.path() / "qlix", "touch ran-it\n");
  write_script(home_.path() / "rel" / "qlix", "touch ran-it\n");
  // The three entries are an empty one, "." and "rel". With the current folder moved to the
  // temporary home, each would lead to one of the two scripts if relative entries were searched.
  use_path(":.:rel");
  const Json outcome = push();
  // The current folder belongs to the whole process, so it is put back before the results are
  // examined.
  fs::current_path(cwd);
  EXPECT_EQ(outcome["status"], "skipped");
  EXPECT_FALSE(fs::exists(home_.path() / "ran-it"));
}

TEST_F(QlixPushTest, AProgramThatCannotStartOrNeverEnds) {
  write_script(bin() / "qlix", "");
  // Without the execute bit the search still finds the file and the start fails, so the answer is
  // "failed" with the path, not "skipped".
  fs::permissions(bin() / "qlix", fs::perms::owner_read | fs::perms::owner_write);
  const Json refused = push();
  EXPECT_EQ(refused["status"], "failed");
  EXPECT_TRUE(refused["detail"].get<std::string>().starts_with("could not run " + (bin() / "qlix").string() + ": "))
      << refused;

  // time runs 600 times faster: the minute's limit passes in a tenth of a second
  support::process::FastTimers fast(600);
  support::process::ScopedTimers scoped(fast);
  // With exec the sleep takes the shell's place, so the process that hits the limit is the sleep
  // itself. Its 30 seconds are real time, far beyond the shortened limit.
  write_script(bin() / "qlix", "exec sleep 30\n");
  EXPECT_EQ(push(), Json::parse(R"({"status":"failed","detail":"qlix settings push timed out"})"));
}

TEST(QlixPushText, VersionsAndLastLines) {
  EXPECT_EQ(qlix_push_version("ok (v12)"), 12u);
  EXPECT_EQ(qlix_push_version("(v 5 )"), 5u);
  // A minus sign is no part of an unsigned number, so the parse fails instead of wrapping round.
  EXPECT_EQ(qlix_push_version("(v-5)"), std::nullopt);
  EXPECT_EQ(qlix_push_version("(v99999999999999999999)"), std::nullopt);
  EXPECT_EQ(qlix_push_version("(v)"), std::nullopt);
  EXPECT_EQ(qlix_push_version("v12"), std::nullopt);
  EXPECT_EQ(qlix_push_version("(v7"), 7u);
  EXPECT_EQ(last_output_line("a\nb\n"), "b");
  EXPECT_EQ(last_output_line("a\r\nb\r\n"), "b");
  EXPECT_EQ(last_output_line(""), std::nullopt);
  EXPECT_EQ(last_output_line("a\n\n"), std::nullopt);
}

}  // namespace
}  // namespace kavri::server::claude_config
