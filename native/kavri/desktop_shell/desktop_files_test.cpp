#include "kavri/desktop_shell/desktop_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kavri-desktop-files-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path / name, std::ios::binary) << text; }
};

TEST(FindPrefixedLineValue, TakesTheFirstMatchingLine) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"x\r\nKAVRICODE_PORT= 4242 \r\n", "4242"},
      {"KAVRICODE_PORT=\nKAVRICODE_PORT=1\n", std::nullopt},  // the first match decides, even when blank
      {"nothing here\n", std::nullopt},
      {"a\nKAVRICODE_PORT=77", "77"},  // the last line needs no line end
      {"kavricode_port=5\n", std::nullopt},
      {" KAVRICODE_PORT=5\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_prefixed_line_value(c.text, "KAVRICODE_PORT="), c.expected) << c.text;
}

TEST(ReadNonblankFile, GivesTextUnchangedOrNothing) {
  TempDir dir;
  dir.write("blank.json", " \n\t\r\n ");
  dir.write("spaced.json", " x ");
  dir.write("empty.json", "");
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
  ASSERT_TRUE(write_file_atomically(dir.path, "account-session.json", "two").has_value());
  EXPECT_EQ(read_nonblank_file(dir.path, "account-session.json"), "two");
  EXPECT_FALSE(fs::exists(dir.path / "account-session.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "account-session.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto failed = write_file_atomically(dir.path / "missing", "client-settings.json", "{}");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), (dir.path / "missing" / "client-settings.json").string() + ": No such file or directory");

  remove_file_quietly(dir.path, "account-session.json");
  remove_file_quietly(dir.path, "account-session.json");  // missing: ignored
  EXPECT_FALSE(fs::exists(dir.path / "account-session.json"));
}

TEST(SshTargetTexts, DestinationAndKey) {
  struct Case {
    SshTarget target;
    std::string destination;
    std::string key;
  };
  const Case cases[] = {
      {{"   ", "box", std::nullopt, std::nullopt}, "box", "@box:22"},
      {{"buildbox", "alias", "me", 2222}, "me@buildbox", "me@buildbox:2222"},
      {{"host", "alias", " ", std::nullopt}, "host", " @host:22"},  // a blank user name stays in the key only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_ssh_destination(c.target), c.destination);
    EXPECT_EQ(format_ssh_target_key(c.target), c.key);
  }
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
  for (const auto& c : cases) EXPECT_EQ(decode_presence_enabled(c.text), c.enabled) << c.text.value_or("(none)");
}

TEST(CoreEndpoint, IsTheFixedRecord) {
  EXPECT_EQ(support::to_json_text(build_core_endpoint()),
            R"({"id":"desktop-core","isAddon":false,"kind":"core","label":"KavriCode desktop"})");
}

}  // namespace
}  // namespace kavri::desktop_shell
