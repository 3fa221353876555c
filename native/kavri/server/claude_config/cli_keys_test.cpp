#include "kavri/server/claude_config/cli_keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "kavri/server/claude_config/claude_config_test_support.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using testing::write_text;

void set_mtime(const fs::path& path, std::int64_t seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(path.c_str(), times);
}

TEST(CliKeyScan, NeedlesStraddlingAReadBoundaryAreFound) {
  server::testing::TempDir dir;
  const fs::path cli = dir.path() / "claude";
  // "fooBar" with its quotes starts three bytes before the first 8 MiB read ends
  std::string content(kScanChunkBytes + 64, 'x');
  const std::string needle = "\"fooBar\"";
  const std::size_t first_read = kScanChunkBytes + needle.size();  // the buffer holds chunk + longest needle
  content.replace(first_read - 3, needle.size(), needle);
  content.replace(100, 6, "bazQux");  // no quotes around it
  write_text(cli, content);
  auto found = scan_file_for_keys(cli, {"fooBar", "bazQux"});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::set<std::string>{"fooBar"});

  // a small chunk makes many reads and carries the tail over each time
  write_text(cli, std::string(1000, 'y') + "\"ab\"" + std::string(1000, 'y') + "\"longerKey\"");
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u}) {
    auto small = scan_file_for_keys(cli, {"ab", "longerKey", "absent"}, chunk);
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, (std::set<std::string>{"ab", "longerKey"})) << chunk;
  }
  EXPECT_EQ(scan_file_for_keys(dir.path() / "missing", {"ab"}), std::nullopt);
}

TEST(CliKeyCache, AnswersArePerPathAndModificationSecond) {
  server::testing::TempDir dir;
  const fs::path cli = dir.path() / "claude";
  write_text(cli, "\"one\"");
  set_mtime(cli, 1000);
  CliKeyCache cache;
  EXPECT_EQ(cache.lookup(std::nullopt, {"one"}).at("one"), std::nullopt);
  EXPECT_EQ(cache.lookup(dir.path() / "missing", {"one"}).at("one"), std::nullopt);
  EXPECT_EQ(cache.scans(), 0u);

  auto first = cache.lookup(cli, {"one", "two"});
  EXPECT_EQ(first.at("one"), true);
  EXPECT_EQ(first.at("two"), false);
  EXPECT_EQ(cache.scans(), 1u);
  // the same second: a content change is not seen, and known keys are not scanned again
  write_text(cli, "\"one\" \"two\"");
  set_mtime(cli, 1000);
  EXPECT_EQ(cache.lookup(cli, {"two", "one"}).at("two"), false);
  EXPECT_EQ(cache.scans(), 1u);
  // a new second is a new program
  set_mtime(cli, 1001);
  EXPECT_EQ(cache.lookup(cli, {"two"}).at("two"), true);
  EXPECT_EQ(cache.scans(), 2u);
}

TEST(CliKeyCache, AnUnreadableProgramIsNotRemembered) {
  server::testing::TempDir dir;
  const fs::path cli = dir.path() / "claude";
  fs::create_directory(cli);  // opens, but every read fails
  set_mtime(cli, 1000);
  CliKeyCache cache;
  EXPECT_EQ(cache.lookup(cli, {"one"}).at("one"), false);
  fs::remove(cli);
  write_text(cli, "\"one\"");
  set_mtime(cli, 1000);  // the same path and second
  EXPECT_EQ(cache.lookup(cli, {"one"}).at("one"), true);
  EXPECT_EQ(cache.scans(), 2u);
}

}  // namespace
}  // namespace kavri::server::claude_config
