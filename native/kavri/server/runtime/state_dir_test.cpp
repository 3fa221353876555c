#include "kavri/server/runtime/state_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kavri::server {
namespace {

class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }
  void set(const char* value) {
    if (value) ::setenv(name_, value, 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(StateDir, ResolvesFromTheHomeVariablesInOrder) {
  struct Case {
    const char* kavricode_home;
    const char* home;
    const char* userprofile;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/k", "/h", "/u", "/k/userdata"},
      {"", "/h", nullptr, "userdata"},  // present but empty still counts
      {nullptr, "/h", "/u", "/h/.kavricode/userdata"},
      {nullptr, nullptr, "/u", "/u/.kavricode/userdata"},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  ScopedEnv kavricode_home("KAVRICODE_HOME"), home("HOME"), userprofile("USERPROFILE");
  for (const auto& c : cases) {
    kavricode_home.set(c.kavricode_home);
    home.set(c.home);
    userprofile.set(c.userprofile);
    const auto resolved = resolve_state_dir();
    ASSERT_EQ(resolved.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(resolved->string(), *c.expected);
    }
  }
}

TEST(StateDir, OneHolderAtATime) {
  const auto dir = std::filesystem::temp_directory_path() / ("kavri-lock-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto first = lock_state_dir(dir);
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    auto second = lock_state_dir(dir);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().to_string(), "another KavriCode server is using " + dir.string());
  }
  // Released with its holder.
  EXPECT_TRUE(lock_state_dir(dir).has_value());
  EXPECT_FALSE(lock_state_dir(dir / "missing").has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavri::server
