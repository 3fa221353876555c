// The shared wire fixtures of the settings and configuration records, read from the server's side: every
// case of fixtures/wire/configRecords, and the server cases of the settings documents in fixtures/wire/settings,
// through both decoding paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/encode.hpp"
#include "kavri/contracts/testing/fixtures.hpp"

namespace kavri::contracts::settings {
namespace {

using support::Json;

struct Decoder {
  std::function<Decoded<Json>(JsonReader&)> text;
  std::function<Decoded<Json>(const Content&)> buffered;
};

template <class T, class Enc>
Decoder decoder(Decoded<T> (*text)(JsonReader&), Decoded<T> (*buffered)(const Content&), Enc enc) {
  auto wrap = [enc](Decoded<T> v) -> Decoded<Json> {
    if (!v) return std::unexpected(std::move(v).error());
    return enc(*v);
  };
  return {[=](JsonReader& r) { return wrap(text(r)); }, [=](const Content& v) { return wrap(buffered(v)); }};
}

const std::map<std::string, Decoder>& decoders() {
  static const std::map<std::string, Decoder> table = {
      {"ServerSettings",
       decoder(&decode_server_settings_json, &decode_server_settings_content, encode_server_settings_value)},
      {"CodexSettings", decoder(&decode_codex_settings_json, &decode_codex_settings_content, encode_codex_settings_value)},
      {"ClaudeSettings",
       decoder(&decode_claude_settings_json, &decode_claude_settings_content, encode_claude_settings_value)},
      {"ServerSettingsPatch", decoder(&decode_server_settings_patch_json, &decode_server_settings_patch_content,
                                      encode_server_settings_patch_value)},
      {"ServerSettingsError", decoder(&decode_server_settings_error_json, &decode_server_settings_error_content,
                                      encode_server_settings_error_value)},
      {"ServerProvider",
       decoder(&decode_server_provider_json, &decode_server_provider_content, encode_server_provider_value)},
      {"ServerProviders",
       decoder(&decode_server_providers_json, &decode_server_providers_content, encode_server_providers_value)},
      {"ServerConfig", decoder(&decode_server_config_json, &decode_server_config_content, encode_server_config_value)},
      {"ServerConfigStreamEvent",
       decoder(&decode_server_config_stream_event_json, &decode_server_config_stream_event_content,
               encode_server_config_stream_event_value)},
  };
  return table;
}

void expect_result(const Decoded<Json>& got, const testing::WireExpectation& want, const std::string& where) {
  if (want.error) {
    ASSERT_FALSE(got) << where << ": decoded " << got->dump();
    EXPECT_EQ(got.error().message(), *want.error) << where;
  } else if (want.decoded) {
    ASSERT_TRUE(got) << where << ": " << got.error().message();
    EXPECT_EQ(*got, *want.decoded) << where << ": got " << got->dump();
  }
}

// Runs the cases of every file in `family` that state a server result; gives the number of cases run.
std::size_t run_family(const std::string& family) {
  const auto dir = std::filesystem::path(testing::fixtures_dir()) / "wire" / family;
  std::size_t cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = "wire/" + family + "/" + entry.path().filename().string();
    auto fixture = testing::load_wire_fixture(name);
    EXPECT_TRUE(fixture) << fixture.error().to_string();
    if (!fixture) continue;
    auto it = decoders().find(fixture->record);
    for (const auto& c : fixture->cases) {
      if (!c.server.decoded && !c.server.error) continue;
      const std::string where = name + " / " + c.name;
      if (it == decoders().end()) {
        ADD_FAILURE() << where << ": no decoder for " << fixture->record;
        break;
      }
      ++cases;
      JsonReader r(c.input);
      auto got = it->second.text(r);
      if (got) {
        if (auto st = r.finish(); !st) got = std::unexpected(st.error());
      }
      expect_result(got, c.server, where + " (text)");
      if (!c.buffered_applies) continue;
      auto content = parse_content(c.input);
      EXPECT_TRUE(content) << where;
      if (content) expect_result(it->second.buffered(*content), c.buffered, where + " (buffered)");
    }
  }
  return cases;
}

TEST(ConfigRecordFixtures, EveryCaseGivesItsServerResult) { EXPECT_GE(run_family("configRecords"), 20u); }

TEST(ConfigRecordFixtures, SettingsDocumentsGiveTheirServerResults) { EXPECT_GE(run_family("settings"), 8u); }

}  // namespace
}  // namespace kavri::contracts::settings
