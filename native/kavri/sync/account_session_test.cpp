// Which contents of account-session.json turn cloud sync on, and the file that linking an account writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/files.hpp"
#include "kavri/sync/account_session.hpp"

namespace kavri::sync {
namespace {

namespace fs = std::filesystem;

TEST(AccountSessionFile, WhichContentsAreASession) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<AccountSession> session;
  };
  const AccountSession usual{1, "https://acct.example", "tok", "dev-1"};
  const std::vector<Case> cases = {
      {"the four members", R"({"version":1,"accountUrl":"https://acct.example","accessToken":"tok","deviceId":"dev-1"})", usual},
      {"any order, blanks around, a further member",
       " \n{\"deviceId\":\"dev-1\",\"extra\":[1,2],\"accessToken\":\"tok\",\"accountUrl\":\"https://acct.example\","
       "\"version\":1}\n ",
       usual},
      {"version 7 and empty texts", R"({"version":7,"accountUrl":"","accessToken":"","deviceId":""})",
       AccountSession{7, "", "", ""}},
      {"largest version", R"({"version":4294967295,"accountUrl":"u","accessToken":"t","deviceId":"d"})",
       AccountSession{4294967295u, "u", "t", "d"}},
      {"a bare token", "kvk_abcdef0123456789", std::nullopt},
      {"a JSON string", R"("kvk_abcdef")", std::nullopt},
      {"an array of the fields", R"([1,"u","t","d"])", std::nullopt},
      {"no deviceId", R"({"version":1,"accountUrl":"u","accessToken":"t"})", std::nullopt},
      {"negative version", R"({"version":-1,"accountUrl":"u","accessToken":"t","deviceId":"d"})", std::nullopt},
      {"fractional version", R"({"version":1.5,"accountUrl":"u","accessToken":"t","deviceId":"d"})", std::nullopt},
      {"version as text", R"({"version":"1","accountUrl":"u","accessToken":"t","deviceId":"d"})", std::nullopt},
      {"version past 32 bits", R"({"version":4294967296,"accountUrl":"u","accessToken":"t","deviceId":"d"})",
       std::nullopt},
      {"a duplicated member",
       R"({"version":1,"accountUrl":"u","accessToken":"t","accessToken":"t2","deviceId":"d"})", std::nullopt},
      {"a token that is a number", R"({"version":1,"accountUrl":"u","accessToken":5,"deviceId":"d"})", std::nullopt},
      {"something after the object", R"({"version":1,"accountUrl":"u","accessToken":"t","deviceId":"d"} {})",
       std::nullopt},
      {"the desktop's protected form", std::string("\x89KVDP1\r\n", 8) + std::string(40, '\x01'), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_account_session(c.text), c.session);
    server::testing::TempDir dir;
    ASSERT_TRUE(support::write_file_atomically(dir.path() / "account-session.json", c.text, support::TempName::append()));
    EXPECT_EQ(read_account_session(dir.path()), c.session);
  }
  server::testing::TempDir empty;
  EXPECT_EQ(read_account_session(empty.path()), std::nullopt);
}

mode_t file_mode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(AccountLink, WritesASessionTheLoopReadsPrivately) {
  server::testing::TempDir dir;
  auto linked = link_account_session(dir.path(), {.account_url = "https://acct.example/", .access_token = "tok",
                                                  .device_id = std::nullopt});
  ASSERT_TRUE(linked) << linked.error().to_string();
  EXPECT_EQ(linked->version, 1u);
  EXPECT_EQ(linked->device_id.size(), 36u);  // a new UUID
  const fs::path file = dir.path() / "account-session.json";
  EXPECT_EQ(file_mode(file), 0600u);
  EXPECT_EQ(read_account_session(dir.path()), *linked);
  EXPECT_FALSE(fs::exists(dir.path() / "account-session.json.tmp"));

  // Linking again replaces a session of this form; a given device id is kept.
  auto again = link_account_session(dir.path(), {.account_url = "https://other.example", .access_token = "tok2",
                                                 .device_id = "laptop"});
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(read_account_session(dir.path()), (AccountSession{1, "https://other.example", "tok2", "laptop"}));
  EXPECT_EQ(file_mode(file), 0600u);
}

TEST(AccountLink, LeavesTheDesktopSignInAndRefusesEmptyValues) {
  struct Case {
    const char* name;
    std::string existing;
  };
  const Case cases[] = {
      {"protected sign-in", std::string("\x89KVDP1\r\n", 8) + std::string(44, '\x07')},
      {"an earlier version's plain token", "kvk_plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::testing::TempDir dir;
    const fs::path file = dir.path() / "account-session.json";
    ASSERT_TRUE(support::write_file_atomically(file, c.existing, support::TempName::append()));
    auto linked = link_account_session(dir.path(), {.account_url = "https://a", .access_token = "t", .device_id = {}});
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().to_string().find("desktop app's sign-in"), std::string::npos);
    EXPECT_EQ(support::read_file(file).value_or(""), c.existing);
  }
  server::testing::TempDir dir;
  EXPECT_FALSE(link_account_session(dir.path(), {.account_url = "", .access_token = "t", .device_id = {}}));
  EXPECT_FALSE(link_account_session(dir.path(), {.account_url = "https://a", .access_token = "", .device_id = {}}));
  EXPECT_FALSE(link_account_session(dir.path(), {.account_url = "https://a", .access_token = "t", .device_id = ""}));
  EXPECT_FALSE(fs::exists(dir.path() / "account-session.json"));
}

}  // namespace
}  // namespace kavri::sync
