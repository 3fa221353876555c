// Runs the shared fixtures of stored records (fixtures/wire/stored) through both decoding paths: JSON
// text, where errors carry the reader's position, and a buffered value parsed first.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/plan_activity.hpp"
#include "kavri/contracts/decode/project_records.hpp"
#include "kavri/contracts/decode/session.hpp"
#include "kavri/contracts/decode/thread_refs.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/contracts/testing/fixtures.hpp"

namespace kavri::contracts {
namespace {

using support::Json;

struct Decoder {
  std::function<Decoded<Json>(JsonReader&)> text;
  std::function<Decoded<Json>(const Content&)> buffered;
};

// Records the store writes as text: decoded from the text path, then written.
const std::map<std::string, std::function<Decoded<std::string>(JsonReader&)>>& text_writers() {
  static const std::map<std::string, std::function<Decoded<std::string>(JsonReader&)>> table = {
      {"ModelSelectionWire",
       [](JsonReader& r) -> Decoded<std::string> {
         auto v = decode_model_selection_json(r);
         if (!v) return std::unexpected(v.error());
         std::string out;
         write_model_selection_json(*v, out);
         return out;
       }},
      {"ProjectScripts",
       [](JsonReader& r) -> Decoded<std::string> {
         auto v = decode_optional_project_scripts_json(r);
         if (!v) return std::unexpected(v.error());
         std::string out;
         if (*v) write_project_scripts_json(**v, out);
         else out = "null";
         return out;
       }},
      {"JsonValue",
       [](JsonReader& r) -> Decoded<std::string> {
         auto v = decode_json_value_json(r);
         if (!v) return std::unexpected(v.error());
         std::string out;
         write_json_value(*v, out);
         return out;
       }},
  };
  return table;
}

template <class T, class Enc>
Decoded<Json> encoded(Decoded<T> value, const Enc& enc) {
  if (!value) return std::unexpected(std::move(value).error());
  return enc(*value);
}

template <class Enc>
auto optional_of(Enc enc) {
  return [enc](const auto& value) -> Json { return value ? enc(*value) : Json(nullptr); };
}

template <class T, class Enc>
Decoder decoder(Decoded<T> (*text)(JsonReader&), Decoded<T> (*buffered)(const Content&), Enc enc) {
  return {[=](JsonReader& r) { return encoded(text(r), enc); },
          [=](const Content& v) { return encoded(buffered(v), enc); }};
}

template <class T, class U, class Enc>
Decoder decoder(Decoded<std::optional<T>> (*text)(JsonReader&), Decoded<U> (*buffered)(const Content&), Enc enc) {
  return {[=](JsonReader& r) { return encoded(text(r), optional_of(enc)); },
          [=](const Content& v) { return encoded(buffered(v), enc); }};
}

Json plan_ref_value(const SourceProposedPlanReference& ref) {
  return Json{{"threadId", ref.thread_id.str()}, {"planId", ref.plan_id.str()}};
}
Json origin_value(const ThreadOrigin& origin) {
  Json object = Json::object();
  encode_origin_field(object, origin);
  return object["origin"];
}
Json qlix_value(const QlixThreadAccount& account) {
  Json object = Json::object();
  encode_qlix_account_field(object, "account", account, EmptyAccount::Null);
  return object["account"];
}
Json title_value(const ThreadTitleRegeneration& t) {
  Json object = Json::object();
  encode_title_regeneration_field(object, support::Tristate<ThreadTitleRegeneration>(t));
  return object["titleRegeneration"];
}
Json identity_value(const RepositoryIdentity& identity) {
  Json object = Json::object();
  encode_repository_identity_field(object, support::Tristate<RepositoryIdentity>(identity));
  return object["repositoryIdentity"];
}
Json files_value(const std::vector<OrchestrationCheckpointFile>& files) {
  Json object = Json::object();
  encode_checkpoint_files_field(object, files);
  return object["files"];
}
Json script_value(const ProjectScript& s) { return encode_project_scripts_value({s})[0]; }
Json scripts_value(const std::vector<ProjectScript>& s) { return encode_project_scripts_value(s); }

Json value_json(const JsonValue& v) { return json_of(v); }
Json map_json(const JsonObjectMap& m) { return json_of(m); }

template <class E, std::size_t N>
Decoder enum_decoder(Decoded<E> (*text)(JsonReader&), Decoded<E> (*buffered)(const Content&),
                     const std::array<std::string_view, N>& names) {
  auto enc = [&names](E e) { return Json(std::string(names[static_cast<std::size_t>(e)])); };
  return decoder(text, buffered, enc);
}

const std::map<std::string, Decoder>& decoders() {
  static const std::map<std::string, Decoder> table = {
      {"Session", decoder(&decode_session_json, &decode_session_content, encode_session_value)},
      {"SourceProposedPlanRef", decoder(&decode_source_plan_ref_json, &decode_source_plan_ref_content, plan_ref_value)},
      {"ThreadOrigin", decoder(&decode_thread_origin_json, &decode_thread_origin_content, origin_value)},
      {"QlixThreadAccount",
       decoder(&decode_qlix_thread_account_json, &decode_qlix_thread_account_content, qlix_value)},
      {"TitleRegeneration",
       decoder(&decode_title_regeneration_json, &decode_title_regeneration_content, title_value)},
      {"ChatAttachments",
       decoder(&decode_chat_attachments_json, &decode_chat_attachments_content, encode_attachments_value)},
      {"ModelSelectionWire",
       decoder(&decode_model_selection_json, &decode_model_selection_content, encode_model_selection_value)},
      {"ProjectScript", decoder(&decode_project_script_json, &decode_project_script_content, script_value)},
      {"ProjectScripts",
       decoder(&decode_optional_project_scripts_json, &decode_project_scripts_content, scripts_value)},
      {"RepositoryIdentity", decoder(&decode_optional_repository_identity_json,
                                     &decode_repository_identity_content, identity_value)},
      {"ProposedPlan", decoder(&decode_proposed_plan_json, &decode_proposed_plan_content, encode_proposed_plan_value)},
      {"ThreadActivity",
       decoder(&decode_thread_activity_json, &decode_thread_activity_content, encode_thread_activity_value)},
      {"CheckpointFiles", decoder(&decode_checkpoint_files_json, &decode_checkpoint_files_content, files_value)},
      {"u64", decoder(&decode_u64_json, &decode_u64_content, [](std::uint64_t n) { return Json(n); })},
      {"OrchestrationSessionStatus",
       enum_decoder(&decode_session_status_json, &decode_session_status_content, kOrchestrationSessionStatusNames)},
      {"ProviderInteractionMode", enum_decoder(&decode_interaction_mode_json, &decode_interaction_mode_content,
                                               kProviderInteractionModeNames)},
      {"JsonValue", {[](JsonReader& r) { return encoded(decode_json_value_json(r), value_json); },
                     [](const Content& v) -> Decoded<Json> { return value_json(decode_json_value_content(v)); }}},
      {"JsonObjectMap", {[](JsonReader& r) { return encoded(decode_json_map_json(r), map_json); },
                         [](const Content& v) { return encoded(decode_json_map_content(v), map_json); }}},
  };
  return table;
}

void expect_result(const Decoded<Json>& got, const testing::WireExpectation& want, const std::string& where) {
  if (want.error) {
    ASSERT_FALSE(got) << where << ": decoded " << got->dump();
    EXPECT_EQ(got.error().message(), *want.error) << where;
  } else {
    ASSERT_TRUE(got) << where << ": " << got.error().message();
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
    ASSERT_NE(it, decoders().end()) << "no decoder for " << fixture->record;
    ++files;
    for (const auto& c : fixture->cases) {
      const std::string where = fixture->record + " / " + c.name;
      JsonReader r(c.input);
      auto got = it->second.text(r);
      if (got) {
        if (auto st = r.finish(); !st) got = std::unexpected(st.error());
      }
      expect_result(got, c.server, where + " (text)");
      if (c.server_encoded) {
        auto writer = text_writers().find(fixture->record);
        ASSERT_NE(writer, text_writers().end()) << where << ": no text writer";
        JsonReader again(c.input);
        auto text = writer->second(again);
        ASSERT_TRUE(text) << where << ": " << text.error().message();
        EXPECT_EQ(*text, *c.server_encoded) << where;
      }
      if (!c.buffered_applies) continue;
      auto content = parse_content(c.input);
      ASSERT_TRUE(content) << where << ": " << content.error().message();
      expect_result(it->second.buffered(*content), c.buffered, where + " (buffered)");
    }
  }
  EXPECT_GE(files, 10u);
}

}  // namespace
}  // namespace kavri::contracts
