// Reading stored event bodies: the type vocabulary, the dispatch to the payload decoders, and the event
// text that the store composes from its two columns.
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/store/payload/event_payload.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {

namespace {

using contracts::Content;
using contracts::Decoded;
using contracts::DecodeError;
using contracts::EventBody;
using contracts::JsonKind;
using contracts::JsonReader;
using contracts::OrchestrationEventType;

// The whole event text when it is neither an object nor a two-element array.
constexpr std::string_view kEventExpecting = "adjacently tagged enum EventBody";

// Each payload by its description in contracts/encode/stored_fields.hpp, the one it is written from.
template <class Src, std::size_t I>
Decoded<EventBody> decode_alternative(Src& source) {
  std::variant_alternative_t<I, EventBody> payload;
  if (auto st = contracts::read_record(source, payload); !st) return std::unexpected(std::move(st).error());
  return EventBody(std::in_place_index<I>, std::move(payload));
}

template <class Src>
using Decoder = Decoded<EventBody> (*)(Src&);

template <class Src, std::size_t... I>
constexpr std::array<Decoder<Src>, sizeof...(I)> make_decoders(std::index_sequence<I...>) {
  return {&decode_alternative<Src, I>...};
}

template <class Src>
constexpr auto kDecoders = make_decoders<Src>(std::make_index_sequence<contracts::kOrchestrationEventTypeCount>{});

Decoded<OrchestrationEventType> read_event_type(JsonReader& r) { return contracts::decode_event_type_json(r); }

// Whether an object anywhere in the (well-formed) text names a key twice. A value held in memory keeps
// only the last of them, where the payload's record must see the repetition.
class RepeatedKeys final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool found = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    if (!keys_.back().insert(name).second) found = true;
    return !found;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<std::string, std::less<>>> keys_;
};

bool has_repeated_key(std::string_view text) {
  RepeatedKeys sax;
  (void)nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, false);
  return sax.found;
}

// A payload met before its type, read once the type is known: held in memory as the other readers hold
// it, unless it repeats a key, which only the text road can see.
Decoded<EventBody> decode_held_payload(OrchestrationEventType type, std::string_view text, const JsonReader& outer) {
  JsonReader r(text);
  if (has_repeated_key(text)) {
    auto body = decode_event_body_json(type, r);
    if (!body) return std::unexpected(outer.locate(std::move(body).error()));
    return body;
  }
  auto content = r.read_content();
  if (!content) return std::unexpected(outer.locate(std::move(content).error()));
  auto body = decode_event_body_content(type, std::move(*content));
  if (!body) return std::unexpected(outer.locate(std::move(body).error()));
  return body;
}

Decoded<EventBody> decode_event_object(JsonReader& r) {
  if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
  std::optional<OrchestrationEventType> type;
  std::optional<EventBody> body;
  std::optional<std::string_view> held;  // a payload met before the type, as written
  bool payload_seen = false;
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key == "type") {
      if (type) return std::unexpected(r.locate_after(DecodeError(contracts::duplicate_field("type")), '}'));
      auto t = read_event_type(r);
      if (!t) return std::unexpected(t.error());
      type = *t;
    } else if (**key == "payload") {
      if (payload_seen) return std::unexpected(r.locate_after(DecodeError(contracts::duplicate_field("payload")), '}'));
      payload_seen = true;
      if (type) {
        auto b = decode_event_body_json(*type, r);
        if (!b) return std::unexpected(b.error());
        body = std::move(*b);
      } else {
        auto text = r.skip_value_text();
        if (!text) return std::unexpected(text.error());
        held = *text;
      }
    } else if (auto st = r.skip_value(); !st) {
      return std::unexpected(st.error());
    }
  }
  if (!type) return std::unexpected(r.locate(DecodeError(contracts::missing_field("type"))));
  if (!payload_seen) return std::unexpected(r.locate(DecodeError(contracts::missing_field("payload"))));
  if (held) return decode_held_payload(*type, *held, r);
  return std::move(*body);
}

Decoded<EventBody> decode_event_array(JsonReader& r) {
  if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(r.locate(DecodeError(contracts::invalid_length(0, kEventExpecting))));
  auto type = read_event_type(r);
  if (!type) return std::unexpected(type.error());
  more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(r.locate(DecodeError(contracts::invalid_length(1, kEventExpecting))));
  auto body = decode_event_body_json(*type, r);
  if (!body) return body;
  if (auto st = r.end_array_exact(); !st) return std::unexpected(st.error());
  return body;
}

}  // namespace

Decoded<OrchestrationEventType> match_event_type(std::string_view name) {
  return contracts::match_event_type_variant(name);
}

Decoded<EventBody> decode_event_body_json(OrchestrationEventType type, JsonReader& reader) {
  return kDecoders<JsonReader>[static_cast<std::size_t>(type)](reader);
}

Decoded<EventBody> decode_event_body_content(OrchestrationEventType type, Content payload) {
  const Content& held = payload;
  return kDecoders<const Content>[static_cast<std::size_t>(type)](held);
}

Decoded<EventBody> decode_event_text(std::string_view text) {
  JsonReader r(text);
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  Decoded<EventBody> body = std::unexpected(DecodeError());
  if (*kind == JsonKind::Object) body = decode_event_object(r);
  else if (*kind == JsonKind::Array) body = decode_event_array(r);
  else if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  else return std::unexpected(r.invalid_type_here(kEventExpecting));
  if (!body) return body;
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return body;
}

Decoded<EventBody> decode_stored_event_body(std::string_view type, std::string_view payload, StoredText stored) {
  // A row that reads gives the same body straight from its payload column, one level deep as in the
  // composed text, without copying the payload (hundreds of megabytes over a replay). Only a row that
  // fails is read again in the composed text, whose error positions the messages give.
  if (auto known = match_event_type(type)) {
    JsonReader direct(payload, JsonReader::Skips::Checked, 1);
    if (stored == StoredText::Utf8Checked) direct.assume_valid_utf8();
    auto body = decode_event_body_json(*known, direct);
    if (body && direct.finish()) return body;
  }
  // One buffer per thread for the composed text.
  thread_local std::string text;
  text.clear();
  text += R"({"type":)";
  support::append_json_string(text, type);
  text += R"(,"payload":)";
  text += payload;
  text += '}';
  return decode_event_text(text);
}

}  // namespace kavri::store
