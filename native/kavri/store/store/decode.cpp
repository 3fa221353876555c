/*
 * Rebuilds events from stored rows, whether the row is still under a statement or was captured
 * from one. Both kinds go through the same `decode_envelope` template, which decodes the payload
 * and metadata JSON first, then checks the remaining columns, and writes into the event last.
 * Collecting a read steps the statement, takes six texts from each row and hands them to that
 * decoder, while holding back the first row failure until the later rows have been stepped. The
 * texts are views, so a row has to be decoded before the statement moves on, or be captured into
 * storage that outlives the step.
 */
#include "kavri/store/store/decode.hpp"
#include "kavri/store/store/rows.hpp"

#include <array>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/store/payload/event_payload.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::store {

namespace {

using contracts::DecodeError;
using contracts::JsonReader;

// Keeps the message and changes the error type, so that a reader failure reaches the caller as the
// `Json` kind and not as a `Decode` error tied to an event id.
StoreError json_error(const DecodeError& e) { return StoreError::json(e.message()); }

enum class KnownKey { ProviderTurnId, ProviderItemId, AdapterKey, RequestId, IngestedAt };
// The position of a name here is its slot in `seen` and `known` below, and the metadata fields are
// filled from those slots by number. Reordering the names without the assignments at the end of
// `decode_event_metadata_json` would put values in the wrong fields.
constexpr std::array<std::string_view, 5> kKnownKeys = {"providerTurnId", "providerItemId", "adapterKey", "requestId",
                                                        "ingestedAt"};

// Reads the value of a known key: null gives none, a string its text, anything else a type error.
contracts::Decoded<std::optional<std::string>> read_optional_string(JsonReader& reader) {
  // Three outcomes: the read failed, a null was consumed, or there is no null and the value is
  // still to be read as a string.
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) return std::optional<std::string>{};
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>{std::move(*text)};
}

// Reads any value as a byte-ordered JSON value, by re-reading the exact text the reader skipped.
contracts::Decoded<support::Json> read_free_value(JsonReader& reader) {
  std::size_t start = reader.offset();
  if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
  // For `{"a": {"z":1}}` the slice is `: {"z":1}` after the key. Cutting at the first colon leaves
  // ` {"z":1}`, and colons inside the value stay untouched.
  std::string_view slice = reader.text().substr(start, reader.offset() - start);
  // The slice begins with the colon that separates the key from its value.
  if (auto colon = slice.find(':'); colon != std::string_view::npos) slice.remove_prefix(colon + 1);
  auto value = support::parse_json(slice);
  // The second parser knows just the slice, so its message is attached to the outer reader's
  // position, which by now is past the value.
  if (!value) return std::unexpected(reader.error_here(value.error().message()));
  return std::move(*value);
}

// Absent text stays absent and is no error. Text that is present must satisfy `Id::make`, and a
// refusal is reported as a `Json` error because the id came out of the metadata object.
template <class Id>
StoreResult<std::optional<Id>> checked_id(std::optional<std::string> text) {
  if (!text) return std::optional<Id>{};
  auto id = Id::make(std::move(*text));
  if (!id) return std::unexpected(StoreError::json(id.error().message()));
  return std::optional<Id>{std::move(*id)};
}

}  // namespace

StoreResult<contracts::EventMetadata> decode_event_metadata_json(std::string_view text) {
  JsonReader reader(text);
  if (auto begun = reader.begin_object(); !begun) return std::unexpected(json_error(begun.error()));
  // Kept apart from `known` because a null leaves its slot empty. With
  // `{"requestId":null,"requestId":"a"}` the second key is still refused as a repeat, which an
  // empty slot alone could not show.
  std::array<bool, 5> seen{};
  std::array<std::optional<std::string>, 5> known;
  support::Json extra;  // made an object by the first other key; most rows have none
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(json_error(key.error()));
    if (!*key) break;
    std::string_view name = **key;
    // The array size stands for "not a known key". Names are compared exactly, so `ProviderTurnId`
    // with a capital goes to `extra` and not to slot 0.
    std::size_t index = kKnownKeys.size();
    for (std::size_t i = 0; i < kKnownKeys.size(); ++i)
      if (kKnownKeys[i] == name) index = i;
    if (index == kKnownKeys.size()) {
      std::string owned(name);  // the key view does not outlive the next read
      auto value = read_free_value(reader);
      if (!value) return std::unexpected(json_error(value.error()));
      if (!extra.is_object()) extra = support::Json::object();
      extra[owned] = std::move(*value);
      continue;
    }
    // Checked before the second value is read, so a repeat is reported even if that value has the
    // wrong type.
    if (seen[index]) return std::unexpected(json_error(reader.error_here(contracts::duplicate_field(kKnownKeys[index]))));
    seen[index] = true;
    auto value = read_optional_string(reader);
    if (!value) return std::unexpected(json_error(value.error()));
    known[index] = std::move(*value);
  }
  // Refuses text after the closing brace, as in `{} x`.
  if (auto done = reader.finish(); !done) return std::unexpected(json_error(done.error()));

  contracts::EventMetadata metadata;
  metadata.provider_turn_id = std::move(known[0]);
  // Ids are checked once the whole object has been read, so a syntax error or repeated key
  // anywhere in the text is reported ahead of a blank id. The item id is checked before the
  // request id.
  auto item = checked_id<contracts::ProviderItemId>(std::move(known[1]));
  if (!item) return std::unexpected(item.error());
  metadata.provider_item_id = std::move(*item);
  metadata.adapter_key = std::move(known[2]);
  auto request = checked_id<contracts::ApprovalRequestId>(std::move(known[3]));
  if (!request) return std::unexpected(request.error());
  metadata.request_id = std::move(*request);
  metadata.ingested_at = std::move(known[4]);
  metadata.extra = contracts::make_json_object_map(extra);
  return metadata;
}

namespace {

// Sets `to` to `text` in the room it already has: an event decoded over an earlier one (a replay's page
// slot) allocates nothing for texts that fit where the earlier event's were.
void assign_text(std::string& to, std::string_view text) { to.assign(text.data(), text.size()); }

// Takes the string out of the id, overwrites it and puts it back, which is how the buffer is kept.
// `trusted` is used in place of `make`, so the caller must have refused blank text already, as
// `decode_envelope` does.
template <class Id>
void assign_id(Id& to, std::string_view text) {
  std::string room = std::move(to).take();
  assign_text(room, text);
  to = Id::trusted(std::move(room));
}

// Absent text must clear the target: the event may still hold the id of the row decoded before it.
template <class Id>
void assign_optional_id(std::optional<Id>& to, const std::optional<std::string_view>& text) {
  if (!text) {
    to.reset();
    return;
  }
  if (!to) to.emplace();
  assign_id(*to, *text);
}

// The checks of one row in their fixed order, over a statement standing on the row or a row captured
// from one: both answer the same column reads with the same results. Every member of `event` is set on
// success; on failure it holds a mix of this row and what it held before.
template <class Row>
StoreResult<void> decode_envelope(const Row& row, const EventRowTexts& texts, contracts::OrchestrationEvent& event,
                                  StoredText json = StoredText::Utf8Checked) {
  // The row's texts were read through the checked column reads, unless `json` says otherwise of the payload
  // (the metadata's reader checks its UTF-8 whatever the column reads did).
  auto body = decode_stored_event_body(texts.event_type, texts.payload_json, json);
  // The payload is decoded before any other check, so a row with a broken payload and an unknown
  // aggregate kind fails with the JSON error.
  if (!body) return std::unexpected(json_error(body.error()));
  auto metadata = decode_event_metadata_json(texts.metadata_json);
  if (!metadata) return std::unexpected(metadata.error());

  // Names the event by its id exactly as stored, even when that id is the blank one being refused.
  auto decode_error = [&](std::string detail) {
    return std::unexpected(StoreError::decode(std::string(texts.event_id), std::move(detail)));
  };
  auto sequence = row.column_int64(0);
  if (!sequence) return std::unexpected(StoreError(sequence.error()));
  if (support::is_blank(texts.event_id)) return decode_error("empty event id");
  // Stays empty unless the stored text matches exactly, so `Thread` is refused.
  std::optional<contracts::OrchestrationAggregateKind> kind;
  if (texts.aggregate_kind == "project") kind = contracts::OrchestrationAggregateKind::Project;
  if (texts.aggregate_kind == "thread") kind = contracts::OrchestrationAggregateKind::Thread;
  if (!kind) return decode_error("unknown aggregate kind");
  auto aggregate_id = row.column_text(3);
  if (!aggregate_id) return std::unexpected(StoreError(aggregate_id.error()));
  auto stream_version = row.column_int64(4);
  if (!stream_version) return std::unexpected(StoreError(stream_version.error()));
  auto occurred_at = row.column_text(6);
  if (!occurred_at) return std::unexpected(StoreError(occurred_at.error()));

  struct OptionalId {
    int column;
    const char* detail;
  };
  // The order fixes both which blank id is reported first and the slot in `id_texts`: columns 7, 8
  // and 9 land in slots 0, 1 and 2.
  constexpr std::array<OptionalId, 3> ids = {
      {{7, "empty command id"}, {8, "empty causation id"}, {9, "empty correlation id"}}};
  std::array<std::optional<std::string_view>, 3> id_texts;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto text = row.column_optional_text(ids[i].column);
    if (!text) return std::unexpected(StoreError(text.error()));
    // Null means the id is absent and passes; blank text fails. Other text is kept unchanged,
    // surrounding spaces included.
    if (*text && support::is_blank(**text)) return decode_error(ids[i].detail);
    id_texts[i] = *text;
  }
  auto actor = parse_actor_kind(texts.actor_kind);
  if (!actor) return decode_error("unknown actor kind");

  // Stored integers are carried as they are; the envelope's fields are unsigned.
  event.sequence = static_cast<std::uint64_t>(*sequence);
  // The last check is above this block, so a new check belongs before the writes.
  assign_id(event.event_id, texts.event_id);
  event.aggregate_kind = *kind;
  assign_text(event.aggregate_id, *aggregate_id);
  // The conversion wraps modulo 2^64: a stored -1 would come out as 18446744073709551615.
  event.stream_version = static_cast<std::uint64_t>(*stream_version);
  assign_text(event.occurred_at, *occurred_at);
  assign_optional_id(event.command_id, id_texts[0]);
  assign_optional_id(event.causation_event_id, id_texts[1]);
  assign_optional_id(event.correlation_id, id_texts[2]);
  event.actor_kind = *actor;
  event.metadata = std::move(*metadata);
  event.body = std::move(*body);
  return {};
}

// Starts from a fresh event for callers with nothing to reuse, and keeps the default for `json`.
template <class Row>
StoreResult<contracts::OrchestrationEvent> decode_envelope(const Row& row, const EventRowTexts& texts) {
  contracts::OrchestrationEvent event;
  if (auto decoded = decode_envelope(row, texts, event); !decoded) return std::unexpected(std::move(decoded.error()));
  return event;
}

}  // namespace

StoreResult<contracts::OrchestrationEvent> decode_event_envelope(const sqlite::Statement& row,
                                                                 const EventRowTexts& texts) {
  return decode_envelope(row, texts);
}

// Returns a copy of the captured error, so the row can be decoded again with the same outcome. The
// index is not checked against the ten columns.
sqlite::SqlResult<std::int64_t> CapturedEventRow::column_int64(int index) const {
  const Column& c = columns[static_cast<std::size_t>(index)];
  if (c.error) return std::unexpected(*c.error);
  return c.integer;
}

// Does not look at `null`. A null that must fail here has to be captured as an error.
sqlite::SqlResult<std::string_view> CapturedEventRow::column_text(int index) const {
  const Column& c = columns[static_cast<std::size_t>(index)];
  if (c.error) return std::unexpected(*c.error);
  return c.text;
}

// A captured error wins over `null`, and `null` over the text.
sqlite::SqlResult<std::optional<std::string_view>> CapturedEventRow::column_optional_text(int index) const {
  const Column& c = columns[static_cast<std::size_t>(index)];
  if (c.error) return std::unexpected(*c.error);
  if (c.null) return std::optional<std::string_view>{};
  return std::optional<std::string_view>{c.text};
}

// Copies the text, so the result does not depend on the capturer's storage.
sqlite::SqlResult<std::string> CapturedEventRow::column_string(int index) const {
  const Column& c = columns[static_cast<std::size_t>(index)];
  if (c.error) return std::unexpected(*c.error);
  return std::string(c.text);
}

sqlite::SqlResult<std::optional<std::string>> CapturedEventRow::column_optional_string(int index) const {
  const Column& c = columns[static_cast<std::size_t>(index)];
  if (c.error) return std::unexpected(*c.error);
  if (c.null) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(c.text)};
}

StoreResult<contracts::OrchestrationEvent> decode_event_envelope(const CapturedEventRow& row) {
  return decode_envelope(row, row.texts);
}

StoreResult<void> decode_event_envelope_into(const CapturedEventRow& row, contracts::OrchestrationEvent& event,
                                             StoredText json) {
  return decode_envelope(row, row.texts, event, json);
}

// Two kinds of failure are treated differently. A failed step or text read ends the loop at once
// and replaces a decode failure already held; a decode failure waits until the statement has run
// out of rows.
StoreResult<void> collect_event_rows_into(sqlite::Statement& stmt, std::vector<contracts::OrchestrationEvent>& out) {
  out.clear();
  std::optional<StoreError> first_failure;
  // Every failing exit goes through this, so events decoded before the failure are dropped as
  // well.
  auto fail = [&out](StoreError error) -> StoreResult<void> {
    out.clear();
    return std::unexpected(std::move(error));
  };
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(StoreError(row.error()));
    if (!*row) break;
    EventRowTexts texts;
    for (auto [column, target] : {std::pair{1, &texts.event_id}, std::pair{2, &texts.aggregate_kind},
                                  std::pair{5, &texts.event_type}, std::pair{10, &texts.actor_kind},
                                  std::pair{11, &texts.payload_json}, std::pair{12, &texts.metadata_json}}) {
      auto text = stmt.column_text(column);
      if (!text) return fail(StoreError(text.error()));
      *target = *text;
    }
    if (first_failure) continue;  // later rows still have to pass the column reads
    auto event = decode_event_envelope(stmt, texts);
    if (event) {
      out.push_back(std::move(*event));
      continue;
    }
    // Read again for the location, since the failed decode gave no event to take it from. If this
    // read fails too, the location carries sequence 0.
    auto sequence = stmt.column_int64(0);
    first_failure = std::move(event.error());
    first_failure->locate({std::string(texts.event_id), sequence ? *sequence : 0});
  }
  if (first_failure) return fail(std::move(*first_failure));
  return {};
}

StoreResult<std::vector<contracts::OrchestrationEvent>> collect_event_rows(sqlite::Statement& stmt) {
  std::vector<contracts::OrchestrationEvent> events;
  if (auto collected = collect_event_rows_into(stmt, events); !collected) return std::unexpected(collected.error());
  return events;
}

}  // namespace kavri::store
