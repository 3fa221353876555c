// Runs the shared fixtures of stored records (fixtures/wire/stored) through both decoding paths: JSON
// text, where errors carry the reader's position, and a buffered value parsed first.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/testing/fixtures.hpp"

namespace kavri::contracts {
namespace {

using support::Json;

// Gives the typed readers of one record a common signature, so that the fixture loop can pick them
// by name at run time.
struct Decoder {
  std::function<Decoded<Json>(JsonReader&)> text;
  std::function<Decoded<Json>(const Content&)> buffered;
  std::function<Decoded<std::string>(JsonReader&)> written;  // the text the store writes
};

// Turns records of different C++ types into JSON trees that can be compared with a fixture; an
// error passes through unchanged.
template <class T>
Decoded<Json> as_tree(Decoded<T> value) {
  if (!value) return std::unexpected(std::move(value).error());
  return value_tree(*value);
}

// `Text` is what the JSON-text path reads (for most records read inside payloads, null too), `T` what the
// buffered path reads.
template <class T, class Text = T>
Decoder decoder() {
  return {[](JsonReader& r) { return as_tree(read_as<Text>(r)); },
          [](const Content& v) { return as_tree(read_as<T>(v)); },
          [](JsonReader& r) -> Decoded<std::string> {
            // The text is appended straight from the typed value, not from its tree, so the
            // fixture checks the written form itself.
            auto value = read_as<Text>(r);
            if (!value) return std::unexpected(value.error());
            std::string out;
            append_value_text(out, *value);
            return out;
          }};
}
// Only the text side reads an optional; on the buffered side a null goes to the plain reader of
// `T`.
template <class T>
Decoder nullable() {
  return decoder<T, std::optional<T>>();
}

// Built on the first call and kept for the whole run. A key must equal the `record` name in a
// fixture, which need not be the C++ type's name: `CheckpointFiles` reads a vector of
// OrchestrationCheckpointFile.
const std::map<std::string, Decoder>& decoders() {
  static const std::map<std::string, Decoder> table = {
      {"Session", decoder<OrchestrationSession>()},
      {"SourceProposedPlanRef", nullable<SourceProposedPlanReference>()},
      {"ThreadOrigin", nullable<ThreadOrigin>()},
      {"QlixThreadAccount", nullable<QlixThreadAccount>()},
      {"TitleRegeneration", nullable<ThreadTitleRegeneration>()},
      {"ChatAttachments", nullable<std::vector<ChatAttachment>>()},
      {"ModelSelectionWire", decoder<ModelSelection>()},
      {"ProjectScript", decoder<ProjectScript>()},
      {"ProjectScripts", nullable<std::vector<ProjectScript>>()},
      {"RepositoryIdentity", nullable<RepositoryIdentity>()},
      {"ProposedPlan", decoder<OrchestrationProposedPlan>()},
      {"ThreadActivity", decoder<OrchestrationThreadActivity>()},
      {"CheckpointFiles", decoder<std::vector<OrchestrationCheckpointFile>>()},
      {"u64", decoder<std::uint64_t>()},
      {"OrchestrationSessionStatus", decoder<OrchestrationSessionStatus>()},
      {"ProviderInteractionMode", decoder<ProviderInteractionMode>()},
      {"JsonValue", decoder<JsonValue>()},
      {"JsonObjectMap", decoder<JsonObjectMap>()},
  };
  return table;
}

// A failed ASSERT returns from this helper only, so the calling loop goes on with its next check.
void expect_result(const Decoded<Json>& got, const testing::WireExpectation& want, const std::string& where) {
  if (want.error) {
    ASSERT_FALSE(got) << where << ": decoded " << got->dump();
    EXPECT_EQ(got.error().message(), *want.error) << where;
  } else {
    ASSERT_TRUE(got) << where << ": " << got.error().message();
    // A case may give neither an error nor a tree; then success alone is checked.
    if (want.decoded) {
      EXPECT_EQ(*got, *want.decoded) << where << ": got " << got->dump();
    }
  }
}

TEST(StoredRecordFixtures, BothPathsGiveTheFixtureResults) {
  const auto dir = std::filesystem::path(testing::fixtures_dir()) / "wire" / "stored";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = "wire/stored/" + entry.path().filename().string();
    auto fixture = testing::load_wire_fixture(name);
    ASSERT_TRUE(fixture) << fixture.error().to_string();
    auto it = decoders().find(fixture->record);
    // Must come before `it->second` is used below; a fixture with an unlisted record ends the
    // whole test.
    ASSERT_NE(it, decoders().end()) << "no decoder for " << fixture->record;
    ++files;
    for (const auto& c : fixture->cases) {
      const std::string where = fixture->record + " / " + c.name;
      JsonReader r(c.input);
      auto got = it->second.text(r);
      if (got) {
        // Decoding ends with the value, so finish() is asked as well, and its error replaces a
        // good result.
        if (auto st = r.finish(); !st) got = std::unexpected(st.error());
      }
      expect_result(got, c.server, where + " (text)");
      if (c.server_encoded) {
        // The first reader has already moved through the input, so the second pass needs a fresh
        // one.
        JsonReader again(c.input);
        auto text = it->second.written(again);
        ASSERT_TRUE(text) << where << ": " << text.error().message();
        EXPECT_EQ(*text, *c.server_encoded) << where;
      }
      // Skipping comes before parse_content, whose failure would end the test at the ASSERT below.
      if (!c.buffered_applies) continue;
      auto content = parse_content(c.input);
      ASSERT_TRUE(content) << where << ": " << content.error().message();
      expect_result(it->second.buffered(*content), c.buffered, where + " (buffered)");
    }
  }
  // Keeps the test from passing on a nearly empty directory, where the loop would check little or
  // nothing.
  EXPECT_GE(files, 10u);
}

}  // namespace
}  // namespace kavri::contracts
