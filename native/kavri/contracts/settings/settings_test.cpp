/*
 * Checks how the settings records decode, encode, patch and report errors. Records are read along
 * two paths: a JsonReader over raw text, whose error is expected to carry a position, and a
 * Content or Json value already built in memory. Tests check a result with ASSERT before looking
 * inside it, so a failed decode ends that test with the decoder's message instead of reading a
 * missing value. The remaining tests build their values directly and check a message, a merge or a
 * predicate.
 */
#include <gtest/gtest.h>

#include <string>

#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/encode.hpp"

namespace kavri::contracts::settings {
namespace {

using support::Json;

// Bad test input is reported here with its text, but EXPECT does not stop the test: the caller
// then goes on with an empty Content.
Content parse(std::string_view text) {
  auto v = parse_content(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Content();
}

TEST(ServerSettingsRecord, EmptyObjectGivesTheRecordDefaults) {
  auto decoded = decode_settings<ServerSettings>(Json::object());
  ASSERT_TRUE(decoded) << decoded.error().message();
  // Comparing with a default-built record alone would still pass if a default changed on both
  // sides, so the next two lines pin two of the values as well.
  EXPECT_EQ(*decoded, ServerSettings{});
  EXPECT_EQ(decoded->providers.codex.binary_path, "codex");
  EXPECT_EQ(decoded->text_generation_model_selection.model, kDefaultTextGenerationModel);
}

TEST(ServerSettingsRecord, ErrorsOnTheTextPathCarryThePosition) {
  JsonReader r(R"({"providers": {"codex": {"enabled": "yes"}}})");
  auto decoded = decode_settings<ServerSettings>(r);
  ASSERT_FALSE(decoded);
  // Columns count from 1: the opening quote of "yes" is at 37 and its closing quote at 41, so 42
  // is the brace after it. The expected position lies just past the refused value, not at its
  // start.
  EXPECT_EQ(decoded.error().message(), "invalid type: string \"yes\", expected a boolean at line 1 column 42");
}

TEST(ServerSettingsError, MessageNamesOperationProviderVariableAndPath) {
  struct Case {
    std::optional<std::string> provider;
    std::optional<std::string> variable;
    std::string message;
  };
  // Each row adds one part: no provider, a provider alone, then a provider with a variable. The
  // "and environment variable" phrase follows the provider phrase, and the path comes last in all
  // three.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "Server settings write-file failed at C:/s/settings.json."},
      {"codex_work", std::nullopt, "Server settings write-file failed for provider codex_work at C:/s/settings.json."},
      {"codex_work", "OPENAI_API_KEY",
       "Server settings write-file failed for provider codex_work and environment variable OPENAI_API_KEY at "
       "C:/s/settings.json."},
  };
  for (const auto& c : cases) {
    ServerSettingsError e{"C:/s/settings.json", ServerSettingsOperation::WriteFile, c.provider, c.variable, {}};
    EXPECT_EQ(server_settings_error_message(e), c.message);
  }
}

TEST(ServerSettingsPatch, AppliesOnlyTheGivenKeys) {
  ServerSettings current;
  current.providers.codex.home_path = "/h/codex";
  current.source_control_writing_style.custom_instructions = "be brief";
  current.text_generation_model_selection.instance_id = ProviderInstanceId::trusted("codex");
  current.text_generation_model_selection.model = "gpt-5.6-luna";
  // Set here but absent from the patch, so the last assertion can tell a merged model selection
  // from one that was replaced.
  current.text_generation_model_selection.options = std::vector<ProviderOptionSelection>{{"reasoningEffort", std::string("low")}};
  ProviderInstanceConfig old;
  old.driver = "codex";
  current.provider_instances["old_one"] = old;
  // Each section of the patch names only some of the members set above. Whatever it leaves out
  // must survive, except in providerInstances, which is expected to be swapped as a whole.
  auto patch = decode_settings<ServerSettingsPatch>(parse(R"({
    "providers": {"codex": {"binaryPath": "  "}},
    "sourceControlWritingStyle": {"mode": "custom"},
    "providerInstances": {"new_one": {"driver": "claudeAgent"}},
    "textGenerationModelSelection": {"model": "gpt-5.2"}
  })"));
  ASSERT_TRUE(patch) << patch.error().message();
  auto next = apply_server_settings_patch(current, *patch);
  ASSERT_TRUE(next) << next.error().message();
  // An emptied binary path is stored empty and reads back as the driver's command.
  EXPECT_EQ(next->providers.codex.binary_path, "codex");
  EXPECT_EQ(next->providers.codex.home_path, "/h/codex");
  EXPECT_EQ(next->source_control_writing_style.mode, SourceControlWritingStyleMode::Custom);
  EXPECT_EQ(next->source_control_writing_style.custom_instructions, "be brief");
  // The map is replaced, not merged: "old_one" is gone and only the patch's "new_one" remains. A
  // patch that means to keep an instance has to list it again.
  ASSERT_EQ(next->provider_instances.size(), 1u);
  EXPECT_TRUE(next->provider_instances.contains("new_one"));
  EXPECT_EQ(next->text_generation_model_selection.model, "gpt-5.2");
  // Unlike the instance map, the model selection merges by member: the new model arrives while the
  // instance id and the options stay.
  EXPECT_EQ(next->text_generation_model_selection.instance_id.str(), "codex");
  ASSERT_TRUE(next->text_generation_model_selection.options.has_value());
}

TEST(ServerProviderRecord, UpdateOutputIsMeasuredInUtf16Units) {
  std::string emoji;
  // 5000 of these make 10000 UTF-16 units, but 20000 UTF-8 bytes and 5000 code points.
  for (int i = 0; i < 5000; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600, two units each
  Json state{{"status", "failed"}, {"startedAt", nullptr}, {"finishedAt", nullptr}, {"message", nullptr}};
  state["output"] = emoji;
  // Exactly 10000 units still pass; a limit of 10000 counted in bytes would refuse this text.
  EXPECT_TRUE(decode_settings<ServerProviderUpdateState>(state));
  // One ASCII letter brings it to 10001 units, which must fail. Counted in code points it would be
  // only 5001 and slip through.
  state["output"] = emoji + "x";
  EXPECT_FALSE(decode_settings<ServerProviderUpdateState>(state));
}

TEST(ServerProviderRecord, AvailabilityDefaultsToAvailable) {
  ServerProvider p;
  // Nothing has set the availability yet, and that must count as available; of the three states
  // tried here, only Unavailable gives false.
  EXPECT_TRUE(is_provider_available(p));
  p.availability = ServerProviderAvailability::Available;
  EXPECT_TRUE(is_provider_available(p));
  p.availability = ServerProviderAvailability::Unavailable;
  EXPECT_FALSE(is_provider_available(p));
}

TEST(ServerConfigStream, ItemsAreReadByTheirType) {
  const std::string provider =
      R"({"instanceId":"codex","driver":"codex","enabled":true,"installed":false,"version":null,"status":"error",)"
      R"("auth":{"status":"unknown"},"checkedAt":"t","models":[]})";
  // Differs from the entry above only in its ids and its status. The list is expected to come out
  // without this entry, while the event around it still decodes.
  const std::string paused =
      R"({"instanceId":"x","driver":"x","enabled":true,"installed":false,"version":null,"status":"paused",)"
      R"("auth":{"status":"unknown"},"checkedAt":"t","models":[]})";
  const std::string text =
      R"({"version":1,"type":"providerStatuses","payload":{"providers":[)" + provider + "," + paused + "]}}";
  JsonReader r(text);
  auto event = decode_settings<ServerConfigStreamEvent>(r);
  ASSERT_TRUE(event) << event.error().message();
  EXPECT_EQ(event->type, ServerConfigStreamEvent::Type::ProviderStatuses);
  ASSERT_EQ(event->providers.size(), 1u);
  EXPECT_EQ(event->providers[0].status, ServerProviderState::Error);
  // The entry dropped while decoding does not come back when the event is written out again.
  EXPECT_EQ(encode_settings(*event)["payload"]["providers"].size(), 1u);

  auto settings = decode_settings<ServerConfigStreamEvent>(
      parse(R"({"version":1,"type":"settingsUpdated","payload":{"settings":{}}})"));
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->settings, ServerSettings{});

  // The same event as the one accepted above except for version 2, so the version alone must make
  // it fail.
  EXPECT_FALSE(decode_settings<ServerConfigStreamEvent>(
      parse(R"({"version":2,"type":"settingsUpdated","payload":{"settings":{}}})")));
  EXPECT_FALSE(decode_settings<ServerConfigStreamEvent>(parse(R"({"version":1,"type":"snapshot"})")));
}

}  // namespace
}  // namespace kavri::contracts::settings
