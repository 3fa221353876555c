/*
 * Checks the file helpers against real files in a temporary directory, and the decoding and record
 * helpers against fixed texts. The file tests write with one helper and read back with another, so
 * a fault in either can show up in both.
 */
#include "kavri/desktop_shell/desktop_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kavri/server/qlix/testing/qlix_places.hpp"

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

// The path depends on the process id alone, so tests in one process reuse it in turn; removing the
// tree at the end keeps one test's files out of the next.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kavri-desktop-files-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path / name, std::ios::binary) << text; }
};

TEST(ReadNonblankFile, GivesTextUnchangedOrNothing) {
  TempDir dir;
  dir.write("blank.json", " \n\t\r\n ");
  dir.write("spaced.json", " x ");
  dir.write("empty.json", "");
  // 0xE9 opens a three-byte UTF-8 sequence, but 't' cannot continue it, so the text is not valid
  // UTF-8.
  dir.write("latin1.json", "\xe9t\xe9");
  EXPECT_EQ(read_nonblank_file(dir.path, "spaced.json"), " x ");
  EXPECT_EQ(read_nonblank_file(dir.path, "blank.json"), std::nullopt);
  EXPECT_EQ(read_nonblank_file(dir.path, "empty.json"), std::nullopt);
  EXPECT_EQ(read_nonblank_file(dir.path, "latin1.json"), std::nullopt);
  EXPECT_EQ(read_nonblank_file(dir.path, "missing.json"), std::nullopt);
  EXPECT_EQ(read_nonblank_file(dir.path / "missing", "spaced.json"), std::nullopt);
}

TEST(WriteFileAtomically, ReplacesThroughATmpSiblingAndNamesTheTargetOnFailure) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.path, "account-session.json", "one").has_value());
  // The second write meets an existing target, which the rename must replace.
  ASSERT_TRUE(write_file_atomically(dir.path, "account-session.json", "two").has_value());
  EXPECT_EQ(read_nonblank_file(dir.path, "account-session.json"), "two");
  EXPECT_FALSE(fs::exists(dir.path / "account-session.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "account-session.json").c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The directory does not exist, so opening the temp file fails; the message must still name the
  // target and not the .tmp path.
  const auto failed = write_file_atomically(dir.path / "missing", "client-settings.json", "{}");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), (dir.path / "missing" / "client-settings.json").string() + ": No such file or directory");

  remove_file_quietly(dir.path, "account-session.json");
  remove_file_quietly(dir.path, "account-session.json");  // missing: ignored
  EXPECT_FALSE(fs::exists(dir.path / "account-session.json"));
}

TEST(PresenceSwitch, ReadsEnabledOrFalse) {
  struct Case {
    std::optional<std::string> text;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {R"({"enabled":true,"other":1})", true},
      {R"([{"enabled":true}])", true},
      {R"({"enabled":false})", false},
      {R"({})", false},
      {R"({"enabled":true,"enabled":true})", false},  // a repeated key does not decode
      {R"({"enabled":"yes"})", false},
      {R"({"enabled":tru)", false},
      {R"([{"enabled":true},{}])", false},
  };
  // The text is printed on failure to show which case broke, with "(none)" for the absent one.
  for (const auto& c : cases) EXPECT_EQ(decode_presence_enabled(c.text), c.enabled) << c.text.value_or("(none)");
}

// The expected keys are in alphabetical order, not the order in which build_core_endpoint sets
// them, so this pins the serialised form too.
TEST(CoreEndpoint, IsTheFixedRecord) {
  EXPECT_EQ(support::to_json_text(build_core_endpoint()),
            R"({"id":"desktop-core","isAddon":false,"kind":"core","label":"KavriCode desktop"})");
}

TEST(LinkedPresenceServer, IsTheLinksServerAsStoredAndNoneWithoutALink) {
  server::qlix::testing::QlixPlacesFixture dir;
  // Has to come before the link is written, while the fixture has none.
  EXPECT_EQ(linked_presence_server(dir.places()), std::nullopt);
  // Two trailing slashes would reveal any tidying of the stored address.
  server::qlix::QlixConfig link{"https://pool.example//", "tok", std::nullopt, std::nullopt, "kavri"};
  ASSERT_TRUE(server::qlix::write_qlix_link(dir.places(), link));
  // The daemon drops the trailing slashes itself.
  EXPECT_EQ(linked_presence_server(dir.places()), "https://pool.example//");
}

}  // namespace
}  // namespace kavri::desktop_shell
