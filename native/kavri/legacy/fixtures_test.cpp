// Runs the legacy record fixtures (fixtures/wire/legacy) through both decoding paths: JSON text read with
// the legacy reader (errors carry the reader's position) and the held value of the same text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "kavri/contracts/encode/read_model_fields.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/testing/fixtures.hpp"
#include "kavri/legacy/attachments.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/legacy/enums.hpp"
#include "kavri/legacy/events.hpp"
#include "kavri/legacy/options.hpp"
#include "kavri/legacy/records.hpp"

namespace kavri::legacy {
namespace {

using support::Json;

// Hides the record's own type, so that one table can hold every decoder. An entry fills either
// text and held, or whole alone; the test looks at whole first and must not call the empty ones.
struct Decoder {
  // Reads one value and leaves the rest of the text to the caller, who checks that nothing
  // follows.
  std::function<Decoded<Json>(JsonReader&)> text;
  // The same record from a held value, where expected messages may differ from those of the text
  // road.
  std::function<Decoded<Json>(const Held&)> held;
  std::function<Decoded<Json>(std::string_view)> whole;  // instead of the two: the text as a whole
};

// Turns a decoded record back into JSON so it can be compared with the fixture. An error passes
// through unchanged, as its message is what the fixture checks.
template <class T>
Decoded<Json> as_tree(Decoded<T> value) {
  if (!value) return std::unexpected(std::move(value).error());
  return contracts::value_tree(*value);
}

// T is deduced from both pointers, so a text reader and a held reader of different types won't
// compile together. The third member stays empty, which marks the entry as having two roads.
template <class T>
Decoder pair(Decoded<T> (*from_text)(JsonReader&), Decoded<T> (*from_held)(const Held&)) {
  return {[from_text](JsonReader& r) { return as_tree(from_text(r)); },
          [from_held](const Held& v) { return as_tree(from_held(v)); }};
}

// Single values through the record codec on both paths.
template <class T>
Decoder value() {
  // read_as is chosen by its argument, so both lambdas use the codec for the same T.
  return {[](JsonReader& r) { return as_tree(contracts::read_as<T>(r)); },
          [](const Held& v) { return as_tree(contracts::read_as<T>(v)); }};
}

// Readers whose held form has had null taken as nothing by the caller: the held side does the same here.
template <class T>
Decoder nullable(Decoded<std::optional<T>> (*from_text)(JsonReader&), Decoded<T> (*from_held)(const Held&)) {
  // The text reader deals with null itself and returns an optional, while the held reader returns
  // a bare T and expects null to be gone already.
  return {[from_text](JsonReader& r) { return as_tree(from_text(r)); },
          [from_held](const Held& v) -> Decoded<Json> {
            // A held null is answered here as JSON null, without calling from_held.
            if (v.is_unit()) return Json(nullptr);
            return as_tree(from_held(v));
          }};
}

// A payload record through the event payload readers, under the first type that carries it.
Decoder payload(contracts::OrchestrationEventType type) {
  // Shared by both roads: the body is written back as its payload only, without the type.
  auto tree = [](Decoded<contracts::EventBody> body) -> Decoded<Json> {
    if (!body) return std::unexpected(std::move(body).error());
    return contracts::encode_event_payload_value(*body);
  };
  // The captures are copies, because the decoder lives on in a static table long after this call
  // has returned.
  return {[type, tree](JsonReader& r) { return tree(legacy_decode_event_body_json(type, r)); },
          [type, tree](const Held& v) { return tree(legacy_decode_event_body_content(type, v)); }};
}

// Whole texts (the tagged event, the metadata), decoded from the text itself; no held path.
template <class T, class F>
Decoder whole_text(Decoded<T> (*decode)(std::string_view), F tree) {
  // Only whole is set. Calling text or held on such an entry would throw std::bad_function_call.
  Decoder d;
  d.whole = [decode, tree](std::string_view text) -> Decoded<Json> {
    auto got = decode(text);
    if (!got) return std::unexpected(std::move(got).error());
    return tree(*got);
  };
  return d;
}

// The known members as they are written, and the kept ones apart under "extra".
Json metadata_tree(const contracts::EventMetadata& m) {
  // Works on a copy with the kept members removed, so they can't mix with the named ones. For
  // {"adapterKey":"a","zeta":1} adapterKey lands at the top and zeta under "extra".
  auto known = m;
  known.extra.clear();
  Json out = contracts::value_tree(known);
  out["extra"] = contracts::value_tree(m.extra);
  return out;
}

// The type name is looked up by the variant's index, which holds only while the alternatives and
// the name list share one order.
Json tagged_tree(const contracts::EventBody& body) {
  Json out = Json::object();
  out["type"] = std::string(contracts::kOrchestrationEventTypeNames[body.index()]);
  out["payload"] = contracts::encode_event_payload_value(body);
  return out;
}

// Gives nullable a function of exactly the held signature from which it deduces T.
Decoded<std::vector<ChatAttachment>> attachments_held(const Held& v) { return legacy_decode_chat_attachment_content(v); }

// Maps the record name given in a fixture to its decoder. The table is built on the first call and
// the same one is returned afterwards.
const std::map<std::string, Decoder>& decoders() {
  // Not const, because the payload records are added below.
  static std::map<std::string, Decoder> table = {
      {"ThreadRequested", pair(legacy_decode_thread_requested_json, legacy_decode_thread_requested_content)},
      {"ThreadTouched", pair(legacy_decode_thread_touched_json, legacy_decode_thread_touched_content)},
      {"ThreadUnsettled", pair(legacy_decode_thread_unsettled_json, legacy_decode_thread_unsettled_content)},
      {"Text", value<std::string>()},
      {"OptionalBool", value<std::optional<bool>>()},
      {"u64", value<std::uint64_t>()},
      {"JsonValue", value<contracts::JsonValue>()},
      {"JsonObjectMap", value<contracts::JsonObjectMap>()},
      {"TurnId", pair(legacy_decode_turn_id_json, legacy_decode_turn_id_content)},
      {"EventId", value<contracts::EventId>()},
      {"RuntimeMode", pair(legacy_decode_runtime_mode_json, legacy_decode_runtime_mode_content)},
      {"ProviderInteractionMode", pair(legacy_decode_interaction_mode_json, legacy_decode_interaction_mode_content)},
      {"ProviderApprovalDecision", pair(legacy_decode_approval_decision_json, legacy_decode_approval_decision_content)},
      {"ThreadUnsettleReason", pair(legacy_decode_unsettle_reason_json, legacy_decode_unsettle_reason_content)},
      {"ModelSelection", pair(legacy_decode_model_selection_json, legacy_decode_model_selection_content)},
      {"ChatAttachments", nullable(legacy_decode_chat_attachment_json, attachments_held)},
      {"ThreadActivity", pair(legacy_decode_thread_activity_json, legacy_decode_thread_activity_content)},
      {"Session", pair(legacy_decode_session_json, legacy_decode_session_content)},
      {"ThreadOrigin", nullable(legacy_decode_thread_origin_json, legacy_decode_thread_origin_content)},
      {"QlixThreadAccount", nullable(legacy_decode_qlix_thread_account_json, legacy_decode_qlix_thread_account_content)},
      {"SourceProposedPlanRef", nullable(legacy_decode_source_plan_ref_json, legacy_decode_source_plan_ref_content)},
      {"ProposedPlan", pair(legacy_decode_proposed_plan_json, legacy_decode_proposed_plan_content)},
      {"CheckpointFiles", pair(legacy_decode_checkpoint_file_json, legacy_decode_checkpoint_file_content)},
      {"TitleRegeneration", nullable(legacy_decode_title_regeneration_json, legacy_decode_title_regeneration_content)},
      {"RepositoryIdentity",
       nullable(legacy_decode_optional_repository_identity_json, legacy_decode_repository_identity_content)},
      {"ProjectScripts", pair(legacy_decode_project_script_json, legacy_decode_project_script_content)},
      {"EventBody", whole_text(legacy_decode_tagged_event_json, tagged_tree)},
      {"EventMetadata", whole_text(legacy_decode_event_metadata_json, metadata_tree)},
  };
  // A static initialiser runs once, so later calls don't repeat the additions. It has to stand
  // after the table, which it fills; the lambda needs no capture because the table is static.
  static const bool payloads_added = [] {
    using Type = contracts::OrchestrationEventType;
    // Payload records that are reached through an event type. ThreadRequested, ThreadTouched and
    // ThreadUnsettled are missing here because the table above already has them with readers of
    // their own.
    const std::pair<const char*, Type> records[] = {
        {"ProjectCreated", Type::ProjectCreated},
        {"ProjectMetaUpdated", Type::ProjectMetaUpdated},
        {"ProjectDeleted", Type::ProjectDeleted},
        {"ThreadCreated", Type::ThreadCreated},
        {"ThreadDeleted", Type::ThreadDeleted},
        {"ThreadArchived", Type::ThreadArchived},
        {"ThreadSettled", Type::ThreadSettled},
        {"ThreadSnoozed", Type::ThreadSnoozed},
        {"ThreadPinned", Type::ThreadPinned},
        {"ThreadPinReordered", Type::ThreadPinReordered},
        {"ThreadMetaUpdated", Type::ThreadMetaUpdated},
        {"ThreadRuntimeModeSet", Type::ThreadRuntimeModeSet},
        {"ThreadInteractionModeSet", Type::ThreadInteractionModeSet},
        {"ThreadQlixAccountSet", Type::ThreadQlixAccountSet},
        {"ThreadMessageSent", Type::ThreadMessageSent},
        {"ThreadTurnStartRequested", Type::ThreadTurnStartRequested},
        {"ThreadTurnInterruptRequested", Type::ThreadTurnInterruptRequested},
        {"ThreadAgentControlRequested", Type::ThreadAgentControlRequested},
        {"ThreadMcpControlRequested", Type::ThreadMcpControlRequested},
        {"ThreadApprovalResponseRequested", Type::ThreadApprovalResponseRequested},
        {"ThreadUserInputResponseRequested", Type::ThreadUserInputResponseRequested},
        {"ThreadCheckpointRevertRequested", Type::ThreadCheckpointRevertRequested},
        {"ThreadReverted", Type::ThreadReverted},
        {"ThreadSessionSet", Type::ThreadSessionSet},
        {"ThreadProposedPlanUpserted", Type::ThreadProposedPlanUpserted},
        {"ThreadTurnDiffCompleted", Type::ThreadTurnDiffCompleted},
        {"ThreadActivityAppended", Type::ThreadActivityAppended},
    };
    // emplace leaves an existing entry alone, so a name listed in both places would keep its
    // decoder from the table above.
    for (const auto& [name, type] : records) table.emplace(name, payload(type));
    return true;
  }();
  // Counts as a use of the flag, which otherwise has none and could draw a compiler warning.
  static_cast<void>(payloads_added);
  return table;
}

// The fatal assertions here leave only this helper, so one failing case doesn't keep the following
// cases from running.
void expect_result(const Decoded<Json>& got, const contracts::testing::WireExpectation& want,
                   const std::string& where) {
  if (want.error) {
    ASSERT_FALSE(got) << where << ": decoded " << got->dump();
    // The whole message must match, including any position in it.
    EXPECT_EQ(got.error().message(), *want.error) << where;
  } else {
    ASSERT_TRUE(got) << where << ": " << got.error().message();
    // A fixture may ask for success alone; the value is compared only when one is given.
    if (want.decoded) EXPECT_EQ(*got, *want.decoded) << where << ": got " << got->dump();
  }
}

TEST(LegacyRecordFixtures, BothPathsGiveTheFixtureResults) {
  // Takes every entry of the directory, so a new fixture is picked up without being listed here.
  const auto dir = std::filesystem::path(contracts::testing::fixtures_dir()) / "wire" / "legacy";
  std::size_t files = 0;
  std::size_t cases = 0;
  // The order of entries is unspecified, so no case may depend on an earlier one.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto name = "wire/legacy/" + entry.path().filename().string();
    auto fixture = contracts::testing::load_wire_fixture(name);
    ASSERT_TRUE(fixture) << fixture.error().to_string();
    auto it = decoders().find(fixture->record);
    // A fixture without a decoder fails the test instead of being passed over; a new record needs
    // a table entry first.
    ASSERT_NE(it, decoders().end()) << "no decoder for " << fixture->record;
    ++files;
    for (const auto& c : fixture->cases) {
      ++cases;
      const std::string where = fixture->record + " / " + c.name;
      // Such decoders check the end of the text themselves and have no held road, so both steps
      // below are skipped.
      if (it->second.whole) {
        expect_result(it->second.whole(c.input), c.server, where + " (text)");
        continue;
      }
      auto r = legacy_reader(c.input);
      auto got = it->second.text(r);
      if (got) {
        // Trailing text turns a success into an error. It is looked at only after a success, so
        // that an earlier error keeps its message.
        if (auto st = r.finish(); !st) got = std::unexpected(st.error());
      }
      expect_result(got, c.server, where + " (text)");
      // Some inputs have no expectation for the held road, and the fixture says so case by case.
      if (!c.buffered_applies) continue;
      auto held = hold_text(c.input);
      // Holding must succeed even where an error is expected: that error has to come from decoding
      // the held value.
      ASSERT_TRUE(held) << where << ": " << held.error().message();
      // Compared with its own expectation, not with the result of the text road.
      expect_result(it->second.held(*held), c.buffered, where + " (held)");
    }
  }
  // Lower bounds, so that an empty or half-filled directory can't pass by running next to nothing.
  // Raise them as fixtures are added; removing some may mean lowering them.
  EXPECT_GE(files, 50u);
  EXPECT_GE(cases, 400u);
}

}  // namespace
}  // namespace kavri::legacy
