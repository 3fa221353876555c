// The frame around the payloads of the earlier install's events, and their metadata.
#include "kavri/legacy/events.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/legacy/enums.hpp"
#include "kavri/legacy/values.hpp"

namespace kavri::legacy {

namespace {

using contracts::EventBody;
using contracts::EventMetadata;
using contracts::JsonKind;
using contracts::OrchestrationEventType;

// Closes the messages for arrays that are too short and for values that are neither object nor
// array.
constexpr std::string_view kEventExpecting = "adjacently tagged enum EventBody";

// Whichever of type and payload comes second triggers the decoding of the body. With the type
// first the payload is read directly; with the payload first it waits in held until the type is
// known.
Decoded<EventBody> decode_object(JsonReader& r) {
  if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
  std::optional<OrchestrationEventType> type;
  std::optional<EventBody> body;
  std::optional<Held> held;  // a payload met before the type
  // The payload may sit in held or already in body, so one flag serves both the duplicate check
  // and the missing check.
  bool payload_seen = false;
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    // An empty key means the closing brace has been reached.
    if (!*key) break;
    if (**key == "type") {
      // A second "type" fails before its value is read, even if it would repeat the first.
      if (type) return std::unexpected(r.locate_after(DecodeError(contracts::duplicate_field("type")), '}'));
      auto t = legacy_decode_event_type_member_json(r);
      if (!t) return std::unexpected(t.error());
      type = *t;
      if (held) {
        // The event object is the innermost one still being read: its position is the held payload's.
        auto b = legacy_decode_event_body_content(*type, *held);
        // Errors from a held payload have no position, so one is added here. The direct road below
        // returns its error untouched.
        if (!b) return std::unexpected(r.locate_after(std::move(b).error(), '}'));
        body = std::move(*b);
        held.reset();
      }
    } else if (**key == "payload") {
      if (payload_seen) return std::unexpected(r.locate_after(DecodeError(contracts::duplicate_field("payload")), '}'));
      payload_seen = true;
      if (type) {
        auto b = legacy_decode_event_body_json(*type, r);
        if (!b) return std::unexpected(b.error());
        body = std::move(*b);
      } else {
        // Without a type there is no record to read into, so the whole value is kept.
        auto h = hold_value(r);
        if (!h) return std::unexpected(h.error());
        held = std::move(*h);
      }
    } else if (auto st = r.skip_value(); !st) {
      return std::unexpected(st.error());
    }
  }
  // The type is checked first: {} reports a missing type, not a missing payload.
  if (!type) return std::unexpected(r.locate(DecodeError(contracts::missing_field("type"))));
  if (!payload_seen) return std::unexpected(r.locate(DecodeError(contracts::missing_field("payload"))));
  // Set by now: both members were seen, and the later one filled it.
  return std::move(*body);
}

// The order is fixed, so nothing needs holding. [] fails with length 0 and ["thread.deleted"] with
// length 1.
Decoded<EventBody> decode_array(JsonReader& r) {
  if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(r.locate(DecodeError(contracts::invalid_length(0, kEventExpecting))));
  auto type = legacy_decode_event_type_json(r);
  if (!type) return std::unexpected(type.error());
  more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(r.locate(DecodeError(contracts::invalid_length(1, kEventExpecting))));
  auto body = legacy_decode_event_body_json(*type, r);
  if (!body) return body;
  // A third element is an error here, whereas the object form steps over extra members.
  if (auto st = r.end_array_exact(); !st) return std::unexpected(st.error());
  return body;
}

// The five members the metadata names, in this order.
constexpr std::array<std::string_view, 5> kMetadataKeys = {"providerTurnId", "providerItemId", "adapterKey",
                                                           "requestId", "ingestedAt"};

// A blank identifier is placed as the walker places it: after the metadata object's closing brace when
// that comes next.
DecodeStatus read_known(JsonReader& r, std::size_t index, EventMetadata& out) {
  using contracts::read_value;
  // The numbers are positions in kMetadataKeys. Reordering that list without these cases would
  // store values in the wrong members; the default stands for index 4, since the caller passes
  // only indexes it found.
  switch (index) {
    case 0:
      return read_value(r, out.provider_turn_id);
    case 1:
      return read_value(r, out.provider_item_id);
    case 2:
      return read_value(r, out.adapter_key);
    case 3:
      return read_value(r, out.request_id);
    default:
      return read_value(r, out.ingested_at);
  }
}

}  // namespace

Decoded<EventBody> legacy_decode_tagged_event_json(std::string_view text) {
  auto r = legacy_reader(text);
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  // Decoded needs some starting value; both branches that go on replace this one.
  Decoded<EventBody> body = std::unexpected(DecodeError());
  if (*kind == JsonKind::Object)
    body = decode_object(r);
  else if (*kind == JsonKind::Array)
    body = decode_array(r);
  else if (*kind == JsonKind::End)
    return std::unexpected(r.error_next("EOF while parsing a value"));
  else
    return std::unexpected(r.invalid_type_here(kEventExpecting));
  if (!body) return body;
  // Runs only after a good body, so an error inside the value wins over text trailing behind it.
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return body;
}

Decoded<EventMetadata> legacy_decode_event_metadata_json(std::string_view text) {
  auto r = legacy_reader(text);
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  // Empty text gets the end-of-input message rather than an invalid type.
  if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  if (*kind != JsonKind::Object) return std::unexpected(r.invalid_type_here("struct EventMetadata"));
  if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
  EventMetadata out;
  // Tracks the named members only; repeats among the others are allowed.
  std::array<bool, kMetadataKeys.size()> seen{};
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // Ends at the list's size when the key isn't a named one.
    std::size_t index = 0;
    while (index < kMetadataKeys.size() && kMetadataKeys[index] != **key) ++index;
    if (index == kMetadataKeys.size()) {
      std::string name(**key);  // the key's view ends with the next read
      auto value = hold_value(r);
      if (!value) return std::unexpected(value.error());
      // The later value replaces the earlier: {"zeta":1,"zeta":2} keeps 2.
      out.extra.insert_or_assign(std::move(name), to_json_value(*value));
      continue;
    }
    // Goes by the flag and not the stored value, so {"adapterKey":null,"adapterKey":"a"} is a
    // duplicate too.
    if (seen[index])
      return std::unexpected(r.locate_after(DecodeError(contracts::duplicate_field(kMetadataKeys[index])), '}'));
    seen[index] = true;
    if (auto st = read_known(r, index, out); !st) return std::unexpected(r.locate_after(std::move(st).error(), '}'));
  }
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace kavri::legacy
