// One description of a record's fields, from which its writers and its readers come:
//
//   KAVRI_DESCRIBE(ThreadPinCommand, field("commandId", &T::command_id), field("threadId", &T::thread_id),
//                  field_if("orderKey", &T::order_key));
//
// (the macro defines `constexpr auto describe(std::type_identity<ThreadPinCommand>)` returning
// `record_fields<T>(...)`; a template record writes that function itself). Each field names its key, the
// member and how an empty member is written:
// - `field`: always written (a plain member);
// - `field_if`: a std::optional left out when empty;
// - `field_or_null`: a std::optional written as null when empty;
// - `field` on a support::Tristate: left out when absent, null when null, the value when set.
// The fields are listed in the stored order. A field reads and writes its member as the member's type says
// (json/record_codec.hpp); `.with(codec)` gives it a codec of its own (`codec.read(source, member)`,
// `codec.write(writer, value)`, either one may be left to the type). `fixed(key, codec)` is a field without a
// member: a value such as a schema version that is always written and checked when read. A description may
// start from another one (`describe(std::type_identity<Base>{})`) to list the fields of a base record first.
//
// A leading string names the record in its readers' errors ("struct Session"); `objects_only` makes the
// readers refuse the array form; `tagged("type", "image", "internally tagged enum ChatAttachment")` makes the
// record one alternative of an internally tagged enum, its tag written before its fields.
// `describe(...).specs()` is the reader's field table (field_spec.hpp), with each field's Presence as given,
// or by default: Required for a plain member, Defaulted for the others.
//
// This header stays light; json/record_codec.hpp reads and writes described records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kavri/contracts/json/field_spec.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::contracts {

enum class Written : std::uint8_t {
  Always,  // a plain member, or a Tristate (absent/null/set)
  IfSet,   // an empty optional is left out
  OrNull,  // an empty optional is written as null
};

// The codec of a field read and written as its member's type says.
struct ByType {};

template <class T, class M, class Codec = ByType>
struct RecordField {
  std::string_view key;
  M T::*member;
  Written written = Written::Always;
  Presence presence = Presence::Required;
  Codec codec{};

  // The same field, read or written by `c` (what `c` does not do is left to the member's type).
  template <class C>
  constexpr RecordField<T, M, C> with(C c) const {
    return {key, member, written, presence, c};
  }
};

// A field without a member: `codec.write(writer)` writes its value, `codec.read(source)` checks it.
template <class Codec>
struct FixedField {
  std::string_view key;
  Codec codec;
  Presence presence = Presence::Required;
};

namespace record_fields_detail {

template <class M>
inline constexpr bool kOptional = false;
template <class V>
inline constexpr bool kOptional<std::optional<V>> = true;
template <class M>
inline constexpr bool kTristate = false;
template <class V>
inline constexpr bool kTristate<support::Tristate<V>> = true;

// A field with a key of its own (not spread into the record).
template <class F>
inline constexpr bool kKeyed = requires(const F& f) { f.key; };

}  // namespace record_fields_detail

template <class T, class M>
constexpr RecordField<T, M> field(std::string_view key, M T::*member) {
  constexpr bool plain = !record_fields_detail::kTristate<M>;
  return {key, member, Written::Always, plain ? Presence::Required : Presence::Defaulted};
}
template <class T, class M>
constexpr RecordField<T, M> field(std::string_view key, M T::*member, Presence presence) {
  return {key, member, Written::Always, presence};
}
template <class T, class V>
constexpr RecordField<T, std::optional<V>> field_if(std::string_view key, std::optional<V> T::*member,
                                                    Presence presence = Presence::Defaulted) {
  return {key, member, Written::IfSet, presence};
}
template <class T, class V>
constexpr RecordField<T, std::optional<V>> field_or_null(std::string_view key, std::optional<V> T::*member,
                                                         Presence presence = Presence::Defaulted) {
  return {key, member, Written::OrNull, presence};
}
template <class Codec>
constexpr FixedField<Codec> fixed(std::string_view key, Codec codec, Presence presence = Presence::Required) {
  return {key, codec, presence};
}

// A member whose own members are written into the record's object: each entry of a map of further members,
// or what `codec.write_members(writer, member)` writes. Written only; records with one are not read.
template <class T, class M, class Codec = ByType>
struct SpreadField {
  M T::*member;
  Codec codec{};

  template <class C>
  constexpr SpreadField<T, M, C> with(C c) const {
    return {member, c};
  }
};
template <class T, class M>
constexpr SpreadField<T, M> spread(M T::*member) {
  return {member};
}

// The fields of a description: a plain aggregate, one slot per field. A std::tuple would do, but its
// constrained constructors are instantiated for every description in every unit that includes one.
template <std::size_t I, class F>
struct FieldSlot {
  F value;
};
template <class Indices, class... F>
struct FieldListOf;
template <std::size_t... I, class... F>
struct FieldListOf<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  static constexpr std::size_t size() { return sizeof...(F); }
};
template <class... F>
using FieldList = FieldListOf<std::index_sequence_for<F...>, F...>;

// The I-th field of a list.
template <std::size_t I, class F>
constexpr const F& field_at(const FieldSlot<I, F>& slot) {
  return slot.value;
}
// `fn(field...)` over all fields of a list.
template <class Fn, std::size_t... I, class... F>
constexpr decltype(auto) apply_fields(Fn&& fn, const FieldListOf<std::index_sequence<I...>, F...>& list) {
  return fn(static_cast<const FieldSlot<I, F>&>(list).value...);
}

template <class T, class... F>
struct RecordFields {
  using Record = T;

  FieldList<F...> fields;
  std::string_view name{};     // the readers' name of the record: "struct Session"
  bool object_only = false;    // readers refuse the array form
  std::string_view tag_key{};  // an internally tagged alternative: its tag's key and value,
  std::string_view tag_value{};
  std::string_view tag_enum{};  // and the readers' name of the enum: "internally tagged enum ChatAttachment"

  static constexpr std::size_t size() { return sizeof...(F); }

  // The reader's field table: keys and presences in the stored order.
  constexpr std::array<FieldSpec, sizeof...(F)> specs() const
    requires(record_fields_detail::kKeyed<F> && ...)
  {
    return apply_fields(
        [](const auto&... f) {
          return std::array<FieldSpec, sizeof...(F)>{FieldSpec{f.key, f.presence}...};
        },
        fields);
  }

  constexpr RecordFields named(std::string_view record_name) const {
    RecordFields out = *this;
    out.name = record_name;
    return out;
  }
};

// Options of a description, given among its fields.
struct ObjectsOnly {};
// Readers refuse the array form.
inline constexpr ObjectsOnly objects_only{};

struct RecordTag {
  std::string_view key;
  std::string_view value;
  std::string_view enum_name;
};
// The record is one alternative of an internally tagged enum: `tagged("type", "image", "internally tagged enum
// ChatAttachment")` writes the tag before the fields and reads it among the members or first in an array.
constexpr RecordTag tagged(std::string_view key, std::string_view value, std::string_view enum_name) {
  return {key, value, enum_name};
}

namespace record_fields_detail {

// Each argument of record_fields as the fields it lists, bound to the record type.
template <class T, class U, class M, class C>
constexpr std::tuple<RecordField<T, M, C>> bind(const RecordField<U, M, C>& f) {
  return {RecordField<T, M, C>{f.key, static_cast<M T::*>(f.member), f.written, f.presence, f.codec}};
}
template <class T, class C>
constexpr std::tuple<FixedField<C>> bind(const FixedField<C>& f) {
  return {f};
}
template <class T, class U, class M, class C>
constexpr std::tuple<SpreadField<T, M, C>> bind(const SpreadField<U, M, C>& f) {
  return {SpreadField<T, M, C>{static_cast<M T::*>(f.member), f.codec}};
}
template <class T, class U, class... G>
constexpr auto bind(const RecordFields<U, G...>& base) {
  return apply_fields([](const auto&... f) { return std::tuple_cat(bind<T>(f)...); }, base.fields);
}
template <class T>
constexpr std::tuple<> bind(ObjectsOnly) {
  return {};
}
template <class T>
constexpr std::tuple<> bind(const RecordTag&) {
  return {};
}

template <class R, class A>
constexpr void apply_option(R&, const A&) {}
template <class R>
constexpr void apply_option(R& described, ObjectsOnly) {
  described.object_only = true;
}
template <class R>
constexpr void apply_option(R& described, const RecordTag& tag) {
  described.tag_key = tag.key;
  described.tag_value = tag.value;
  described.tag_enum = tag.enum_name;
}

template <class T, class Tuple>
struct FieldsOf;
template <class T, class... F>
struct FieldsOf<T, std::tuple<F...>> {
  using type = RecordFields<T, F...>;
  static constexpr type from(const std::tuple<F...>& all) {
    return std::apply([](const auto&... f) { return type{{{f}...}}; }, all);
  }
};

template <class A>
inline constexpr bool kListsFields = false;
template <class U, class M, class C>
inline constexpr bool kListsFields<RecordField<U, M, C>> = true;
template <class C>
inline constexpr bool kListsFields<FixedField<C>> = true;
template <class U, class M, class C>
inline constexpr bool kListsFields<SpreadField<U, M, C>> = true;
template <class U, class... G>
inline constexpr bool kListsFields<RecordFields<U, G...>> = true;
template <>
inline constexpr bool kListsFields<ObjectsOnly> = true;
template <>
inline constexpr bool kListsFields<RecordTag> = true;

}  // namespace record_fields_detail

template <class A>
concept ListsFields = record_fields_detail::kListsFields<A>;

namespace record_fields_detail {

// One field bound to the record type.
template <class T, class U, class M, class C>
constexpr RecordField<T, M, C> bind_one(const RecordField<U, M, C>& f) {
  return {f.key, static_cast<M T::*>(f.member), f.written, f.presence, f.codec};
}
template <class T, class C>
constexpr FixedField<C> bind_one(const FixedField<C>& f) {
  return f;
}
template <class T, class U, class M, class C>
constexpr SpreadField<T, M, C> bind_one(const SpreadField<U, M, C>& f) {
  return {static_cast<M T::*>(f.member), f.codec};
}

template <class A>
inline constexpr bool kOneField = false;
template <class U, class M, class C>
inline constexpr bool kOneField<RecordField<U, M, C>> = true;
template <class C>
inline constexpr bool kOneField<FixedField<C>> = true;
template <class U, class M, class C>
inline constexpr bool kOneField<SpreadField<U, M, C>> = true;

template <class A>
inline constexpr bool kOption = std::is_same_v<A, ObjectsOnly> || std::is_same_v<A, RecordTag>;
template <class A>
inline constexpr bool kBase = false;
template <class U, class... G>
inline constexpr bool kBase<RecordFields<U, G...>> = true;

}  // namespace record_fields_detail

// Binds the fields to the record type, so that fields of a base class (`&Base::id`) list as the record's.
// Descriptions are compiled wherever their header is included, so the usual shapes (leading options, then a
// base description, then single fields) build their field tuple directly: std::tuple_cat over one tuple per
// field cost a tenth of a second per description.
template <class T, ListsFields... A>
constexpr auto record_fields(const A&... args);

namespace record_fields_detail {

template <class T, class First, class... Rest>
constexpr auto record_fields_from(const First& first, const Rest&... rest) {
  if constexpr (kOption<First>) {
    auto described = record_fields<T>(rest...);
    apply_option(described, first);
    return described;
  } else if constexpr (kBase<First> && (kOneField<Rest> && ...)) {
    return apply_fields(
        [&](const auto&... base) {
          return RecordFields<T, decltype(bind_one<T>(base))..., decltype(bind_one<T>(rest))...>{
              {{bind_one<T>(base)}..., {bind_one<T>(rest)}...}};
        },
        first.fields);
  } else {
    auto all = std::tuple_cat(bind<T>(first), bind<T>(rest)...);
    auto described = FieldsOf<T, decltype(all)>::from(all);
    apply_option(described, first);
    (apply_option(described, rest), ...);
    return described;
  }
}

}  // namespace record_fields_detail

template <class T, ListsFields... A>
constexpr auto record_fields(const A&... args) {
  using namespace record_fields_detail;
  if constexpr ((kOneField<A> && ...))
    return RecordFields<T, decltype(bind_one<T>(args))...>{{{bind_one<T>(args)}...}};
  else
    return record_fields_from<T>(args...);
}
// The same, named for the readers' errors: `record_fields<T>("struct Session", field(...), ...)`.
template <class T, ListsFields... A>
constexpr auto record_fields(std::string_view name, const A&... args) {
  return record_fields<T>(args...).named(name);
}

// Defines describe(std::type_identity<Record>) from its arguments as record_fields takes them, `T` naming the
// record: KAVRI_DESCRIBE(ThreadPinned, "struct ThreadPinned", field("threadId", &T::thread_id), ...);
#define KAVRI_DESCRIBE(Record, ...)                     \
  constexpr auto describe(std::type_identity<Record>) { \
    using T [[maybe_unused]] = Record;                  \
    return record_fields<T>(__VA_ARGS__);               \
  }                                                     \
  static_assert(true)

namespace record_fields_detail {

template <class T, class M, class C, class Sink>
void write_one(const T& record, const RecordField<T, M, C>& f, Sink& sink) {
  static_assert(std::is_same_v<C, ByType>, "a field with a codec of its own is written by json/record_codec.hpp");
  const M& m = record.*(f.member);
  if constexpr (kTristate<M>) {
    if (m.is_null())
      sink.null(f.key);
    else if (m.is_set())
      sink.value(f.key, m.value());
  } else if constexpr (kOptional<M>) {
    if (m)
      sink.value(f.key, *m);
    else if (f.written == Written::OrNull)
      sink.null(f.key);
  } else {
    sink.value(f.key, m);
  }
}

}  // namespace record_fields_detail

// Hands each member that is written to the sink (`sink.value(key, member)` or `sink.null(key)`), in the
// described order. A record derived from the described one is written as that one.
template <class T, class... F, class Sink>
void write_record_fields(const std::type_identity_t<T>& record, const RecordFields<T, F...>& described, Sink& sink) {
  apply_fields([&](const auto&... f) { (record_fields_detail::write_one(record, f, sink), ...); }, described.fields);
}

}  // namespace kavri::contracts
