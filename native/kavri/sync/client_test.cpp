// The push of one batch: the body's bytes against the shared fixtures (rows stored, read back by the store and
// written), the request's address and headers, and every kind of answer from a loopback stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/store/store/event_store.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"
#include "kavri/sync/client.hpp"
#include "kavri/sync/testing/account_service_stand_in.hpp"

namespace kavri::sync {
namespace {

namespace fs = std::filesystem;
using testing::AccountServiceStandIn;

// The environment variable wins over the build's macro of the same name, so a test run can point
// at another fixture tree without a rebuild. The macro has to be a string literal, since it is the
// fallback when `getenv` returns null.
fs::path fixture_path() {
  const char* env = std::getenv("KAVRI_FIXTURES_DIR");
  return fs::path(env ? env : KAVRI_FIXTURES_DIR) / "wire" / "sync" / "PushEventsBody.json";
}

// Keeps a JSON null apart from an empty string: null becomes `nullopt`, for the columns that may
// hold no value, while "" stays a real text.
std::optional<std::string> text_or_null(const support::Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// Writes the row with plain SQL so that the sequence, the stream version and both JSON texts reach
// the table exactly as the fixture gives them. A failed ASSERT here returns from this helper only
// and the calling test goes on, so the caller has to check that the rows arrived, which it does by
// comparing sizes.
void insert_row(store::EventStore& store, const support::Json& row) {
  auto insert = store.db().prepare(
      "INSERT INTO events (sequence, event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, "
      "command_id, causation_event_id, correlation_id, actor_kind, payload_json, metadata_json) VALUES (?1, ?2, ?3, "
      "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, row["sequence"].get<std::int64_t>()));
  ASSERT_TRUE(insert->bind(2, row["eventId"].get<std::string>()));
  ASSERT_TRUE(insert->bind(3, row["aggregateKind"].get<std::string>()));
  ASSERT_TRUE(insert->bind(4, row["aggregateId"].get<std::string>()));
  ASSERT_TRUE(insert->bind(5, row["streamVersion"].get<std::int64_t>()));
  ASSERT_TRUE(insert->bind(6, row["eventType"].get<std::string>()));
  ASSERT_TRUE(insert->bind(7, row["occurredAt"].get<std::string>()));
  // The command, causation and correlation ids are the three values a fixture row may leave null;
  // the other columns are read as plain text or integers.
  ASSERT_TRUE(insert->bind(8, text_or_null(row["commandId"])));
  ASSERT_TRUE(insert->bind(9, text_or_null(row["causationEventId"])));
  ASSERT_TRUE(insert->bind(10, text_or_null(row["correlationId"])));
  ASSERT_TRUE(insert->bind(11, row["actorKind"].get<std::string>()));
  // Payload and metadata are bound as text, not parsed first, so it is the store's own read that
  // decodes them and the writer that encodes them again.
  ASSERT_TRUE(insert->bind(12, row["payloadJson"].get<std::string>()));
  ASSERT_TRUE(insert->bind(13, row["metadataJson"].get<std::string>()));
  ASSERT_TRUE(insert->run());
}

// Takes each fixture case through the whole path: insert the rows, read them back as unsynced
// events, write the body, compare. The comparison is on bytes, so a change in member order,
// spacing or number format fails here even when the JSON means the same.
TEST(PushBody, StoredRowsAreWrittenAsThePinnedBytes) {
  auto text = support::read_file(fixture_path());
  ASSERT_TRUE(text) << text.error().to_string();
  auto fixture = support::parse_json(*text);
  ASSERT_TRUE(fixture);
  // Stops early if the file holds some other record, before its cases are read with the wrong
  // shape.
  ASSERT_EQ((*fixture)["record"], "PushEventsBody");
  for (const auto& c : (*fixture)["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // Every case gets a directory and database of its own, so cases may reuse the same sequences
    // and event ids.
    server::testing::TempDir dir;
    auto store = store::open_store((dir.path() / "kavri.sqlite").string());
    ASSERT_TRUE(store);
    for (const auto& row : c["rows"]) insert_row(*store, row);
    // The insert names no synced mark, so all the rows count as unsynced. The limit is 500: a
    // fixture case with more rows than that would fail the size check below.
    auto events = store::read_unsynced_events(*store, 500);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), c["rows"].size());
    std::string body;
    write_push_body(body, *events);
    EXPECT_EQ(body, c["server"]["encoded"].get<std::string>());
  }
}

// `ack` picks the branch: with a value the body must read to exactly that, without one it must be
// refused. `error_part` is looked at for refusals only.
TEST(PushAckReading, AnswersTable) {
  struct Case {
    const char* body;
    std::optional<PushAck> ack;
    const char* error_part;
  };
  // The good rows cover a missing `head`, which reads as 0, space around the object, members in
  // another order and an unknown nested member. The refused rows show that the number must be a
  // whole, non-negative JSON number: -1, 1.5 and the string "5" all fail, as does an empty body.
  const Case cases[] = {
      {R"({"ackedThrough":5})", PushAck{5, 0}, ""},
      {R"( {"ackedThrough":5,"head":9} )", PushAck{5, 9}, ""},
      {R"({"head":9,"extra":[1,{"a":null}],"ackedThrough":7})", PushAck{7, 9}, ""},
      {R"({"head":9})", std::nullopt, "missing field `ackedThrough`"},
      {R"({"ackedThrough":-1})", std::nullopt, ""},
      {R"({"ackedThrough":1.5})", std::nullopt, ""},
      {R"({"ackedThrough":"5"})", std::nullopt, ""},
      {R"({"ackedThrough":5,"ackedThrough":6})", std::nullopt, "duplicate field `ackedThrough`"},
      {R"({"ackedThrough":5} x)", std::nullopt, "trailing characters"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto read = read_push_ack(c.body);
    if (c.ack) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.ack);
    } else {
      ASSERT_FALSE(read);
      // An empty `error_part` is found at position 0 of whatever message comes back, so those rows
      // pin the refusal and not its wording.
      EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
    }
  }
}

// The environment id must not change the shape of the address. In "../admin?x=1#y" the slash, "?",
// "=" and "#" are encoded while the dots stay, so the whole id remains one segment between
// "environments" and "events". "é" becomes its two UTF-8 bytes, %C3%A9. An account address of
// slashes alone is trimmed to nothing, leaving just the path.
TEST(SyncClient, TrailingSlashesGoAndTheEnvironmentIsOnePathSegment) {
  struct Case {
    const char* account_url;
    const char* environment;
    const char* url;
  };
  const Case cases[] = {
      {"https://acct.example//", "0b6f0c1e-5b7a-4c1e-9d3a-2f8e5d7c9a10",
       "https://acct.example/v1/environments/0b6f0c1e-5b7a-4c1e-9d3a-2f8e5d7c9a10/events"},
      {"https://acct.example/api", "env", "https://acct.example/api/v1/environments/env/events"},
      {"https://acct.example/", "../admin?x=1#y", "https://acct.example/v1/environments/..%2Fadmin%3Fx%3D1%23y/events"},
      {"///", "a b/é", "/v1/environments/a%20b%2F%C3%A9/events"},
  };
  for (const auto& c : cases) {
    // The session's first and last values have no counterpart in `SyncClient`, so what they hold
    // does not matter here.
    const SyncClient client = new_sync_client(AccountSession{7, c.account_url, "tok", "dev"}, c.environment);
    EXPECT_EQ(push_events_url(client), c.url);
    EXPECT_EQ(client.access_token, "tok");
    EXPECT_EQ(client.timeout, std::chrono::seconds(60));
  }
}

// The rejected session and the too-large batch carry no data and have fixed texts; the others put
// a prefix before the text they carry. The loop logs these strings, and its tests match whole log
// lines, so a change of wording shows up there too.
TEST(SyncErrorDisplay, Texts) {
  EXPECT_EQ(sync_error_display(SyncHttpError{"http status: 404"}), "http: http status: 404");
  EXPECT_EQ(sync_error_display(SyncUnauthorized{}), "unauthorized: the account session was rejected");
  EXPECT_EQ(sync_error_display(SyncTooLarge{}), "the control plane rejected the batch as too large");
  EXPECT_EQ(sync_error_display(SyncResponseError{"acknowledged 41 but sent through 57"}),
            "control plane response: acknowledged 41 but sent through 57");
  // `rfind` with position 0 can match only at the start, so it gives 0 for a text with this prefix
  // and `npos` otherwise. The rest of the text belongs to the store's error and is not pinned.
  EXPECT_EQ(sync_error_display(SyncStoreError{store::StoreError::json("bad")}).rfind("store: ", 0),
            0u);
}

// The id is derived from the sequence, so events of one batch differ, and the times are fixed, so
// the same sequence gives the same body bytes on every run. Fields not set here keep their
// defaults.
contracts::OrchestrationEvent sample_event(std::uint64_t sequence) {
  contracts::OrchestrationEvent event;
  event.sequence = sequence;
  event.event_id = contracts::EventId::trusted("evt-" + std::to_string(sequence));
  event.aggregate_kind = contracts::OrchestrationAggregateKind::Project;
  event.aggregate_id = "proj-1";
  event.occurred_at = "2026-03-01T09:15:00.000Z";
  event.actor_kind = contracts::OrchestrationActorKind::Client;
  event.body = contracts::ProjectDeleted{.project_id = contracts::ProjectId::trusted("proj-1"),
                                                .deleted_at = "2026-03-01T09:15:00.000Z"};
  return event;
}

TEST(PushEvents, SendsOnePostWithTheBearerTokenAndJson) {
  AccountServiceStandIn service;
  SyncClient client = new_sync_client(AccountSession{1, service.base_url() + "/", "secret-token", "dev"}, "env-1");
  const std::vector<contracts::OrchestrationEvent> events{sample_event(3), sample_event(4)};
  auto ack = push_events(client, events);
  ASSERT_TRUE(ack) << sync_error_display(ack.error());
  EXPECT_EQ(*ack, (PushAck{4, 4}));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/environments/env-1/events");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer secret-token");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // The expected body comes from the same writer, so this shows that the request carries the
  // writer's output unchanged; the bytes themselves are pinned by the fixture test.
  std::string expected;
  write_push_body(expected, events);
  EXPECT_EQ(requests[0].body, expected);
  EXPECT_EQ(requests[0].sequences(), (std::vector<std::uint64_t>{3, 4}));

  // An empty batch is not special: it still sends a request.
  ASSERT_TRUE(push_events(client, {}));
  ASSERT_EQ(service.request_count(), 2u);
  EXPECT_EQ(service.requests()[1].body, R"({"events":[]})");
}

// Maps each kind of answer to a value or to an error's display text, which also tells the error
// types apart because their prefixes differ.
TEST(PushEvents, EveryKindOfAnswer) {
  struct Case {
    const char* name;
    AccountServiceStandIn::Answer answer;
    std::optional<PushAck> ack;
    std::string display;  // the error's display text, or its start when it ends in "*"
  };
  using S = AccountServiceStandIn;
  // The 18 bytes of JSON are a good acknowledgement by themselves. With padding as long as the cap
  // the answer goes over it, so the refusal can come from the size alone.
  S::Answer padded = S::with_status(200, R"({"ackedThrough":5})");
  padded.body_padding = kPushAnswerCap;
  // The 500 row carries a body that would read as an acknowledgement, which shows that the status
  // decides first. The 202 row shows that success is not limited to 200.
  const std::vector<Case> cases = {
      {"ok with head left out", S::with_status(200, R"({"ackedThrough":5})"), PushAck{5, 0}, ""},
      {"another 2xx with extra members", S::with_status(202, R"({"ackedThrough":6,"head":8,"x":1})"), PushAck{6, 8}, ""},
      {"401", S::with_status(401, "no"), std::nullopt, "unauthorized: the account session was rejected"},
      {"403", S::with_status(403), std::nullopt, "unauthorized: the account session was rejected"},
      {"413", S::with_status(413), std::nullopt, "the control plane rejected the batch as too large"},
      {"404", S::with_status(404), std::nullopt, "http: http status: 404"},
      {"500", S::with_status(500, R"({"ackedThrough":5})"), std::nullopt, "http: http status: 500"},
      {"only head", S::with_status(200, R"({"head":3})"), std::nullopt,
       "control plane response: json: missing field `ackedThrough`*"},
      {"negative", S::with_status(200, R"({"ackedThrough":-1})"), std::nullopt, "control plane response: json: *"},
      {"not JSON", S::with_status(200, "ok"), std::nullopt, "control plane response: json: *"},
      {"over 10 MiB", padded, std::nullopt,
       "control plane response: json: the answer is larger than 10485760 bytes"},
      {"hung up", S::hanging_up(), std::nullopt, "http: *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case, so an answer one case left unused cannot reach the next.
    AccountServiceStandIn service;
    service.script({c.answer});
    auto ack = push_events(new_sync_client(AccountSession{1, service.base_url(), "t", "d"}, "env"),
                           std::vector{sample_event(5)});
    if (c.ack) {
      ASSERT_TRUE(ack) << sync_error_display(ack.error());
      EXPECT_EQ(*ack, *c.ack);
      continue;
    }
    ASSERT_FALSE(ack);
    const std::string display = sync_error_display(ack.error());
    // A pattern ending in "*" is compared without the star, as a prefix. It serves texts whose end
    // comes from the JSON reader or the transport.
    if (c.display.ends_with('*'))
      EXPECT_EQ(display.rfind(c.display.substr(0, c.display.size() - 1), 0), 0u) << display;
    else
      EXPECT_EQ(display, c.display);
  }
}

// Failures before or instead of an answer: a refused connection, an unusable address, an unusable
// token and a service that is too slow. Each has to come back as an HTTP error value, never as an
// exception.
TEST(PushEvents, TransportFailuresAndTheTimeLimit) {
  // Nothing listens on a port that a closed stand-in held.
  std::string closed_url;
  {
    AccountServiceStandIn gone;
    closed_url = gone.base_url();
  }
  auto refused = push_events(new_sync_client(AccountSession{1, closed_url, "t", "d"}, "env"), {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<SyncHttpError>(refused.error()));

  auto bad_url = push_events(new_sync_client(AccountSession{1, "not a url", "t", "d"}, "env"), {});
  ASSERT_FALSE(bad_url);
  EXPECT_TRUE(std::holds_alternative<SyncHttpError>(bad_url.error()));

  AccountServiceStandIn service;
  // A line break in the token would end the authorization header and start another one. The push
  // is refused before anything is sent, which the request count of 0 confirms, and the message
  // does not repeat the token.
  auto header_break = push_events(new_sync_client(AccountSession{1, service.base_url(), "t\r\nX-Evil: 1", "d"}, "e"), {});
  ASSERT_FALSE(header_break);
  EXPECT_EQ(sync_error_display(header_break.error()), "http: the access token cannot be sent in a header");
  EXPECT_EQ(service.request_count(), 0u);

  // A service that takes the request and never answers: the whole exchange's limit ends it.
  AccountServiceStandIn::Answer slow = AccountServiceStandIn::with_status(200, R"({"ackedThrough":1})");
  // The answer is held back 30 seconds, longer than the 20-second upper bound below, so a push
  // that waited for the answer instead of ending at its 300 ms limit would fail the test.
  slow.delay = std::chrono::seconds(30);
  service.script({slow});
  SyncClient client = new_sync_client(AccountSession{1, service.base_url(), "t", "d"}, "env");
  client.timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  auto timed_out = push_events(client, {});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(sync_error_display(timed_out.error()).rfind("http: ", 0), 0u);
  // libcurl counts its limit in whole milliseconds from its own reading of the clock, which can come a fraction of a
  // millisecond before ours: the exchange ends at the limit, give or take that millisecond, not long before it
  EXPECT_GE(took, std::chrono::milliseconds(299));
  EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kavri::sync
