/*
 * Exercises row decoding through a real store: an event is appended, its columns are altered with
 * SQL, and the event is read back. The envelope tests pin which failure wins and what kind it has,
 * and the metadata tests call the decoder directly and compare its re-encoded result. The last
 * store test covers a page of several rows, where one bad row fails the whole read.
 */
#include "kavri/store/store/decode.hpp"

#include "kavri/store/store/append.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/rows.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using namespace testing;

// Each test gets its own directory and store, so sequences start again at 1 and altered rows do
// not reach another test.
class DecodeTest : public ::testing::Test {
 protected:
  // Stores one valid event at sequence 1 with event id "e1".
  void SetUp() override {
    auto p = pending("t1", thread_deleted("t1"), "cmd");
    p.event_id = c::EventId::trusted("e1");
    ASSERT_TRUE(append_events(store, {std::move(p)}, std::nullopt));
  }
  // Goes through the normal paged read, so a failure comes back as the page's error. The count
  // check guards the assumption of a single stored row.
  StoreResult<c::OrchestrationEvent> read_one() {
    auto page = read_events_after(store, 0, 10);
    if (!page) return std::unexpected(page.error());
    EXPECT_EQ(page->size(), 1u);
    return page->at(0);
  }
  // Declared before `store` so that it is destroyed after it: the database is closed before its
  // directory goes away.
  TempDir dir;
  EventStore store = open_or_die(dir.file("kavri.sqlite"));
};

TEST_F(DecodeTest, EnvelopeChecksInTheirOrder) {
  struct Case {
    const char* name;
    const char* set;      // SQL assignments for the one row
    const char* message;  // display of the error
  };
  // Each case breaks one column, except the blank event id, which also has an unknown actor to
  // prove that the id is checked first. Its expected message has three spaces because the blank id
  // itself is printed between two separators.
  const Case cases[] = {
      {"blank command id", "command_id = '  '", "event e1 decode: empty command id"},
      {"empty command id", "command_id = ''", "event e1 decode: empty command id"},
      {"blank causation id", "causation_event_id = ' '", "event e1 decode: empty causation id"},
      {"blank correlation id", "correlation_id = '\t'", "event e1 decode: empty correlation id"},
      {"blank event id first", "event_id = ' ', actor_kind = 'system'", "event   decode: empty event id"},
      {"kind in capitals", "aggregate_kind = 'Thread'", "event e1 decode: unknown aggregate kind"},
      {"unknown actor", "actor_kind = 'system'", "event e1 decode: unknown actor kind"},
      {"actor in capitals", "actor_kind = 'Client'", "event e1 decode: unknown actor kind"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The savepoint confines the change to one case, so every case starts from the valid row.
    exec(store, "SAVEPOINT s; UPDATE events SET " + std::string(k.set));
    auto event = read_one();
    // Undone before the assertions, because a failing `ASSERT_FALSE` returns from the test and
    // would leave the savepoint open. `ROLLBACK TO` keeps the savepoint on the stack, hence the
    // `RELEASE`.
    exec(store, "ROLLBACK TO s; RELEASE s");
    ASSERT_FALSE(event);
    EXPECT_EQ(store_error_display(event.error()), k.message);
  }
}

TEST_F(DecodeTest, ColumnAndJsonFailuresKeepTheirKind) {
  struct Case {
    const char* name;
    const char* set;
    const char* prefix;
  };
  // The prefix gives the error kind: `sqlite: ` when a column does not hold the type asked for,
  // `json: ` when payload or metadata is refused. The case with a malformed payload and an unknown
  // kind shows that the payload is decoded first. Full messages are compared for the blank ids
  // alone.
  const Case cases[] = {
      {"version stored as text", "stream_version = 'three'", "sqlite: "},
      {"aggregate id stored as a blob", "aggregate_id = x'7431'", "sqlite: "},
      {"type in other case", "event_type = 'Thread.deleted'", "json: "},
      {"malformed payload and unknown kind", "payload_json = '{', aggregate_kind = 'x'", "json: "},
      {"trailing payload text", "payload_json = payload_json || ' x'", "json: "},
      {"metadata null", "metadata_json = 'null'", "json: "},
      {"metadata array", "metadata_json = '[]'", "json: "},
      {"repeated request id", "metadata_json = '{\"requestId\":\"a\",\"requestId\":\"b\"}'", "json: "},
      {"known key as number", "metadata_json = '{\"adapterKey\":1}'", "json: "},
      {"blank provider item id", "metadata_json = '{\"providerItemId\":\" \"}'",
       "json: ProviderItemId must be a non-empty string"},
      {"blank request id", "metadata_json = '{\"requestId\":\"\"}'", "json: ApprovalRequestId must be a non-empty string"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    exec(store, "SAVEPOINT s; UPDATE events SET " + std::string(k.set));
    auto event = read_one();
    exec(store, "ROLLBACK TO s; RELEASE s");
    ASSERT_FALSE(event);
    EXPECT_TRUE(store_error_display(event.error()).starts_with(k.prefix)) << store_error_display(event.error());
  }
}

TEST_F(DecodeTest, StoredValuesAreCarriedAsTheyAre) {
  // Odd but acceptable values in one row: an id with outer spaces, a time that is not one, an
  // additional payload member, a repeated free key and a null known key.
  exec(store,
       "UPDATE events SET command_id = ' c1 ', causation_event_id = NULL, correlation_id = NULL, stream_version = 4, "
       "occurred_at = 'not a time', payload_json = json_set(payload_json, '$.extra', 1), metadata_json = "
       "'{ \"providerTurnId\" : \"\", \"note\": {\"b\":1,\"a\":[true]}, \"note\": 2, \"requestId\": null}'");
  auto event = read_one();
  ASSERT_TRUE(event) << store_error_display(event.error());
  // The blank check does not trim what it lets through.
  EXPECT_EQ(event->command_id->str(), " c1 ");
  EXPECT_FALSE(event->causation_event_id);
  EXPECT_EQ(event->stream_version, 4u);
  EXPECT_EQ(event->occurred_at, "not a time");
  EXPECT_EQ(event->body, thread_deleted("t1"));
  // An empty turn id is accepted and stays distinct from an absent one, unlike the item and
  // request ids, which must not be blank.
  EXPECT_EQ(event->metadata.provider_turn_id, "");
  EXPECT_FALSE(event->metadata.request_id);
  // The null `requestId` leaves no trace, and of the two `note` values the later one, 2, remains.
  EXPECT_EQ(encode_event_metadata_json(event->metadata), R"({"providerTurnId":"","note":2})");
}

TEST(EventMetadataJson, StoredTextIsCanonical) {
  struct Case {
    const char* read;
    const char* stored;
  };
  // Known keys come first in a fixed order, whatever order they were read in. Other keys follow in
  // byte order at every depth, so `ProviderTurnId` precedes `a` because capitals sort lower.
  // Numbers and nulls inside free values survive, and an escape is written back as plain UTF-8.
  const Case cases[] = {
      {"{}", "{}"},
      {R"({"providerTurnId":null})", "{}"},
      {R"({"ingestedAt":"i"})", R"({"ingestedAt":"i"})"},
      {R"({"requestId":"r","providerTurnId":"p"})", R"({"providerTurnId":"p","requestId":"r"})"},
      {R"({"a":{"z":1,"b":[1.5,null]},"adapterKey":"k","ProviderTurnId":"x"})",
       R"({"adapterKey":"k","ProviderTurnId":"x","a":{"b":[1.5,null],"z":1}})"},
      {" { \"x\" : \"\\u00e9\" } \n", "{\"x\":\"\xc3\xa9\"}"},
  };
  for (const auto& k : cases) {
    auto metadata = decode_event_metadata_json(k.read);
    ASSERT_TRUE(metadata) << k.read << ": " << store_error_display(metadata.error());
    EXPECT_EQ(encode_event_metadata_json(*metadata), k.stored) << k.read;
  }
  // Empty text, values that are not objects, trailing text, a wrong type and a missing value must
  // all give the same error kind.
  for (const char* bad : {"", "null", "[]", "\"x\"", "{} x", R"({"providerItemId":true})", R"({"a":})"}) {
    auto metadata = decode_event_metadata_json(bad);
    ASSERT_FALSE(metadata) << bad;
    EXPECT_TRUE(metadata.error().is<StoreJson>()) << bad;
  }
}

TEST_F(DecodeTest, ABadRowFailsTheWholePageAndNamesItself) {
  // With the event from `SetUp` this makes five rows, so the altered ones have valid rows on both
  // sides.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(append_events(store, {pending("t1", thread_deleted("t1"), "c")}, std::nullopt));
  exec(store, "UPDATE events SET command_id = '  ' WHERE sequence = 2");
  exec(store, "UPDATE events SET payload_json = '{' WHERE sequence = 3");
  auto page = read_events_after(store, 0, 10);
  ASSERT_FALSE(page);
  // Rows 2 and 3 are both bad in different ways; the kind and the sequence show that the earlier
  // row is the one reported.
  EXPECT_TRUE(page.error().is<StoreDecode>());
  ASSERT_TRUE(page.error().location());
  EXPECT_EQ(page.error().location()->sequence, 2);
  std::string id = query_text(store, "SELECT event_id FROM events WHERE sequence = 2");
  EXPECT_EQ(store_error_display(page.error()), "event " + id + " decode: empty command id");
  // The location appears in the converted error, while the display text above names just the
  // event.
  EXPECT_EQ(to_error(page.error()).to_string(),
            "stored event " + id + " at sequence 2: event " + id + " decode: empty command id");

  // A column that cannot be read as text in a later row ends the read with that failure instead.
  exec(store, "UPDATE events SET event_id = x'6534' WHERE sequence = 4");
  // Row 4 comes after two rows that do not decode, yet its failure is the one returned, and
  // without a location, because text column failures are not tied to a row.
  auto later = read_events_after(store, 0, 10);
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().is<StoreSqlite>());
  EXPECT_FALSE(later.error().location());
}

// No trimming and no case folding: a near miss gives no value, which the envelope decoder turns
// into its unknown actor error.
TEST(ActorKind, ExactNamesOnly) {
  EXPECT_EQ(parse_actor_kind("client"), c::OrchestrationActorKind::Client);
  EXPECT_EQ(parse_actor_kind("server"), c::OrchestrationActorKind::Server);
  EXPECT_EQ(parse_actor_kind("provider"), c::OrchestrationActorKind::Provider);
  for (const char* text : {"Client", " client", "client ", "", "system"}) EXPECT_EQ(parse_actor_kind(text), std::nullopt);
}

}  // namespace
}  // namespace kavri::store
