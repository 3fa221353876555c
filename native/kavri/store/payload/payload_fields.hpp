// Internal to the payload decoding: the field readers the record decoders share, each over both sources
// (JSON text and a held value), so that every record is declared once.
#pragma once

#include <optional>
#include <utility>

#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/payload/payload_records.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::store::payload_detail {

using contracts::Content;
using contracts::DecodeStatus;
using contracts::FieldSpec;
using contracts::JsonReader;
using contracts::Presence;
using contracts::RecordSpec;

// Consumes a null and says so; anything else is left for the value's reader.
inline contracts::Decoded<bool> take_null(JsonReader& r) { return r.read_null_if_present(); }
inline contracts::Decoded<bool> take_null(const Content& v) { return contracts::content_is_null(v); }

// Null gives none; any other value goes to `read`.
template <class T, class Src, class Read>
DecodeStatus read_optional(std::optional<T>& out, Src& v, Read&& read) {
  auto null = take_null(v);
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) {
    out.reset();
    return {};
  }
  auto value = read(v);
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value);
  return {};
}

// A present key: null gives "given as none", any other value is read. The absent state is the
// member's default, left alone when the key is missing.
template <class T, class Src, class Read>
DecodeStatus read_tristate(support::Tristate<T>& out, Src& v, Read&& read) {
  auto null = take_null(v);
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) {
    out = support::Tristate<T>::null();
    return {};
  }
  auto value = read(v);
  if (!value) return std::unexpected(std::move(value).error());
  out = support::Tristate<T>(std::move(*value));
  return {};
}

// A text field's reader, usable as `read` above.
inline constexpr auto text = [](auto& v) { return contracts::read_text(v); };

// Defines the two public overloads of a record from its source-generic template `read_<record>`.
#define KAVRI_PAYLOAD_DECODER_BOTH(Record, reader)                                                   \
  DecodeStatus decode_payload(JsonReader& source, contracts::Record& out) { return reader(source, out); } \
  DecodeStatus decode_payload(const Content& source, contracts::Record& out) { return reader(source, out); }

}  // namespace kavri::store::payload_detail
