// Table-driven decoding of the records and commands a client sends, on the parsed value the decoder owns:
// each field names its key, its presence and the setter that decodes the value into the record. Setters
// may move strings out of the value. Only implementation files include this header.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::contracts::internal {

template <class T>
using Setter = DecodeStatus (*)(T&, Content&);

template <class T>
struct Field {
  std::string_view key;
  Presence presence;
  Setter<T> set;
};

// Decodes `value` (an object, or an array holding the fields in order) into `out` by the table. The value
// is owned by the caller and may be changed: setters take strings out of it.
template <class T, std::size_t N>
DecodeStatus decode_fields(Content& value, std::string_view expecting, const std::array<Field<T>, N>& table, T& out) {
  std::array<FieldSpec, N> specs;
  for (std::size_t i = 0; i < N; ++i) specs[i] = FieldSpec{table[i].key, table[i].presence};
  const RecordSpec spec{expecting, specs};
  return decode_record(std::as_const(value), spec, [&](std::size_t i, const Content& field) -> DecodeStatus {
    return table[i].set(out, const_cast<Content&>(field));  // the value is ours, see above
  });
}

inline DecodeStatus take_text(std::string& out, Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  out = std::move(v.get_ref<std::string&>());
  return {};
}
inline DecodeStatus take_optional_text(std::optional<std::string>& out, Content& v) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto st = take_text(text, v); !st) return st;
  out = std::move(text);
  return {};
}
inline DecodeStatus take_tristate_text(support::Tristate<std::string>& out, Content& v) {
  if (v.is_null()) {
    out = support::Tristate<std::string>::null();
    return {};
  }
  std::string text;
  if (auto st = take_text(text, v); !st) return st;
  out = std::move(text);
  return {};
}
template <class Id>
DecodeStatus take_id(Id& out, Content& v) {
  std::string text;
  if (auto st = take_text(text, v); !st) return st;
  return assign(out, to_identifier<Id>(std::move(text)));
}
template <class Id>
DecodeStatus take_optional_id(std::optional<Id>& out, Content& v) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Id id;
  if (auto st = take_id(id, v); !st) return st;
  out = std::move(id);
  return {};
}
inline DecodeStatus take_optional_bool(std::optional<bool>& out, Content& v) {
  return assign(out, decode_optional_bool_content(v));
}
inline DecodeStatus take_u64(std::uint64_t& out, Content& v) { return assign(out, decode_u64_content(v)); }

// A nested record that may be absent or null (both none); `decode` reads any other value.
template <class R, class Decode>
DecodeStatus take_optional_record(std::optional<R>& out, Content& v, Decode&& decode) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto decoded = decode(v);
  if (!decoded) return std::unexpected(std::move(decoded).error());
  out = std::move(*decoded);
  return {};
}

}  // namespace kavri::contracts::internal
