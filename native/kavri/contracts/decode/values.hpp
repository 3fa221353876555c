// Readers of the small values that stored records are built from (texts, booleans, unsigned 64-bit
// integers, identifiers, names of closed lists), each from JSON text and from a buffered value, with
// the decoding messages ("invalid type: integer `5`, expected a string", "ThreadId must be a non-empty
// string", "invalid value: integer `-1`, expected u64", "unknown variant `x`, expected ...").
// The overloads named read_* take either source, so that one record decoder serves both paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"

namespace kavri::contracts {

// Texts: any JSON string, kept exactly as written.
Decoded<std::string> decode_string_json(JsonReader& r);
Decoded<std::string> decode_string_content(const Content& v);
Decoded<std::optional<std::string>> decode_optional_string_json(JsonReader& r);
Decoded<std::optional<std::string>> decode_optional_string_content(const Content& v);

// Booleans: JSON true or false only.
Decoded<bool> decode_bool_json(JsonReader& r);
Decoded<bool> decode_bool_content(const Content& v);
Decoded<std::optional<bool>> decode_optional_bool_json(JsonReader& r);
Decoded<std::optional<bool>> decode_optional_bool_content(const Content& v);

// Unsigned 64-bit integers: written as an integer from 0 to 18446744073709551615; a fraction or an
// exponent is refused even for a whole value.
Decoded<std::uint64_t> decode_u64_json(JsonReader& r);
Decoded<std::uint64_t> decode_u64_content(const Content& v);
Decoded<std::optional<std::uint64_t>> decode_optional_u64_json(JsonReader& r);
Decoded<std::optional<std::uint64_t>> decode_optional_u64_content(const Content& v);

// A name of a closed list: a string, or an object whose single member is the name (value null; on the
// buffered path also an empty object). Gives the name's position.
Decoded<std::size_t> decode_variant_json(JsonReader& r, const std::string_view* names, std::size_t count);
Decoded<std::size_t> decode_variant_content(const Content& v, const std::string_view* names, std::size_t count);

// A value that may be null in its place: null gives none, anything else `read`.
template <class Read>
auto nullable_json(JsonReader& r, Read&& read) -> Decoded<std::optional<typename decltype(read(r))::value_type>> {
  using T = typename decltype(read(r))::value_type;
  auto null = r.read_null_if_present();
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<T>();
  auto v = read(r);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<T>(std::move(*v));
}
template <class Read>
auto nullable_content(const Content& c, Read&& read) -> Decoded<std::optional<typename decltype(read(c))::value_type>> {
  using T = typename decltype(read(c))::value_type;
  if (c.is_null()) return std::optional<T>();
  auto v = read(c);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<T>(std::move(*v));
}

// Identifiers: a string with a character that is not white space, kept untrimmed.
template <class Id>
Decoded<Id> to_identifier(std::string text) {
  auto id = Id::make(std::move(text));
  if (!id) return decode_fail(id.error().message());
  return std::move(*id);
}

template <class Id>
Decoded<Id> decode_identifier_json(JsonReader& r) {
  auto s = r.read_string();
  if (!s) return std::unexpected(s.error());
  return to_identifier<Id>(std::move(*s));
}
template <class Id>
Decoded<Id> decode_identifier_content(const Content& v) {
  auto s = decode_string_content(v);
  if (!s) return std::unexpected(s.error());
  return to_identifier<Id>(std::move(*s));
}

// Overloads over both sources, for record decoders written once.
inline Decoded<std::string> read_text(JsonReader& r) { return decode_string_json(r); }
inline Decoded<std::string> read_text(const Content& v) { return decode_string_content(v); }
// From a value the caller owns: the string is moved out.
Decoded<std::string> read_text(Content& v);
inline Decoded<std::optional<std::string>> read_optional_text(JsonReader& r) { return decode_optional_string_json(r); }
inline Decoded<std::optional<std::string>> read_optional_text(const Content& v) {
  return decode_optional_string_content(v);
}
inline Decoded<bool> read_bool(JsonReader& r) { return decode_bool_json(r); }
inline Decoded<bool> read_bool(const Content& v) { return decode_bool_content(v); }
inline Decoded<std::optional<bool>> read_optional_bool(JsonReader& r) { return decode_optional_bool_json(r); }
inline Decoded<std::optional<bool>> read_optional_bool(const Content& v) { return decode_optional_bool_content(v); }
inline Decoded<std::uint64_t> read_u64(JsonReader& r) { return decode_u64_json(r); }
inline Decoded<std::uint64_t> read_u64(const Content& v) { return decode_u64_content(v); }
inline Decoded<std::optional<std::uint64_t>> read_optional_u64(JsonReader& r) { return decode_optional_u64_json(r); }
inline Decoded<std::optional<std::uint64_t>> read_optional_u64(const Content& v) {
  return decode_optional_u64_content(v);
}
template <class Id>
Decoded<Id> read_id(JsonReader& r) {
  return decode_identifier_json<Id>(r);
}
template <class Id>
Decoded<Id> read_id(const Content& v) {
  return decode_identifier_content<Id>(v);
}
template <class Id>
Decoded<Id> read_id(Content& v) {
  auto s = read_text(v);
  if (!s) return std::unexpected(s.error());
  return to_identifier<Id>(std::move(*s));
}
template <class E, class Names>
Decoded<E> read_enum(JsonReader& r, const Names& names) {
  auto i = decode_variant_json(r, std::data(names), std::size(names));
  if (!i) return std::unexpected(i.error());
  return static_cast<E>(*i);
}
template <class E, class Names>
Decoded<E> read_enum(const Content& v, const Names& names) {
  auto i = decode_variant_content(v, std::data(names), std::size(names));
  if (!i) return std::unexpected(i.error());
  return static_cast<E>(*i);
}

// Stores a decoded value into `out`, or gives the error: `return assign(out, read_text(v));`.
template <class T, class U>
DecodeStatus assign(T& out, Decoded<U>&& value) {
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value);
  return {};
}

}  // namespace kavri::contracts
