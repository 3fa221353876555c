// A stored row of the earlier install's event log into an event: kinds, payload, metadata, numbers and
// identifiers, each failure named by the row's sequence, and the repair of unpaired surrogate escapes.
#include "kavri/legacy/convert.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::legacy {
namespace {

using contracts::ThreadDeleted;

// The baseline that the conversion tests copy and then change in a few members. Its sequence 4 and
// type thread.deleted come back in the expected messages as "event 4" and "event 4
// (thread.deleted)", so changing either here means changing those texts too. The three optional
// identifiers are left unset.
LegacyEventRow valid_row() {
  LegacyEventRow row;
  row.sequence = 4;
  row.event_id = "e1";
  row.aggregate_kind = "thread";
  row.stream_id = "t1";
  row.stream_version = 2;
  row.event_type = "thread.deleted";
  row.occurred_at = "2024-01-01T00:00:00.000Z";
  row.actor_kind = "client";
  row.payload_json = R"({"threadId":"t1","deletedAt":"2024-01-01T00:00:00.000Z"})";
  row.metadata_json = "{}";
  return row;
}

// Shows how little is checked across members: a project row may carry a thread.deleted payload,
// stream_id may be empty and occurred_at need not be a time. Each of these reaches the event as
// stored.
TEST(ConvertLegacyEvent, AValidRowBecomesTheEvent) {
  auto row = valid_row();
  row.aggregate_kind = "project";
  row.actor_kind = "provider";
  row.command_id = " c1 ";
  row.causation_event_id = "e0";
  row.correlation_id = "c0";
  row.stream_id = "";
  row.occurred_at = "not a time";
  // One member the metadata names and one it doesn't: adapterKey fills its own field and zeta is
  // kept, which is why extra holds exactly one entry below.
  row.metadata_json = R"({"adapterKey":"a","zeta":1})";
  auto event = convert_legacy_event(row);
  ASSERT_TRUE(event) << event.error().to_string();
  EXPECT_EQ(event->sequence, 4u);
  EXPECT_EQ(event->event_id.str(), "e1");
  EXPECT_EQ(event->aggregate_kind, contracts::OrchestrationAggregateKind::Project);
  EXPECT_EQ(event->aggregate_id, "");
  EXPECT_EQ(event->stream_version, 2u);
  EXPECT_EQ(event->occurred_at, "not a time");
  ASSERT_TRUE(event->command_id);
  EXPECT_EQ(event->command_id->str(), " c1 ");
  EXPECT_EQ(event->causation_event_id->str(), "e0");
  EXPECT_EQ(event->correlation_id->str(), "c0");
  EXPECT_EQ(event->actor_kind, contracts::OrchestrationActorKind::Provider);
  EXPECT_EQ(event->metadata.adapter_key, "a");
  EXPECT_EQ(event->metadata.extra.size(), 1u);
  // Stops the test on a wrong type, since std::get on another alternative would throw instead of
  // reporting a mismatch.
  ASSERT_EQ(event->type(), contracts::OrchestrationEventType::ThreadDeleted);
  EXPECT_EQ(std::get<ThreadDeleted>(event->body),
            (ThreadDeleted{contracts::ThreadId::trusted("t1"), "2024-01-01T00:00:00.000Z"}));
}

// The blank check doesn't trim what it lets through: " e1 " keeps both spaces, while the table
// below has "   " refused as empty. Optional identifiers missing from the row stay missing in the
// event.
TEST(ConvertLegacyEvent, IdentifiersAreTakenAsStored) {
  auto row = valid_row();
  row.event_id = " e1 ";
  row.command_id.reset();
  auto event = convert_legacy_event(row);
  ASSERT_TRUE(event) << event.error().to_string();
  EXPECT_EQ(event->event_id.str(), " e1 ");
  EXPECT_FALSE(event->command_id);
  EXPECT_FALSE(event->causation_event_id);
  EXPECT_FALSE(event->correlation_id);
}

// Several rows break two things at once to pin the order of checks: the kinds come first, then the
// payload, then the metadata, then the sign of the sequence. Moving a check changes which error a
// doubly broken row reports.
TEST(ConvertLegacyEvent, FailuresAreNamedByTheSequence) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(LegacyEventRow&);
    ConvertError::Kind kind;
    std::string shown;
  };
  // Columns in payload errors count within the composed text, not the stored payload.
  // {"type":"thread.deleted","payload": takes 35 characters, so the payload's first character is
  // column 36, and the x of "{x" or the closing brace of "{}" is column 37. Metadata is decoded as
  // it stands: in "nope" the o at column 2 breaks the word null.
  const Case cases[] = {
      {"aggregate kind with a capital", [](LegacyEventRow& r) { r.aggregate_kind = "Thread"; },
       ConvertError::Kind::Invalid, R"(event 4: unknown aggregate_kind "Thread")"},
      {"aggregate kind quoted with escapes",
       [](LegacyEventRow& r) { r.aggregate_kind = std::string("a\"\\\t\r\n\0\x01\x7f", 9) + "\xc2\x85" + "\xc3\xa9"; },
       ConvertError::Kind::Invalid,
       "event 4: unknown aggregate_kind \"a\\\"\\\\\\t\\r\\n\\0\\u{1}\\u{7f}\\u{85}\xc3\xa9\""},
      {"actor kind with blanks", [](LegacyEventRow& r) { r.actor_kind = " server"; }, ConvertError::Kind::Invalid,
       R"(event 4: unknown actor_kind " server")"},
      {"kinds come before the payload",
       [](LegacyEventRow& r) {
         // Both members are bad, and the actor kind must be the one reported.
         r.actor_kind = "robot";
         r.payload_json = "{";
       },
       ConvertError::Kind::Invalid, R"(event 4: unknown actor_kind "robot")"},
      {"payload that is not JSON", [](LegacyEventRow& r) { r.payload_json = "{x"; }, ConvertError::Kind::Payload,
       "event 4 (thread.deleted): key must be a string at line 1 column 37"},
      {"payload before metadata",
       [](LegacyEventRow& r) {
         // The payload lacks threadId and the metadata isn't JSON; the payload's error wins.
         r.payload_json = "{}";
         r.metadata_json = "x";
       },
       ConvertError::Kind::Payload, "event 4 (thread.deleted): missing field `threadId` at line 1 column 37"},
      {"type holding a quote and a control character is escaped, not broken JSON",
       [](LegacyEventRow& r) { r.event_type = "thread\".\x01"; }, ConvertError::Kind::Payload,
       "event 4 (thread\".\x01): unknown variant `thread\".\x01`, expected one of `project.created`"},
      {"metadata that is not JSON", [](LegacyEventRow& r) { r.metadata_json = "nope"; }, ConvertError::Kind::Metadata,
       "event 4: metadata: expected ident at line 1 column 2"},
      {"metadata before the numbers",
       [](LegacyEventRow& r) {
         // The negative number still names the row in the message, though the metadata error is
         // reported ahead of the sign.
         r.sequence = -1;
         r.metadata_json = "[]";
       },
       ConvertError::Kind::Metadata,
       "event -1: metadata: invalid type: sequence, expected struct EventMetadata at line 1 column 0"},
      {"negative sequence", [](LegacyEventRow& r) { r.sequence = -1; }, ConvertError::Kind::Invalid,
       "event -1: negative sequence"},
      {"negative sequence after a bad aggregate kind",
       [](LegacyEventRow& r) {
         // The unknown kind is reported, not the negative sequence.
         r.sequence = -1;
         r.aggregate_kind = "";
       },
       ConvertError::Kind::Invalid, R"(event -1: unknown aggregate_kind "")"},
      {"blank event id", [](LegacyEventRow& r) { r.event_id = "   "; }, ConvertError::Kind::Invalid,
       "event 4: event_id is empty"},
      {"event id of Unicode white space", [](LegacyEventRow& r) { r.event_id = "\xe2\x80\x83"; },
       ConvertError::Kind::Invalid, "event 4: event_id is empty"},
      {"negative stream version", [](LegacyEventRow& r) { r.stream_version = -5; }, ConvertError::Kind::Invalid,
       "event 4: negative stream_version"},
      {"blank command id", [](LegacyEventRow& r) { r.command_id = ""; }, ConvertError::Kind::Invalid,
       "event 4: command id is empty"},
      {"blank causation id", [](LegacyEventRow& r) { r.causation_event_id = " "; }, ConvertError::Kind::Invalid,
       "event 4: causation_event_id is empty"},
      {"blank correlation id shares the command message", [](LegacyEventRow& r) { r.correlation_id = "\t"; },
       ConvertError::Kind::Invalid, "event 4: command id is empty"},
  };
  // Each case starts from a fresh row, so no change leaks into the next one, and the case name is
  // added to every failure.
  for (const auto& c : cases) {
    auto row = valid_row();
    c.change(row);
    auto event = convert_legacy_event(row);
    ASSERT_FALSE(event) << c.name;
    EXPECT_EQ(event.error().kind, c.kind) << c.name;
    // Compares a prefix only, which lets the unknown-variant case stop after the first expected
    // name instead of repeating the whole list.
    EXPECT_EQ(event.error().to_string().substr(0, c.shown.size()), c.shown) << c.name;
    // The error also carries the sequence as a number, signed as in the row, so -1 must come back
    // as -1.
    EXPECT_EQ(event.error().sequence, row.sequence) << c.name;
  }
}

TEST(ConvertLegacyEvent, UnpairedSurrogatesAreRepairedAndTheFirstErrorKept) {
  auto row = valid_row();
  row.payload_json = R"({"threadId":"t\ud800","deletedAt":"d"})";
  row.metadata_json = R"({"adapterKey":"a\udc00b","x":"\ud800"})";
  auto event = convert_legacy_event(row);
  ASSERT_TRUE(event) << event.error().to_string();
  EXPECT_EQ(std::get<ThreadDeleted>(event->body).thread_id.str(), "t\xef\xbf\xbd");
  EXPECT_EQ(event->metadata.adapter_key, "a\uFFFDb");

  // Still failing after the repair: the error shown is the first decode's, which points into the stored text.
  row = valid_row();
  row.payload_json = R"({"threadId":"t\ud800","deletedAt":1})";
  event = convert_legacy_event(row);
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().to_string(), "event 4 (thread.deleted): unexpected end of hex escape at line 1 column 56");
  row = valid_row();
  // Here the object is cut off after the comma, which no repair mends. Column 22 is the quote
  // closing the adapterKey value.
  row.metadata_json = R"({"adapterKey":"\ud800",)";
  event = convert_legacy_event(row);
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().to_string(), "event 4: metadata: unexpected end of hex escape at line 1 column 22");

  // A payload with nothing to repair fails once.
  row = valid_row();
  row.payload_json = R"({"threadId":"t\u00e9","deletedAt":1})";
  event = convert_legacy_event(row);
  ASSERT_FALSE(event);
  EXPECT_EQ(event.error().to_string(),
            "event 4 (thread.deleted): invalid type: integer `1`, expected a string at line 1 column 70");
}

TEST(ConvertLegacyEvent, TheComposedTextEscapesTheType) {
  EXPECT_EQ(legacy_compose_event_json("a\"\\\b\t\n\f\r\x01\x1f/\xc3\xa9", "[1]"),
            "{\"type\":\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\xc3\xa9\",\"payload\":[1]}");
}

}  // namespace
}  // namespace kavri::legacy
