/*
 * Runs the identity loader against real files in a temporary directory and checks values, file
 * contents and permission bits. Each test starts without the directory and either lets the loader
 * create it or plants files first. The last test covers the host name lookup, which also depends
 * on process environment variables.
 */
#include "kavri/server/runtime/identity.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "kavri/support/files.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::server {
namespace {

namespace fs = std::filesystem;

// The directory name joins the process id and the test name, so tests running in parallel do not
// share files.
class IdentityTest : public ::testing::Test {
 protected:
  // Removes leftovers but does not create the directory, so that a test can leave creation to the
  // loader.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavri-identity-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode writes the bytes unchanged, which the malformed UTF-8 case relies on.
  void put(const std::string& name, const std::string& content) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // The file must exist, because the read result is dereferenced without a check.
  std::string get(const std::string& name) { return *support::read_file(dir_ / name); }
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  fs::path dir_;
};

TEST_F(IdentityTest, AFreshDirectoryGetsNewValuesThatSurviveARestart) {
  auto first = load_server_identity(dir_ / "nested" / "userdata", {});
  ASSERT_TRUE(first) << first.error().to_string();
  const auto state = dir_ / "nested" / "userdata";
  // The fixed 4 is the UUID version digit and [89ab] the variant. The trailing newline belongs to
  // the stored file, not to the value.
  EXPECT_TRUE(support::testing::full_match(get("nested/userdata/environment-id"),
                                           "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n"));
  EXPECT_TRUE(support::testing::full_match(get("nested/userdata/server-token"), "[0-9a-f]{64}\n"));
  EXPECT_EQ(mode_of(state), 0700u);
  EXPECT_EQ(mode_of(state / "server-token"), 0600u);
  EXPECT_EQ(mode_of(state / "environment-id"), 0600u);

  // Stands for a restart: the same directory is loaded again, and both values must come from the
  // files.
  auto second = load_server_identity(state, {});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->environment_id, first->environment_id);
  EXPECT_EQ(second->server_token, first->server_token);
  // A literal that has to change together with core::kVersion.
  EXPECT_EQ(second->server_version, "0.1.103");
  EXPECT_EQ(store_path(state), state / "kavri.sqlite");
}

TEST_F(IdentityTest, UsableFilesAreTrimmedAndKeptUnusableOnesReplaced) {
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {"  abc \n", true},   // trimmed value, file untouched
      {"word", true},       // any non-blank text is accepted unchecked
      {" \n\n\t", false},   // blank
      {"", false},
      {"ab\xff\xfe", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    // Without this, a file from the previous case could satisfy the next one.
    fs::remove_all(dir_);
    put("environment-id", c.content);
    put("server-token", c.content);
    auto id = load_server_identity(dir_, {});
    ASSERT_TRUE(id);
    if (c.kept) {
      EXPECT_EQ(id->environment_id.str(), c.content == "word" ? "word" : "abc");
      // Both files hold the same text, so a kept token must equal the kept id.
      EXPECT_EQ(id->server_token, id->environment_id.str());
      // Trimming applies to the returned value only; the file keeps its spaces.
      EXPECT_EQ(get("environment-id"), c.content);
    } else {
      // A replaced id has 32 hex digits and 4 hyphens, a replaced token 64 digits.
      EXPECT_EQ(id->environment_id.str().size(), 36u);
      EXPECT_EQ(id->server_token.size(), 64u);
      EXPECT_EQ(get("server-token"), id->server_token + "\n");
    }
  }
}

TEST_F(IdentityTest, AWideTokenFileIsTightened) {
  put("server-token", "secret\n");
  ::chmod((dir_ / "server-token").c_str(), 0644);
  // The planted token is usable, so this goes through the chmod on the read path and not through a
  // rewrite.
  ASSERT_TRUE(load_server_identity(dir_, {}));
  EXPECT_EQ(mode_of(dir_ / "server-token"), 0600u);
}

TEST_F(IdentityTest, FailsWhenTheStateDirectoryCannotBeCreated) {
  // A regular file takes the place of a parent directory, so nothing can be created below it.
  put("file", "x");
  auto id = load_server_identity(dir_ / "file" / "userdata", {});
  EXPECT_FALSE(id);
}

// Each step removes the source that answered before it, ending at the built-in name. The variables
// are unset again because they belong to the whole process.
TEST_F(IdentityTest, HostNameFallsBackThroughItsSources) {
  put("hostname", "  box-1 \n");
  EXPECT_EQ(resolve_host_name(dir_ / "hostname"), "box-1");
  ::setenv("HOSTNAME", " from-env ", 1);
  EXPECT_EQ(resolve_host_name(dir_ / "missing"), " from-env ");  // taken unchanged
  ::unsetenv("HOSTNAME");
  ::setenv("COMPUTERNAME", "PC", 1);
  EXPECT_EQ(resolve_host_name(dir_ / "missing"), "PC");
  ::unsetenv("COMPUTERNAME");
  EXPECT_EQ(resolve_host_name(dir_ / "missing"), "kavricode");
}

}  // namespace
}  // namespace kavri::server
