/*
 * Runs the decoders of the install's small files on literal text, then the directory scan on trees
 * that LegacyInstall builds in a temporary directory. Decoder tests look at both the decoded
 * values and fragments of the error text. The scan also depends on HOME and USERPROFILE, which
 * belong to the whole process, so the tests that depend on them set them through ScopedEnv, which
 * puts the old values back when the scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kavri/migrate/install_files.hpp"
#include "kavri/migrate/inventory.hpp"
#include "kavri/migrate/legacy_install_test.hpp"

namespace kavri::migrate {
namespace {

using testing::LegacyInstall;
using testing::write_text;

// A valid document without `host` and `devUrl`. The table below also uses it as the good part of
// the trailing-text and byte-order-mark cases.
constexpr std::string_view kRuntime =
    R"({"version":1,"pid":4242,"port":8080,"origin":"http://127.0.0.1:8080","startedAt":"2024-01-01T00:00:00Z"})";

TEST(LegacyInstallFiles, ServerRuntimeFileDecodesOrNamesItsFault) {
  struct Case {
    std::string text;
    std::string error;  // empty: decodes
  };
  // A record may come as an object or as an array of its seven fields in order; the array with six
  // elements is refused with the expected count. Numbers are strict: 70000 is above the u16 limit
  // of 65535, and 12.0 is refused although its value is whole. Key names are case-sensitive, so
  // "PID" leaves `pid` missing.
  const Case cases[] = {
      {std::string(kRuntime), ""},
      {R"({"version":1,"pid":7,"host":null,"port":1,"origin":"o","devUrl":"d","startedAt":"s"})", ""},
      {R"([1,7,"h",1,"o",null,"s"])", ""},
      {R"({"version":1,"pid":7,"port":70000,"origin":"o","startedAt":"s"})", "expected u16"},
      {R"({"version":1,"pid":-1,"port":1,"origin":"o","startedAt":"s"})", "integer `-1`"},
      {R"({"version":1,"pid":12.0,"port":1,"origin":"o","startedAt":"s"})", "floating point"},
      {R"({"version":1,"pid":"12","port":1,"origin":"o","startedAt":"s"})", "string \"12\""},
      {R"({"version":1,"pid":7,"pid":7,"port":1,"origin":"o","startedAt":"s"})", "duplicate field `pid`"},
      {R"({"version":1,"PID":7,"port":1,"origin":"o","startedAt":"s"})", "missing field `pid`"},
      {"{}", "missing field `version`"},
      {R"([1,7,"h",1,"o","s"])", "struct ServerRuntimeFile with 7 elements"},
      {std::string(kRuntime) + "{}", "trailing characters"},
      {"\xEF\xBB\xBF" + std::string(kRuntime), "at line 1 column"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_server_runtime_file(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful decode.
      EXPECT_TRUE(decoded) << c.text << ": " << decoded.error().message();
    } else {
      ASSERT_FALSE(decoded) << c.text;
      // Only a fragment is compared, which leaves the wording around it free to change.
      EXPECT_NE(decoded.error().message().find(c.error), std::string::npos) << c.text << " -> " << decoded.error().message();
      // The position has to be in each of these messages, the missing-field ones included.
      EXPECT_NE(decoded.error().message().find(" at line "), std::string::npos) << decoded.error().message();
    }
  }
  auto full = decode_server_runtime_file(kRuntime);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pid, 4242u);
  // Optional fields that are absent decode to empty optionals, not to empty strings.
  EXPECT_FALSE(full->host);
  EXPECT_FALSE(full->dev_url);
}

TEST(LegacyInstallFiles, ServiceStateAndAccountSession) {
  // An empty version string is a value and decodes as such; only a missing key would be an error.
  auto no_update = decode_service_state_file(R"({"protocol":2,"activeVersion":""})");
  ASSERT_TRUE(no_update);
  EXPECT_EQ(no_update->active_version, "");
  EXPECT_FALSE(no_update->update);
  // A null `update` is accepted just like an absent one.
  EXPECT_TRUE(decode_service_state_file(R"({"protocol":2,"activeVersion":"1","update":null})"));
  // An `update` object that is present must be complete, so `{}` fails at its first missing field
  // instead of counting as no update.
  auto empty_update = decode_service_state_file(R"({"protocol":2,"activeVersion":"1","update":{}})");
  ASSERT_FALSE(empty_update);
  EXPECT_NE(empty_update.error().message().find("missing field `id`"), std::string::npos);
  auto update = decode_service_state_file(
      R"({"protocol":2,"activeVersion":"1","update":{"id":"u","fromVersion":"1","targetVersion":"2","status":"s"}})");
  ASSERT_TRUE(update);
  EXPECT_EQ(update->update->target_version, "2");

  // Keys the record does not know, here `token` and `nested`, are skipped whatever their depth, so
  // additional members in the file do not stop the import.
  auto account = decode_account_session_file(
      R"({"version":1,"accountUrl":"https://a","deviceId":"d","token":"secret","nested":{"a":[1,{"b":[]}]}})");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->device_id, "d");
}

TEST(LegacyInstallFiles, EnvironmentIdIsTrimmedByUnicodeWhiteSpace) {
  EXPECT_EQ(environment_id_of(""), std::nullopt);
  // Text that is nothing but white space counts as no id at all, the same as an empty file.
  EXPECT_EQ(environment_id_of(" \r\n\t\n"), std::nullopt);
  EXPECT_EQ(environment_id_of("env-1\n"), "env-1");
  // The bytes C2 A0 are the no-break space U+00A0, trimmed at both ends while the plain space
  // inside stays. The first literal is split because `a` is a hex digit and would otherwise be
  // read as part of the \xA0 escape.
  EXPECT_EQ(environment_id_of("\xC2\xA0" "a b\xC2\xA0"), "a b");
}

// Sets or unsets one environment variable for the length of a scope. The name is kept as a
// pointer, so it must outlive the object; string literals do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned. An empty optional records that the variable was unset, and the destructor then
    // unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value unsets the variable, which is not the same as setting it to an empty string: an
    // empty HOME still counts as set.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LegacyInstallInventory, AMissingRootGivesAnEmptyInventory) {
  LegacyInstall install;
  // HOME points into the temporary tree so that a unit in the real home directory cannot be found.
  // The temporary path lives until the end of this declaration, which is enough because setenv
  // copies the value.
  ScopedEnv home("HOME", (install.root() / "home").c_str());
  auto inv = scan_legacy_install(install.root() / "absent");
  // A root that does not exist is a successful scan with nothing in it, not an error.
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->install_root, install.root() / "absent");
  EXPECT_FALSE(inv->state_database);
  EXPECT_FALSE(inv->server_runtime);
  EXPECT_FALSE(inv->systemd_unit);
  EXPECT_FALSE(inv->runtime_present);
  EXPECT_EQ(inv->state_database_bytes, 0u);
  EXPECT_TRUE(inv->version_names.empty());
}

TEST(LegacyInstallInventory, RecordsWhatTheInstallHolds) {
  LegacyInstall install;
  const auto home = install.root() / "home";
  ScopedEnv env_home("HOME", home.c_str());
  ScopedEnv profile("USERPROFILE", "/nonexistent-profile");
  write_text(home / ".config/systemd/user/kavricode.service", "[Service]\n");
  install.write("userdata/environment-id", "env-7\n");
  install.write("userdata/server-runtime.json", kRuntime);
  install.write("runtime/service-state.json", R"({"protocol":1,"activeVersion":"0.10.0"})");
  install.write("userdata/account-session.json", R"({"version":1,"accountUrl":"u","deviceId":"d","extra":[1]})");
  install.write("runtime/versions/0.9.0/x", "");
  // This version is a plain file while 0.9.0 is a directory; both names are expected in the list.
  install.write("runtime/versions/0.10.0", "");
  install.write("runtime/node", "");
  install.write("userdata/state.sqlite", std::string(4096, 'x'));
  install.write("userdata/state.sqlite-wal", std::string(100, 'x'));
  install.write("userdata/settings.json", "{}");
  install.write("userdata/secrets/b", "");
  install.write("userdata/secrets/a", "");
  install.write("userdata/attachments/1", "");
  install.write("userdata/attachments/2", "");
  for (int i = 0; i < 10; ++i) install.write("userdata/attachments/dir/" + std::to_string(i), "");
  install.write("worktrees/w1/f", "");

  auto inv = scan_legacy_install(install.root());
  ASSERT_TRUE(inv) << inv.error().to_string();
  EXPECT_EQ(inv->environment_id, "env-7");
  ASSERT_TRUE(inv->server_runtime);
  EXPECT_EQ(inv->server_runtime->pid, 4242u);
  EXPECT_EQ(inv->service_active_version, "0.10.0");
  EXPECT_EQ(inv->account_session->account_url, "u");
  // Names are sorted by bytes, not as versions: '1' sorts before '9', so 0.10.0 precedes 0.9.0.
  EXPECT_EQ(inv->version_names, (std::vector<std::string>{"0.10.0", "0.9.0"}));
  EXPECT_EQ(inv->state_database, install.db_path());
  // The write-ahead log counts towards the size: 4096 + 100 = 4196.
  EXPECT_EQ(inv->state_database_bytes, 4196u);
  EXPECT_EQ(inv->systemd_unit, home / ".config/systemd/user/kavricode.service");
  EXPECT_TRUE(inv->runtime_present);
  EXPECT_TRUE(inv->has_settings);
  EXPECT_FALSE(inv->has_keybindings);
  EXPECT_EQ(inv->secret_names, (std::vector<std::string>{"a", "b"}));
  // Only the top level is counted: the files 1 and 2 and the directory `dir` make three, and the
  // ten files inside `dir` add nothing.
  EXPECT_EQ(inv->attachment_count, 3u);
  EXPECT_EQ(inv->worktree_count, 1u);
}

TEST(LegacyInstallInventory, FailuresThatStopTheScan) {
  {
    LegacyInstall install;
    // An empty file is present but does not decode, and that stops the scan. The error text starts
    // with the path so that the faulty file can be found.
    install.write("runtime/service-state.json", "");
    auto inv = scan_legacy_install(install.root());
    ASSERT_FALSE(inv);
    EXPECT_EQ(inv.error().code, std::errc::invalid_argument);
    EXPECT_TRUE(inv.error().text.starts_with(display_path(install.root() / "runtime" / "service-state.json") + ": "))
        << inv.error().text;
  }
  {
    LegacyInstall install;
    // A directory where a file belongs is a failure; only a file that is not there may be passed
    // over.
    fs::create_directories(install.userdata() / "server-runtime.json");
    EXPECT_FALSE(scan_legacy_install(install.root()));
  }
  {
    LegacyInstall install;
    // Likewise a plain file where the secrets directory belongs fails, whereas a missing directory
    // would merely give no names.
    install.write("userdata/secrets", "a file");
    EXPECT_FALSE(scan_legacy_install(install.root()));
  }
  {
    // A directory where the database belongs is no database, though its size still counts.
    LegacyInstall install;
    fs::create_directories(install.db_path());
    auto inv = scan_legacy_install(install.root());
    ASSERT_TRUE(inv);
    EXPECT_FALSE(inv->state_database);
    // A directory's own size depends on the file system, so the test asks only that it is above
    // zero.
    EXPECT_GT(inv->state_database_bytes, 0u);
  }
}

TEST(LegacyInstallInventory, HomeFallsBackToUserProfileOnlyWhenUnset) {
  LegacyInstall install;
  const auto profile = install.root() / "profile";
  write_text(profile / ".config/systemd/user/kavricode.service", "");
  {
    // HOME names a directory without a unit. It is set, so USERPROFILE is not consulted, although
    // that one does hold a unit.
    ScopedEnv home("HOME", (install.root() / "home").c_str());
    ScopedEnv up("USERPROFILE", profile.c_str());
    EXPECT_FALSE(scan_legacy_install(install.root())->systemd_unit);
  }
  {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv up("USERPROFILE", profile.c_str());
    EXPECT_TRUE(scan_legacy_install(install.root())->systemd_unit);
  }
  {
    // With neither variable set there is no home to look in; the scan still succeeds and reports
    // no unit.
    ScopedEnv home("HOME", nullptr);
    ScopedEnv up("USERPROFILE", nullptr);
    EXPECT_FALSE(scan_legacy_install(install.root())->systemd_unit);
  }
}

TEST(LegacyInstallLayout, RuntimePresence) {
  LegacyInstall install;
  EXPECT_FALSE(legacy_runtime_present(install.root()));
  // A directory with the launcher's name does not count, whereas `runtime/node` counts as soon as
  // it exists, even as an empty file.
  fs::create_directories(install.root() / "runtime" / "service-launcher.mjs");
  EXPECT_FALSE(legacy_runtime_present(install.root()));
  install.write("runtime/node", "");
  EXPECT_TRUE(legacy_runtime_present(install.root()));
}

}  // namespace
}  // namespace kavri::migrate
