/*
 * Checks logging from the inside out: first how a filter spec is read, then the text of a record,
 * then delivery to a Capture and to a file. The filter and record tests work on plain values,
 * while the last two replace the process-wide setup. The file test ends with a setup that has no
 * outputs, so log calls made later in the same process are dropped unless something installs
 * another one.
 */
#include "kavri/support/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kavri::support::log {
namespace {

TEST(LogFilter, ReadsLevelsAndTargetDirectives) {
  struct Case {
    std::string_view spec, target;
    Level expected;
  } cases[] = {
      {"", "kavri_server", Level::info},
      {"debug", "kavri_server::ws", Level::debug},
      {"WARNING", "x", Level::warn},
      {"warn,kavri_server::ws=trace", "kavri_server::ws", Level::trace},
      {"warn,kavri_server::ws=trace", "kavri_server::ws::frames", Level::trace},  // a module below
      {"warn,kavri_server::ws=trace", "kavri_server::wsx", Level::warn},          // not a prefix at ::
      {"warn,kavri_server::ws=trace", "kavri_server", Level::warn},
      {"kavri_server=error,kavri_server::ws=debug", "kavri_server::ws", Level::debug},  // longest wins
      {"kavri_server::ws=debug,kavri_server=error", "kavri_server::http", Level::error},
      {"a=info,a=off", "a", Level::off},  // the later of equal targets
      {" info , kavri_store ", "kavri_store::engine", Level::trace},  // a bare target shows everything
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.spec);
    ASSERT_TRUE(f) << c.spec;
    EXPECT_EQ(f->level_for(c.target), c.expected) << c.spec << " / " << c.target;
  }
  // An unknown level, a missing target and an empty level. The error has to quote the directive so
  // that the user can find it in a longer list.
  for (const char* bad : {"a=loud", "=debug", "a="}) {
    auto f = Filter::parse(bad);
    ASSERT_FALSE(f) << bad;
    EXPECT_TRUE(f.error().mentions(bad)) << f.error().to_string();
  }
}

TEST(LogFilter, OffShowsNothing) {
  auto f = Filter::parse("off");
  ASSERT_TRUE(f);
  // "off" ranks above error, so no real level reaches it. The default filter lets its own level,
  // info, through and stops debug.
  EXPECT_FALSE(f->enabled(Level::error, "x"));
  EXPECT_TRUE(Filter().enabled(Level::info, "x"));
  EXPECT_FALSE(Filter().enabled(Level::debug, "x"));
}

TEST(LogRecord, QuotesFieldValuesThatNeedIt) {
  // None of these values holds a blank, quote, '=' or backslash, so they stay bare. The number,
  // the bool and the double each go through their own Field constructor.
  EXPECT_EQ(format_record("kavri_server::ws", "listening",
                          {{"addr", "127.0.0.1:3773"}, {"port", 3773}, {"tls", false}, {"ratio", 0.5}}),
            "kavri_server::ws: listening addr=127.0.0.1:3773 port=3773 tls=false ratio=0.5");
  // In the last value the quote, backslash, newline and control byte are escaped; the '=' is left
  // as it is inside the quotes.
  EXPECT_EQ(format_record("t", "m", {{"error", "disk full"}, {"path", ""}, {"q", "a\"b\\c\nd=e\x01"}}),
            R"(t: m error="disk full" path="" q="a\"b\\c\nd=e\x01")");
  // Context is put in front of the message, giving "loading config: gone", and the blanks in it
  // force the quotes.
  Error gone("gone");
  gone.context("loading config");
  EXPECT_EQ(format_record("t", "failed", {{"error", gone}}),
            R"(t: failed error="loading config: gone")");
}

TEST(LogCapture, KeepsRecordsThatPassItsFilter) {
  // Of the four records, debug falls below the default "info" and the warning below the "error"
  // set for kavri::noisy, so two remain. Captured lines have no time and no padding before the
  // level.
  Capture capture(*Filter::parse("info,kavri::noisy=error"));
  info("kavri_server::ws", "client connected", {{"thread", "t1"}});
  debug("kavri_server::ws", "frame");
  warn("kavri::noisy", "ignored");
  error("kavri::noisy", "kept");
  // While a Capture is alive, enabled() answers by the capture's filter, whatever the normal
  // outputs are set to.
  EXPECT_TRUE(enabled(Level::info, "kavri_server"));
  EXPECT_FALSE(enabled(Level::debug, "kavri_server"));
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"INFO kavri_server::ws: client connected thread=t1",
                                                       "ERROR kavri::noisy: kept"}));
}

TEST(LogFile, AppendsToTheFileLayer) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "kavri-log-test";
  // The file is appended to, so lines left by an earlier run have to go first. This also removes
  // the parent folder, which init must then create.
  std::filesystem::remove_all(dir);
  const auto file = dir / "logs" / "desktop.log";
  Config config;
  config.console = false;
  config.file = file;
  // The second round opens the same file again; finding both round=0 and round=1 below shows that
  // init did not truncate it.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(init(config));
    info("kavri_desktop", "started", {{"round", round}});
    debug("kavri_desktop", "hidden");
    flush();
  }
  // Installing a setup without outputs lets go of the file sink before the file is read.
  ASSERT_TRUE(init(Config{.filter = Filter(), .console = false, .color = false, .file = std::nullopt}));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find(" INFO kavri_desktop: started round=0\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" INFO kavri_desktop: started round=1\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("hidden"), std::string::npos);
  EXPECT_EQ(s.find('\x1b'), std::string::npos);  // no colour codes in files
  // The date takes 10 characters, the T one, the time 8, and the dot with six digits 7, which puts
  // the Z at index 26.
  EXPECT_EQ(s.substr(26, 1), "Z");                // 2026-12-14T05:40:08.123456Z
  // the owner's alone, even when it existed with wider access
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Widens the access of the existing file, so that the next init has to take it away again and
  // not just create the file with the right mode.
  std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  ASSERT_TRUE(init(config));
  ASSERT_TRUE(init(Config{.filter = Filter(), .console = false, .color = false, .file = std::nullopt}));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read, std::filesystem::perms::none);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavri::support::log
