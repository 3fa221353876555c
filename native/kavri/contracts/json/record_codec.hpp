// Reading and writing records from their descriptions (json/record_fields.hpp).
//
// Writing: `write_value(w, v)` writes any value with a writer of json/writers.hpp (or support::JsonWriter):
// described records as objects of their fields in the described order, enums by name (`enum_names(v)`,
// found by argument-dependent lookup beside the enum), identifiers and texts as strings, counts, flags and
// numbers as they are (a whole number below 2^53 held as a double is written as an integer), free JSON as
// it is, optionals as null when empty, variants as their alternative, maps as objects, lists element by
// element.
//
// Reading: `read_value(source, v)` reads the same forms back from JSON text (a JsonReader standing at the
// value), from a buffered value, or from a buffered value the caller owns (a `Content&`, whose strings are
// moved out). Records are read in object or array form by their field table (json/record.hpp); an optional
// reads null as none, a three-state member null as null.
//
// A type may give its own codec: `value_codec(std::type_identity<V>)`, found by argument-dependent lookup,
// returns an object with `read(source, v)` and/or `write(w, v)`; what it leaves out comes from the type's
// description. A family of records named alike in errors may give `record_name(std::type_identity<T>)`. Only
// implementation files include this header (it brings in nlohmann).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/contracts/json/writers.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

namespace codec_detail {

using record_fields_detail::kOptional;
using record_fields_detail::kTristate;

template <class V>
inline constexpr bool kVariant = false;
template <class... A>
inline constexpr bool kVariant<std::variant<A...>> = true;
template <class V>
inline constexpr bool kVector = false;
template <class E, class A>
inline constexpr bool kVector<std::vector<E, A>> = true;
template <class V>
inline constexpr bool kStringMap = false;
template <class E, class C, class A>
inline constexpr bool kStringMap<std::map<std::string, E, C, A>> = true;

template <class V>
concept Described = requires {
  describe(std::type_identity<V>{});
};

template <class V>
concept IdentifierType = requires(const V& v) {
  { v.view() } -> std::convertible_to<std::string_view>;
  V::make(std::string());
};

// What an optional or three-state member holds.
template <class V>
struct Held;
template <class V>
struct Held<std::optional<V>> {
  using type = V;
};
template <class V>
struct Held<support::Tristate<V>> {
  using type = V;
};

template <class T>
inline constexpr auto kDescription = describe(std::type_identity<T>{});

// Whole numbers held as doubles are written as integers, as the interface writes them.
inline constexpr double kLargestExactInteger = 9007199254740991.0;  // 2^53 - 1

}  // namespace codec_detail

// ---- writing ----

template <class W, class V>
void write_value(W& w, const V& v);

template <class W, class T>
void write_record(W& w, const T& record);

namespace codec_detail {

template <class W, class C, class V>
void write_with(W& w, const C& codec, const V& v) {
  if constexpr (requires { codec.write(w, v); })
    codec.write(w, v);
  else
    write_value(w, v);
}

// A record may be written by the description of a record it derives from.
template <class W, class R, class D, class M, class C>
void write_field(W& w, const R& record, const RecordField<D, M, C>& f) {
  const M& m = record.*(f.member);
  if constexpr (kTristate<M>) {
    if (m.is_null())
      w.key(f.key).null();
    else if (m.is_set())
      write_with(w.key(f.key), f.codec, m.value());
  } else if constexpr (kOptional<M>) {
    if (m)
      write_with(w.key(f.key), f.codec, *m);
    else if (f.written == Written::OrNull)
      w.key(f.key).null();
  } else {
    write_with(w.key(f.key), f.codec, m);
  }
}

template <class W, class R, class C>
void write_field(W& w, const R&, const FixedField<C>& f) {
  f.codec.write(w.key(f.key));
}

template <class W, class R, class D, class M, class C>
void write_field(W& w, const R& record, const SpreadField<D, M, C>& f) {
  const M& m = record.*(f.member);
  if constexpr (requires { f.codec.write_members(w, m); }) {
    f.codec.write_members(w, m);
  } else {
    for (const auto& [key, item] : m) write_value(w.key(key), item);
  }
}

}  // namespace codec_detail

// The record's members (its tag first when it has one) into an object already begun.
template <class W, class T>
void write_record_members(W& w, const T& record) {
  static constexpr const auto& d = codec_detail::kDescription<T>;
  if constexpr (!d.tag_key.empty()) w.key(d.tag_key).value(d.tag_value);
  apply_fields([&](const auto&... f) { (codec_detail::write_field(w, record, f), ...); }, d.fields);
}

template <class W, class T>
void write_record(W& w, const T& record) {
  w.begin_object();
  write_record_members(w, record);
  w.end_object();
}

template <class W, class V>
void write_value(W& w, const V& v) {
  using namespace codec_detail;
  if constexpr (requires { value_codec(std::type_identity<V>{}).write(w, v); }) {
    value_codec(std::type_identity<V>{}).write(w, v);
  } else if constexpr (Described<V>) {
    write_record(w, v);
  } else if constexpr (std::is_same_v<V, bool>) {
    w.value(v);
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    w.value(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_integral_v<V>) {
    w.value(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<V>) {
    const double d = v;
    if (d >= 0 && d <= kLargestExactInteger && std::trunc(d) == d)
      w.value(static_cast<std::uint64_t>(d));
    else if (d < 0 && d >= -kLargestExactInteger && std::trunc(d) == d)
      w.value(static_cast<std::int64_t>(d));
    else
      w.value(d);
  } else if constexpr (std::is_enum_v<V>) {
    w.value(enum_names(v)[static_cast<std::size_t>(v)]);
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    w.value(std::string_view(v));
  } else if constexpr (IdentifierType<V>) {
    w.value(v.view());
  } else if constexpr (std::is_same_v<V, JsonValue>) {
    w.value(json_of(v));
  } else if constexpr (std::is_same_v<V, support::Json>) {
    w.value(v);
  } else if constexpr (kOptional<V>) {
    if (v)
      write_value(w, *v);
    else
      w.null();
  } else if constexpr (kVariant<V>) {
    std::visit([&](const auto& alternative) { write_value(w, alternative); }, v);
  } else if constexpr (kStringMap<V>) {
    w.begin_object();
    for (const auto& [key, item] : v) write_value(w.key(key), item);
    w.end_object();
  } else {
    static_assert(kVector<V>, "no written form for this type");
    if constexpr (requires { w.begin_array(v.size()); })
      w.begin_array(v.size());
    else
      w.begin_array();
    for (const auto& item : v) write_value(w, item);
    w.end_array();
  }
}

// A value as a value tree.
template <class V>
support::Json value_tree(const V& v) {
  support::Json out;
  TreeWriter w(out);
  write_value(w, v);
  return out;
}

// A value as compact text, appended to `out`.
template <class V>
void append_value_text(std::string& out, const V& v) {
  TextWriter w(out);
  write_value(w, v);
}

// ---- codecs shared by several records ----

// A fixed name, such as the one role of the message of a turn start: written as it is, and read as the one
// name of a closed list ("unknown variant `x`, expected `user`").
struct FixedName {
  std::string_view name;

  template <class W>
  void write(W& w) const {
    w.value(name);
  }
  DecodeStatus read(JsonReader& r) const {
    auto index = decode_variant_json(r, &name, 1);
    if (!index) return std::unexpected(std::move(index).error());
    return {};
  }
  // Any held form (Content, or an instance's own held value with its decode_variant_content beside it).
  template <class V>
    requires(!std::is_same_v<V, JsonReader>)
  DecodeStatus read(const V& v) const {
    auto index = decode_variant_content(v, &name, 1);
    if (!index) return std::unexpected(std::move(index).error());
    return {};
  }
};

// ---- reading ----

// A list of values, each read by `one(element source, item)`: from text (a JsonReader standing at the list) or
// from a buffered list ("invalid type: ..., expected a sequence" for any other value).
template <class Src, class V, class One>
DecodeStatus read_list(Src& src, std::vector<V>& out, One&& one) {
  if constexpr (std::is_same_v<Src, JsonReader>) {
    if (auto st = src.begin_array(); !st) return st;
    out.clear();
    while (true) {
      auto more = src.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      V item{};
      if (auto st = one(src, item); !st) return st;
      out.push_back(std::move(item));
    }
  } else {
    if (!src.is_array()) return decode_fail(invalid_type(describe_content(src), "a sequence"));
    out.clear();
    out.reserve(std::min<std::size_t>(src.size(), 16384));
    for (auto& element : src) {
      V item{};
      if (auto st = one(element, item); !st) return st;
      out.push_back(std::move(item));
    }
    return {};
  }
}

// A record that is only ever an object: anything else fails, naming the record as `expecting`.
inline DecodeStatus require_object(JsonReader& r, std::string_view expecting) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::Object) return {};
  if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  return std::unexpected(r.invalid_type_here(expecting));
}
inline DecodeStatus require_object(const Content& v, std::string_view expecting) {
  if (v.is_object()) return {};
  return decode_fail(invalid_type(describe_content(v), expecting));
}


template <class Src, class V>
DecodeStatus read_value(Src& src, V& out);

template <class Src, class T>
DecodeStatus read_record(Src& src, T& out);

// Reads a value of type V: `auto v = read_as<ThreadOrigin>(source)`. On the JSON-text path every error
// carries the reader's position.
template <class V, class Src>
Decoded<V> read_as(Src& src) {
  V out{};
  if (auto st = read_value(src, out); !st) {
    if constexpr (std::is_same_v<Src, JsonReader>)
      return std::unexpected(src.locate(std::move(st).error()));
    else
      return std::unexpected(std::move(st).error());
  }
  return out;
}

namespace codec_detail {

// Consumes a null and says so; anything else is left for the value's reader.
inline Decoded<bool> take_null(JsonReader& r) { return r.read_null_if_present(); }
inline Decoded<bool> take_null(const Content& v) { return v.is_null(); }

template <class Src, class C, class M>
DecodeStatus read_with(Src& src, const C& codec, M& member) {
  if constexpr (requires { codec.read(src, member); })
    return codec.read(src, member);
  else
    return read_value(src, member);
}

template <class Src, class R, class D, class M, class C>
DecodeStatus read_field(Src& src, R& out, const RecordField<D, M, C>& f) {
  return read_with(src, f.codec, out.*(f.member));
}
template <class Src, class R, class C>
DecodeStatus read_field(Src& src, R&, const FixedField<C>& f) {
  return f.codec.read(src);
}

template <class T, class Src, std::size_t I>
DecodeStatus read_field_at(Src& src, T& out) {
  return read_field(src, out, field_at<I>(kDescription<T>.fields));
}

template <class T, class Src, std::size_t... I>
constexpr auto field_readers(std::index_sequence<I...>) {
  return std::array<DecodeStatus (*)(Src&, T&), sizeof...(I)>{&read_field_at<T, Src, I>...};
}

// How readers name the record: `record_name(std::type_identity<T>)` beside the record where a family of records
// is named alike, else the description's name.
template <class T>
constexpr std::string_view name_of_record() {
  if constexpr (requires { record_name(std::type_identity<T>{}); })
    return record_name(std::type_identity<T>{});
  else
    return kDescription<T>.name;
}

// Per record: its field table, and per source the reader of each field.
template <class T>
inline constexpr auto kFieldSpecs = kDescription<T>.specs();
template <class T>
inline constexpr RecordSpec kRecordSpec{name_of_record<T>(), kFieldSpecs<T>};
template <class T, class Src>
inline constexpr auto kFieldReaders = field_readers<T, Src>(std::make_index_sequence<kDescription<T>.size()>{});

template <class Src, class T>
DecodeStatus read_fields(Src& src, T& out) {
  return decode_record(src, kRecordSpec<T>, [&](std::size_t i, auto& v) -> DecodeStatus {
    return kFieldReaders<T, std::remove_reference_t<decltype(v)>>[i](v, out);
  });
}

// The tag of an internally tagged alternative on the buffered path: its name, or its index 0.
inline DecodeStatus check_tag(const Content& tag, std::string_view value) {
  const std::array<std::string_view, 1> names = {value};
  if (tag.is_string()) {
    const auto& name = tag.get_ref<const std::string&>();
    if (name == value) return {};
    return decode_fail(unknown_variant(name, names));
  }
  if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
    const auto index = tag.get<std::uint64_t>();
    if (index == 0) return {};
    return decode_fail(invalid_value(Unexpected::of_unsigned(index), "variant index 0 <= i < 1"));
  }
  return decode_fail(invalid_type(describe_content(tag), "variant identifier"));
}

// An internally tagged alternative: an object with the tag among its members, or an array whose first
// element is the tag and whose others are the fields in order.
template <class T, class V>
requires std::is_same_v<std::remove_const_t<V>, Content> DecodeStatus read_tagged(V& v, T& out) {
  constexpr const auto& d = kDescription<T>;
  auto field = [&](std::size_t i, auto& member) -> DecodeStatus { return kFieldReaders<T, V>[i](member, out); };
  if (v.is_object()) {
    auto tag = v.find(d.tag_key);
    if (tag == v.end()) return decode_fail(missing_field(d.tag_key));
    if (auto st = check_tag(*tag, d.tag_value); !st) return st;
    std::vector<std::pair<std::string_view, V&>> held;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != d.tag_key) held.emplace_back(it.key(), it.value());
    return decode_record_entries(held, kRecordSpec<T>, field);
  }
  if (v.is_array()) {
    if (v.empty()) return decode_fail(missing_field(d.tag_key));
    if (auto st = check_tag(v.front(), d.tag_value); !st) return st;
    if constexpr (std::is_const_v<V>) {
      Content rest = Content::array();
      for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
      return decode_record(std::as_const(rest), kRecordSpec<T>, field);
    } else {
      v.erase(v.begin());  // the rest are the fields
      return decode_record(v, kRecordSpec<T>, field);
    }
  }
  return decode_fail(invalid_type(describe_content(v), d.tag_enum));
}

// From JSON text the members other than the tag are set aside while the tag is looked for, and read as held
// values.
template <class T>
DecodeStatus read_tagged(JsonReader& r, T& out) {
  constexpr const auto& d = kDescription<T>;
  auto field = [&](std::size_t i, const Content& member) -> DecodeStatus {
    return kFieldReaders<T, const Content>[i](member, out);
  };
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  auto read_tag = [&r, &d]() -> DecodeStatus {
    auto tag = r.read_string_view("variant identifier");
    if (!tag) return std::unexpected(tag.error());
    if (*tag != d.tag_value)
      return std::unexpected(r.error_here(unknown_variant(*tag, std::array<std::string_view, 1>{d.tag_value})));
    return {};
  };
  if (*kind == JsonKind::Object) {
    std::vector<std::pair<std::string, Content>> held;
    auto tagged = hold_members(r, d.tag_key, held, read_tag);
    if (!tagged) return std::unexpected(std::move(tagged).error());
    if (!*tagged) return std::unexpected(r.locate(DecodeError(missing_field(d.tag_key))));
    if (auto st = decode_record_entries(held, kRecordSpec<T>, field); !st)
      return std::unexpected(r.locate(std::move(st).error()));
    return {};
  }
  if (*kind == JsonKind::Array) {
    if (auto st = r.begin_array(); !st) return st;
    auto first = r.next_element();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(r.locate(DecodeError(missing_field(d.tag_key))));
    if (auto st = read_tag(); !st) return st;
    auto rest = hold_elements(r);
    if (!rest) return std::unexpected(std::move(rest).error());
    if (auto st = decode_record(std::as_const(*rest), kRecordSpec<T>, field); !st)
      return std::unexpected(r.locate(std::move(st).error()));
    return {};
  }
  if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  return std::unexpected(r.invalid_type_here(d.tag_enum));
}

}  // namespace codec_detail

template <class Src, class T>
DecodeStatus read_record(Src& src, T& out) {
  static constexpr const auto& d = codec_detail::kDescription<T>;
  if constexpr (!d.tag_key.empty()) {
    return codec_detail::read_tagged(src, out);
  } else {
    if constexpr (d.object_only) {
      if (auto st = require_object(src, codec_detail::name_of_record<T>()); !st) return st;
    }
    return codec_detail::read_fields(src, out);
  }
}

template <class Src, class V>
DecodeStatus read_value(Src& src, V& out) {
  using namespace codec_detail;
  if constexpr (requires { value_codec(std::type_identity<V>{}).read(src, out); }) {
    return value_codec(std::type_identity<V>{}).read(src, out);
  } else if constexpr (Described<V>) {
    return read_record(src, out);
  } else if constexpr (kOptional<V> || kTristate<V>) {
    auto null = take_null(src);
    if (!null) return std::unexpected(std::move(null).error());
    if (*null) {
      if constexpr (kTristate<V>)
        out = V::null();
      else
        out.reset();
      return {};
    }
    typename Held<V>::type value{};
    if (auto st = read_value(src, value); !st) return st;
    out = std::move(value);
    return {};
  } else if constexpr (std::is_same_v<V, bool>) {
    return assign(out, read_bool(src));
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    return assign(out, read_u64(src));
  } else if constexpr (std::is_enum_v<V>) {
    return assign(out, read_enum<V>(src, enum_names(V{})));
  } else if constexpr (std::is_same_v<V, std::string>) {
    return assign(out, read_text(src));
  } else if constexpr (IdentifierType<V>) {
    return assign(out, read_id<V>(src));
  } else if constexpr (std::is_same_v<V, JsonValue>) {
    return assign(out, read_json_value(src));
  } else if constexpr (std::is_same_v<V, JsonObjectMap>) {
    if constexpr (std::is_same_v<Src, JsonReader>)
      return assign(out, decode_json_map_json(src));
    else
      return assign(out, decode_json_map_content(src));
  } else {
    static_assert(kVector<V>, "no read form for this type");
    return read_list(src, out, [](auto& element, auto& item) { return read_value(element, item); });
  }
}

}  // namespace kavri::contracts
