/*
 * Tests the shared integration helpers through their public functions, pinning exact error texts
 * and the values on either side of each length limit. Most cases are pure string or JSON checks.
 * The folder test also builds a real directory with a symbolic link and changes HOME for one
 * check, so it touches process-wide state that it has to put back.
 */
#include "kavri/server/integration/api_helpers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::integration {
namespace {

using support::Json;
namespace fs = std::filesystem;

TEST(IntegrationHelpers, ThreadAndClientMessageIdChecks) {
  EXPECT_EQ(parse_thread_id_param("   ").error().message, "threadId must not be empty");
  EXPECT_EQ(parse_thread_id_param(" t1 "), " t1 ");

  // Both ids have exactly 120 characters, but the accented one takes 240 bytes, so it passes only
  // if characters are counted. One more "x" makes 121 and is refused.
  const std::string wide(120, 'x');
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "\xC3\xA9";  // é, two bytes each
  EXPECT_EQ(validate_client_message_id(accented), "api:" + accented);
  EXPECT_EQ(validate_client_message_id(wide), "api:" + wide);
  auto long_id = validate_client_message_id(wide + "x");
  ASSERT_FALSE(long_id);
  EXPECT_EQ(long_id.error().message, "clientMessageId must be at most 120 characters");
  EXPECT_EQ(long_id.error().details, (Json{{"code", "invalid_request"}}));
  EXPECT_EQ(validate_client_message_id(" \t ").error().message, "clientMessageId must not be empty");
  EXPECT_EQ(validate_client_message_id(" m1 "), "api: m1 ");
}

TEST(IntegrationHelpers, ShortFormAnswers) {
  using Questions = std::vector<Json>;
  const Questions one_question{Json{{"id", "q1"}, {"question", "Which?"}}};
  const Questions multi{Json{{"id", "q1"}, {"question", "Which?"}, {"multiSelect", true}}};
  const Questions no_id{Json{{"question", "Which?"}}};
  const Questions two{Json{{"id", "a"}}, Json{{"id", "b"}}};
  auto params = [](std::optional<std::vector<std::string>> choices, std::optional<std::string> text) {
    // answers stays unset so that the short form is exercised; "t" and "r" are fillers the builder
    // does not read.
    return AnswerQuestionParams{"t", "r", std::nullopt, std::move(choices), std::move(text)};
  };
  struct Case {
    AnswerQuestionParams params;
    // A reference is enough because the question lists above outlive the cases.
    const Questions& questions;
    Json expected;
  };
  const Case cases[] = {
      {params(std::vector<std::string>{"a"}, std::nullopt), one_question, Json{{"q1", "a"}}},
      {params(std::vector<std::string>{"a"}, std::nullopt), multi, Json{{"q1", Json::array({"a"})}}},
      {params(std::vector<std::string>{"a"}, "more"), one_question, Json{{"q1", Json::array({"a", "more"})}}},
      {params(std::nullopt, "free"), no_id, Json{{"", "free"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_simple_answers(c.params, c.questions), c.expected);
  EXPECT_EQ(build_simple_answers(params(std::nullopt, "x"), two).error().message,
            "This request asks several questions; answer them with answers.");
}

TEST(IntegrationHelpers, DigestsAndTitles) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string sixty(60, 'a');
  // Trimming comes before counting: 60 letters are cut to 50 plus dots, while the next input is 53
  // bytes long but exactly 50 characters once trimmed, so it stays whole.
  EXPECT_EQ(title_from_text("  " + sixty + " "), std::string(50, 'a') + "...");
  EXPECT_EQ(title_from_text("  " + std::string(50, 'b') + "\n"), std::string(50, 'b'));
}

TEST(IntegrationHelpers, FoldersCompareByNormalisedText) {
  struct Case {
    std::string_view path;
    std::string_view normal;
  };
  for (const auto& c : {Case{"/w/x/../app/", "/w/app"}, Case{"/w/./app", "/w/app"}, Case{"/../w", "/w"},
                        Case{"../x", "x"}, Case{"/W/App", "/W/App"}, Case{"//w//app", "/w/app"}, Case{"/", "/"}})
    EXPECT_EQ(normalize_path_lexically(c.path), c.normal) << c.path;
  EXPECT_EQ(folder_display_name("/w/app"), "app");
  EXPECT_EQ(folder_display_name("/"), "/");
  EXPECT_EQ(folder_display_name("/w/.."), "/w/..");

  server::testing::TempDir dir;
  const fs::path real = dir.path() / "real";
  fs::create_directories(real);
  // Gives the same folder a second name whose text differs, so only resolving through the file
  // system can match the two.
  fs::create_directory_symlink(real, dir.path() / "link");
  const char* home = std::getenv("HOME");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  const std::optional<std::string> home_before = home ? std::optional<std::string>(home) : std::nullopt;
  ::setenv("HOME", dir.path().c_str(), 1);
  // With no resolved path the comparison can succeed by text alone, so this passes only if "~" was
  // expanded from HOME.
  EXPECT_TRUE(same_workspace_folder("~/real", real.string(), std::nullopt));
  // EXPECT_TRUE does not leave the test on failure, so HOME is restored either way; a variable
  // that was unset before is unset again.
  if (home_before) ::setenv("HOME", home_before->c_str(), 1);
  else ::unsetenv("HOME");
  // Resolved in full because the temporary directory's own path may contain links.
  const std::string resolved = fs::canonical(real).string();
  EXPECT_TRUE(same_workspace_folder((dir.path() / "link").string(), real.string(), resolved));
  EXPECT_FALSE(same_workspace_folder((dir.path() / "link").string(), real.string(), std::nullopt));
  EXPECT_FALSE(same_workspace_folder((dir.path() / "REAL").string(), real.string(), resolved))
      << "letter case is part of a name";
}

TEST(IntegrationHelpers, TheSteeredCacheDropsItsOldestEntryAtTheLimit) {
  SteeredCache cache(3);
  cache.put("a", true);
  cache.put("b", true);
  cache.put("c", false);
  // The order is now b, c, a, so adding "d" to the full cache evicts "b", although "a" was
  // inserted first.
  cache.put("a", true);  // written again: now the newest
  cache.put("d", true);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.get("b")) << "the oldest entry made room";
  EXPECT_TRUE(cache.get("a"));
  EXPECT_TRUE(cache.get("d"));
  EXPECT_FALSE(cache.get("never"));
}

}  // namespace
}  // namespace kavri::server::integration
