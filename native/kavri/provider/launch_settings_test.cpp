#include "kavri/provider/launch_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(LaunchArgsTest, SplitAtEveryRunOfUnicodeWhiteSpaceWithoutQuoting) {
  const struct {
    std::string text;
    Args words;
  } cases[] = {
      {"  --a   b\t--c  ", {"--a", "b", "--c"}},
      {"", {}},
      {" \t\n ", {}},
      {"one\u00A0two", {"one", "two"}},
      {"x\u3000y\u2028z", {"x", "y", "z"}},
      {R"(-c "a b" \x)", {"-c", "\"a", "b\"", R"(\x)"}},
      {"caf\u00E9 na\u00EFve", {"caf\u00E9", "na\u00EFve"}},  // non-blank non-ASCII stays inside words
  };
  for (const auto& c : cases) EXPECT_EQ(split_launch_args(c.text), c.words) << c.text;
}

class LaunchSettingsTest : public ::testing::Test {
 protected:
  fs::path write(std::string_view text) {
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  server::testing::TempDir dir_;
  fs::path path_ = dir_.path() / "settings.json";
};

TEST_F(LaunchSettingsTest, ReadsTheInstanceArgumentsAndItsUsableAgentsSortedByName) {
  write(R"({"providers":{"claudeAgent":{
    "launchArgs":" --verbose  --debug ",
    "customAgents":[
      {"name":" reviewer ","prompt":"Review it.","tools":["Read"," ",3,"Grep "]},
      {"name":"Zed","prompt":"z","description":"  ","model":" opus "},
      {"name":"blank","prompt":"   "},
      "not an object",
      {"name":"reviewer","prompt":"Review again.","tools":[" ",1]}
    ]},
    "codex":{"launchArgs":"-c x=1"}}})");
  LaunchSettings settings = read_launch_settings(path_, "claudeAgent");
  EXPECT_EQ(settings.launch_args, (Args{"--verbose", "--debug"}));
  // Upper case sorts first; of two agents with one name the later wins; blank descriptions become the name.
  EXPECT_EQ(settings.agents_json,
            R"({"Zed":{"description":"Zed","model":"opus","prompt":"z"},)"
            R"("reviewer":{"description":"reviewer","prompt":"Review again."}})");
  EXPECT_EQ(read_launch_settings(path_, "codex"), (LaunchSettings{{"-c", "x=1"}, std::nullopt}));
}

TEST_F(LaunchSettingsTest, WhatCannotBeReadGivesTheDefaultOrThePartThatCan) {
  const LaunchSettings none;
  EXPECT_EQ(read_launch_settings(std::nullopt, "claudeAgent"), none);
  EXPECT_EQ(read_launch_settings(dir_.path() / "missing.json", "claudeAgent"), none);
  write(R"({"providers":{"claudeAgent":{"launchArgs":"--a"}}})");
  EXPECT_EQ(read_launch_settings(path_, "ClaudeAgent"), none);  // instance ids match byte for byte
  write(R"({"providers":{"claudeAgent":{"launchArgs":7,"customAgents":[{"name":"a","prompt":"p"}]}}})");
  EXPECT_EQ(read_launch_settings(path_, "claudeAgent"),
            (LaunchSettings{{}, R"({"a":{"description":"a","prompt":"p"}})"}));
  write(R"({"providers":{"claudeAgent":{"launchArgs":"--a","customAgents":[{"name":"a","prompt":" "}]}}})");
  EXPECT_EQ(read_launch_settings(path_, "claudeAgent"), (LaunchSettings{{"--a"}, std::nullopt}));
  write(R"({"providers":[]})");
  EXPECT_EQ(read_launch_settings(path_, "claudeAgent"), none);
  write("{\"providers\":{\"claudeAgent\":{\"launchArgs\":\"\xff\"}}}");  // not UTF-8: silently ignored
  support::log::Capture capture;
  EXPECT_EQ(read_launch_settings(path_, "claudeAgent"), none);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LaunchSettingsTest, InvalidJsonWarnsWithThePathAtEveryRead) {
  write(R"({"providers": )");
  support::log::Capture capture;
  EXPECT_EQ(read_launch_settings(path_, "claudeAgent"), LaunchSettings{});
  EXPECT_EQ(read_launch_settings(path_, "claudeAgent"), LaunchSettings{});
  const std::string line =
      "WARN kavri_provider::settings: settings.json is not valid JSON; launch settings ignored path=" + path_.string();
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{line, line}));
}

TEST_F(LaunchSettingsTest, TheConfiguredDriverOfAnInstance) {
  write(R"({"providerInstances":{"work":{"driver":" codex "},"odd":{"driver":5}},
            "providers":{"work":{"launchArgs":"-c a=b"}}})");
  InstanceLaunchFile work = read_instance_launch_file(path_, "work");
  EXPECT_EQ(work.driver, "codex");
  EXPECT_EQ(work.settings.launch_args, (Args{"-c", "a=b"}));
  EXPECT_EQ(read_instance_launch_file(path_, "odd").driver, std::nullopt);
  EXPECT_EQ(read_instance_launch_file(path_, "codex").driver, std::nullopt);
}

}  // namespace
}  // namespace kavri::provider
