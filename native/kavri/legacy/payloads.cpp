// The 33 payload readers of the earlier install's events. Each payload is read from its one description in
// contracts/encode/stored_fields.hpp; only the members whose legacy reading differs from the store's take this
// component's readers: model selections (both generations of the record, the older option object turned into
// selections one entry at a time) and attachments (repeated members kept while the tag is looked for).
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/legacy/attachments.hpp"
#include "kavri/legacy/events.hpp"
#include "kavri/legacy/options.hpp"
#include "kavri/legacy/values.hpp"

namespace kavri::legacy {

namespace {

using contracts::assign;
using contracts::ChatAttachment;
using contracts::EventBody;
using contracts::ModelSelection;
using contracts::OrchestrationEventType;
using support::Tristate;

// The overloads of read_selection are picked by two things at once: the source (text or held) and
// the shape of the member (plain, optional or Tristate). Generic code below can therefore make one
// call for every shape.
DecodeStatus read_selection(JsonReader& r, ModelSelection& out) {
  return assign(out, legacy_decode_model_selection_json(r));
}
DecodeStatus read_selection(const Held& v, ModelSelection& out) {
  return assign(out, legacy_decode_model_selection_content(v));
}
DecodeStatus read_selection(JsonReader& r, std::optional<ModelSelection>& out) {
  return assign(out, legacy_decode_optional_model_selection_json(r));
}
DecodeStatus read_selection(const Held& v, std::optional<ModelSelection>& out) {
  return assign(out, legacy_decode_optional_model_selection_content(v));
}
// A member that is present: null clears, a value sets.
template <class Src>
DecodeStatus read_selection(Src& src, Tristate<ModelSelection>& out) {
  std::optional<ModelSelection> given;
  if (auto st = read_selection(src, given); !st) return st;
  out = Tristate<ModelSelection>::from_optional(std::move(given));
  return {};
}

DecodeStatus read_attachments(JsonReader& r, std::optional<std::vector<ChatAttachment>>& out) {
  return assign(out, legacy_decode_chat_attachment_json(r));
}
// Null is settled here, before the content reader is called: it empties `out` and counts as
// success.
DecodeStatus read_attachments(const Held& v, std::optional<std::vector<ChatAttachment>>& out) {
  if (v.is_unit()) {
    out.reset();
    return {};
  }
  return assign(out, legacy_decode_chat_attachment_content(v));
}

// Compares exact types. A selection member in some other wrapper would not match and would
// silently be read by the shared read_field instead of this component's reader.
template <class M>
constexpr bool kSelection = std::is_same_v<M, ModelSelection> || std::is_same_v<M, std::optional<ModelSelection>> ||
                            std::is_same_v<M, Tristate<ModelSelection>>;
// Matches only the optional list; a bare std::vector<ChatAttachment> would take the shared path.
template <class M>
constexpr bool kAttachments = std::is_same_v<M, std::optional<std::vector<ChatAttachment>>>;

template <class T, class Src, std::size_t I>
DecodeStatus read_payload_field(Src& src, T& out) {
  const auto& f = contracts::field_at<I>(contracts::codec_detail::kDescription<T>.fields);
  // Descriptions without a `member` pointer have nothing to test the type of; the discarded branch
  // keeps `f.member` from being compiled for them.
  if constexpr (requires { f.member; }) {
    auto& member = out.*(f.member);
    using M = std::remove_reference_t<decltype(member)>;
    if constexpr (kSelection<M>)
      return read_selection(src, member);
    else if constexpr (kAttachments<M>)
      return read_attachments(src, member);
    else
      return contracts::codec_detail::read_field(src, out, f);
  } else {
    return contracts::codec_detail::read_field(src, out, f);
  }
}

// Turns the compile-time position into a run-time one: entry i of the array is the reader for
// field i, all with the same signature.
template <class T, class Src, std::size_t... I>
constexpr auto payload_field_readers(std::index_sequence<I...>) {
  return std::array<DecodeStatus (*)(Src&, T&), sizeof...(I)>{&read_payload_field<T, Src, I>...};
}
// One table for each pair of payload and source type, as long as the description, so a field added
// there gets its entry without a change here.
template <class T, class Src>
inline constexpr auto kPayloadFieldReaders =
    payload_field_readers<T, Src>(std::make_index_sequence<contracts::codec_detail::kDescription<T>.size()>{});

template <class T, class Src>
DecodeStatus read_payload(Src& src, T& out) {
  // decode_record reports which field it has reached as `i` and hands over that field's source as
  // `v`. The table is chosen by the type of `v`, not by Src, because the two need not be the same;
  // removing only the reference keeps the const of a held value.
  return decode_record(src, contracts::codec_detail::kRecordSpec<T>, [&](std::size_t i, auto& v) -> DecodeStatus {
    return kPayloadFieldReaders<T, std::remove_reference_t<decltype(v)>>[i](v, out);
  });
}

template <class Src, std::size_t I>
Decoded<EventBody> decode_alternative(Src& src) {
  std::variant_alternative_t<I, EventBody> payload;
  if (auto st = read_payload(src, payload); !st) return std::unexpected(std::move(st).error());
  return EventBody(std::in_place_index<I>, std::move(payload));
}

template <class Src>
using Decoder = Decoded<EventBody> (*)(Src&);

template <class Src, std::size_t... I>
constexpr std::array<Decoder<Src>, sizeof...(I)> make_decoders(std::index_sequence<I...>) {
  return {&decode_alternative<Src, I>...};
}
// Entry i decodes alternative i, and callers index by the event type's numeric value. The
// alternatives of EventBody must therefore stand in the same order as the enumerators: a count
// larger than the variant does not compile, but two swapped alternatives would compile and read
// the wrong payload.
template <class Src>
inline constexpr auto kDecoders =
    make_decoders<Src>(std::make_index_sequence<contracts::kOrchestrationEventTypeCount>{});

}  // namespace

// `type` must be a listed enumerator, as it indexes the table directly. Errors pass through
// locate() here, once for the whole payload, to get the reader's position.
Decoded<EventBody> legacy_decode_event_body_json(OrchestrationEventType type, JsonReader& r) {
  auto body = kDecoders<JsonReader>[static_cast<std::size_t>(type)](r);
  if (!body) return std::unexpected(r.locate(std::move(body).error()));
  return body;
}

// The table is instantiated for const Held, so the payload is read in place and not changed. A
// held value has no text position, so its errors are returned as they are.
Decoded<EventBody> legacy_decode_event_body_content(OrchestrationEventType type, const Held& payload) {
  return kDecoders<const Held>[static_cast<std::size_t>(type)](payload);
}

}  // namespace kavri::legacy
