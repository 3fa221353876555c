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

// Both decoding paths of one record. Each ends in JSON, so that records of different types fit one
// table and compare directly with the fixture's expected value.
struct Decoder {
  std::function<Decoded<Json>(JsonReader&)> text;
  std::function<Decoded<Json>(const Content&)> buffered;
};

// Encodes what was decoded, so one comparison covers both directions; a decoding error is passed
// on for its message to be checked.
template <class T>
Decoder decoder() {
  auto wrap = [](Decoded<T> v) -> Decoded<Json> {
    if (!v) return std::unexpected(std::move(v).error());
    return encode_settings(*v);
  };
  return {[=](JsonReader& r) { return wrap(decode_settings<T>(r)); },
          [=](const Content& v) { return wrap(decode_settings<T>(v)); }};
}

const std::map<std::string, Decoder>& decoders() {
  // Built on the first call and shared afterwards, which lets run_family compare an iterator from
  // one call with the end() of another.
  static const std::map<std::string, Decoder> table = {
      {"ServerSettings", decoder<ServerSettings>()},
      {"CodexSettings", decoder<CodexSettings>()},
      {"ClaudeSettings", decoder<ClaudeSettings>()},
      {"ServerSettingsPatch", decoder<ServerSettingsPatch>()},
      {"ServerSettingsError", decoder<ServerSettingsError>()},
      {"ServerProvider", decoder<ServerProvider>()},
      {"ServerProviders", decoder<std::vector<ServerProvider>>()},
      {"ServerConfig", decoder<ServerConfig>()},
      {"ServerConfigStreamEvent", decoder<ServerConfigStreamEvent>()},
  };
  return table;
}

void expect_result(const Decoded<Json>& got, const testing::WireExpectation& want, const std::string& where) {
  // With neither an error nor a value expected, nothing is checked. A failed ASSERT leaves only
  // this function, so the caller goes on with its next case.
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
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT; the next
    // line skips the unreadable file.
    EXPECT_TRUE(fixture) << fixture.error().to_string();
    if (!fixture) continue;
    auto it = decoders().find(fixture->record);
    for (const auto& c : fixture->cases) {
      // Comes before the decoder check, so a record without server results needs no table entry.
      if (!c.server.decoded && !c.server.error) continue;
      const std::string where = name + " / " + c.name;
      if (it == decoders().end()) {
        ADD_FAILURE() << where << ": no decoder for " << fixture->record;
        // One failure is enough, since the remaining cases of the file name the same record.
        break;
      }
      ++cases;
      JsonReader r(c.input);
      auto got = it->second.text(r);
      if (got) {
        // A decoded value counts only if the reader also finishes without error; otherwise that
        // error replaces it.
        if (auto st = r.finish(); !st) got = std::unexpected(st.error());
      }
      expect_result(got, c.server, where + " (text)");
      // The buffered path has its own expectation, `c.buffered`, which may differ from the
      // server's.
      if (!c.buffered_applies) continue;
      auto content = parse_content(c.input);
      EXPECT_TRUE(content) << where;
      if (content) expect_result(it->second.buffered(*content), c.buffered, where + " (buffered)");
    }
  }
  return cases;
}

// The lower bound stops the test from passing on an empty directory, where no comparison would run
// and so none could fail.
TEST(ConfigRecordFixtures, EveryCaseGivesItsServerResult) { EXPECT_GE(run_family("configRecords"), 20u); }

// Counts only cases that state a server result, so adding others does not help reach the bound.
TEST(ConfigRecordFixtures, SettingsDocumentsGiveTheirServerResults) { EXPECT_GE(run_family("settings"), 8u); }

}  // namespace
}  // namespace kavri::contracts::settings
