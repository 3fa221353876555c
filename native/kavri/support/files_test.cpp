/*
 * Runs the file helpers against a real folder and checks what is left on disk: contents,
 * permission bits and the absence of temporaries. The fixture gives each test its own folder,
 * emptied before and removed after. Failures are provoked with folders placed where a file is to
 * be written, so no special rights or faked system calls are needed.
 */
#include "kavri/support/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kavri::support {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           (std::string("kavri-files-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left under the same test name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type bits, so that the result compares directly with a value such as 0600.
    return st.st_mode & 07777;
  }
  fs::path dir_;
};

// Only the last extension is replaced, and the leading dot of ".hidden" does not start one, so
// "tmp" is added there.
TEST(TempName, EachRuleNamesTheFileBesideTheTarget) {
  struct Case {
    TempName rule;
    const char *target, *temp;
  } cases[] = {
      {TempName::replace_extension(), "/s/settings.json", "/s/settings.tmp"},
      {TempName::replace_extension(), "/s/state", "/s/state.tmp"},
      {TempName::replace_extension(), "/s/.hidden", "/s/.hidden.tmp"},
      {TempName::replace_extension(), "/s/a.tar.gz", "/s/a.tar.tmp"},
      {TempName::append(), "/s/auth.json", "/s/auth.json.tmp"},
      {TempName::append(".kavricode-tmp"), "/s/keybindings.json", "/s/keybindings.json.kavricode-tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule.for_target(c.target), fs::path(c.temp)) << c.target;
}

TEST_F(FilesTest, ReplacesTheTargetAndLeavesNoTemporary) {
  const auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, "{\"a\":1}", TempName::replace_extension()));
  // The second text is shorter than the first, so any bytes left from the old content would show.
  ASSERT_TRUE(write_file_atomically(target, "{}", TempName::replace_extension()));
  EXPECT_EQ(*read_file(target), "{}");
  EXPECT_FALSE(fs::exists(dir_ / "settings.tmp"));
}

TEST_F(FilesTest, SecretsAreCreatedPrivateWhateverTheUmaskOrAStaleTemporary) {
  const auto target = dir_ / "server-token";
  const auto temp = dir_ / "server-token.tmp";
  ASSERT_TRUE(write_file_atomically(temp, "stale", TempName::append(".x")));
  ::chmod(temp.c_str(), 0666);  // a temporary left behind, readable by all
  // With no umask to narrow it, the 0600 seen below can come only from the mode the writer asks
  // for. The old umask is put back before the assertion, which may leave the test early.
  const mode_t old = ::umask(0);
  auto r = write_file_atomically(target, "secret", TempName::append(), FileAccess::secret);
  ::umask(old);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(*read_file(target), "secret");
}

TEST_F(FilesTest, AFailedWriteKeepsTheTargetAndRemovesTheTemporary) {
  const auto target = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomically(target, "old", TempName::append()));
  // unlink refuses a folder with an error other than ENOENT, so write_temp gives up before it
  // opens anything.
  fs::create_directory(dir_ / "state.json.kavricode-tmp" / "");  // a folder where the temporary would go
  fs::create_directory(dir_ / "blocked");
  fs::create_directory(dir_ / "blocked" / "x");
  // Renaming a file over a non-empty folder fails.
  auto r = write_file_atomically(dir_ / "blocked", "new", TempName::append());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mentions("blocked")) << r.error().to_string();
  // Here the temporary was written in full and only the rename failed, so this checks the cleanup
  // after that step.
  EXPECT_FALSE(fs::exists(dir_ / "blocked.tmp"));
  // A temporary that cannot be created.
  auto r2 = write_file_atomically(target, "new", TempName::append(".kavricode-tmp"));
  ASSERT_FALSE(r2);
  EXPECT_EQ(*read_file(target), "old");
  auto missing = read_file(dir_ / "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().mentions("No such file")) << missing.error().to_string();
}

TEST_F(FilesTest, AReadWithALimitStopsAtTheFirstByteBeyondIt) {
  const auto target = dir_ / "big";
  // More than three times the 65536-byte read buffer, so the limit has to hold across several
  // reads.
  ASSERT_TRUE(write_file_atomically(target, std::string(200'000, 'x'), TempName::append()));
  EXPECT_EQ(read_file(target, 200'000)->size(), 200'000u);
  // With full reads, 196608 bytes are in after three; the fourth brings 3392 where 3391 are still
  // allowed.
  auto over = read_file(target, 199'999);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().mentions("is larger than 199999 bytes")) << over.error().to_string();
}

TEST_F(FilesTest, PrivateDirectoriesAreCreatedOrTightened) {
  const auto nested = dir_ / "a" / "b" / "state";
  ASSERT_TRUE(create_private_directory(nested));
  EXPECT_EQ(mode_of(nested), 0700u);
  const auto wide = dir_ / "wide";
  fs::create_directory(wide);
  ::chmod(wide.c_str(), 0755);
  // The trailing slash leaves an empty file name, which must still lead to "wide" itself.
  ASSERT_TRUE(create_private_directory(wide / ""));
  EXPECT_EQ(mode_of(wide), 0700u);
  ASSERT_TRUE(write_file_atomically(dir_ / "file", "x", TempName::append()));
  EXPECT_FALSE(create_private_directory(dir_ / "file"));
}

}  // namespace
}  // namespace kavri::support
