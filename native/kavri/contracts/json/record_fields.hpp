// One description of a record's fields, from which its writers and its reader's field table come:
//
//   constexpr auto describe(std::type_identity<ThreadPinCommand>) {
//     using T = ThreadPinCommand;
//     return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
//                             field_if("orderKey", &T::order_key));
//   }
//
// Each field names its key, the member and how an empty member is written:
// - `field`: always written (a plain member);
// - `field_if`: a std::optional left out when empty;
// - `field_or_null`: a std::optional written as null when empty;
// - `field` on a support::Tristate: left out when absent, null when null, the value when set.
// The fields are listed in the stored order. `write_record_fields` hands each written member to a sink
// (`sink.value(key, member)` or `sink.null(key)`), so the value-tree and the text writers share the walk;
// `describe(...).specs()` is the FieldSpec table a reader of the record declares (record.hpp), with each
// field's Presence as given, or by default: Required for a plain member, Defaulted for the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kavri/contracts/json/record.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::contracts {

enum class Written : std::uint8_t {
  Always,  // a plain member, or a Tristate (absent/null/set)
  IfSet,   // an empty optional is left out
  OrNull,  // an empty optional is written as null
};

template <class T, class M>
struct RecordField {
  std::string_view key;
  M T::*member;
  Written written = Written::Always;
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

template <class T, class... M>
struct RecordFields {
  std::tuple<RecordField<T, M>...> fields;

  static constexpr std::size_t size() { return sizeof...(M); }

  // The reader's field table: keys and presences in the stored order.
  constexpr std::array<FieldSpec, sizeof...(M)> specs() const {
    return std::apply(
        [](const auto&... f) {
          return std::array<FieldSpec, sizeof...(M)>{FieldSpec{f.key, f.presence}...};
        },
        fields);
  }
};

// Binds the fields to the record type, so that fields of a base class (`&Base::id`) list as the record's.
template <class T, class... U, class... M>
constexpr RecordFields<T, M...> record_fields(RecordField<U, M>... f) {
  return {{RecordField<T, M>{f.key, static_cast<M T::*>(f.member), f.written, f.presence}...}};
}

namespace record_fields_detail {

template <class T, class M, class Sink>
void write_one(const T& record, const RecordField<T, M>& f, Sink& sink) {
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

// Hands each member that is written to the sink, in the described order. A record derived from the
// described one is written as that one.
template <class T, class... M, class Sink>
void write_record_fields(const std::type_identity_t<T>& record, const RecordFields<T, M...>& described, Sink& sink) {
  std::apply([&](const auto&... f) { (record_fields_detail::write_one(record, f, sink), ...); }, described.fields);
}

}  // namespace kavri::contracts
