#include "kavri/server/runtime/search_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace kavri::server {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kavri-search-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path make(const fs::path& rel, bool exec = true) {
    auto p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), exec ? 0755 : 0644);
    return p;
  }
  fs::path root_;
};

TEST_F(SearchPathTest, FirstExecutableFileOnPathWins) {
  make("a/claude", false);             // no execute bit: skipped
  fs::create_directories(root_ / "b" / "claude");  // a directory: skipped
  auto want = make("c/claude");
  make("d/claude");
  const std::string path = "relative:" + (root_ / "a").string() + "::" + (root_ / "b").string() + ":" +
                           (root_ / "c").string() + ":" + (root_ / "d").string();
  EnvVar p("PATH", path.c_str());
  EnvVar h("HOME", nullptr);
  EXPECT_EQ(find_executable("claude"), want);
  EXPECT_EQ(find_executable("codex"), std::nullopt);
  EXPECT_EQ(find_executable("c/claude"), std::nullopt);  // names only, never paths
}

TEST_F(SearchPathTest, FallsBackToPerUserInstallFolders) {
  EnvVar p("PATH", nullptr);
  EnvVar h("HOME", root_.c_str());
  {
    EnvVar n("NPM_CONFIG_PREFIX", nullptr);
    auto npm = make(".npm-global/bin/codex");
    EXPECT_EQ(find_executable("codex"), npm);
    auto local = make(".local/bin/codex");
    EXPECT_EQ(find_executable("codex"), local);  // ~/.local/bin comes first
  }
  auto prefixed = make("prefix/bin/gh");
  EnvVar n("NPM_CONFIG_PREFIX", (root_ / "prefix").c_str());
  EXPECT_EQ(find_executable("gh"), prefixed);
}

TEST(ClaudeLaunchEnv, UsesThePoolProxyOnlyWithoutAUserSetting) {
  int asked = 0;
  auto pool = [&]() -> std::optional<std::string> {
    ++asked;
    return "http://127.0.0.1:9999";
  };
  {
    EnvVar base("ANTHROPIC_BASE_URL", "");
    EXPECT_TRUE(claude_launch_env(pool).empty());
    EXPECT_EQ(asked, 0);
  }
  EnvVar base("ANTHROPIC_BASE_URL", nullptr);
  EXPECT_EQ(claude_launch_env(pool), (std::map<std::string, std::string>{{"ANTHROPIC_BASE_URL", "http://127.0.0.1:9999"}}));
  EXPECT_TRUE(claude_launch_env([] { return std::optional<std::string>(); }).empty());
  EXPECT_TRUE(claude_launch_env().empty());
}

TEST(EscapeHtml, EscapesAmpersandFirstAndKeepsQuotes) {
  EXPECT_EQ(escape_html("a<b>&c"), "a&lt;b&gt;&amp;c");
  EXPECT_EQ(escape_html("\"it's\""), "\"it's\"");
}

}  // namespace
}  // namespace kavri::server
