// Decoding of "object or array form" records from a field table, on both paths: JSON text (a
// JsonReader standing at the value) and a buffered value. A record decoder declares its fields and
// gives one callback that decodes field i from either source:
//
//   constexpr FieldSpec kFields[] = {{"threadId"}, {"planId"}};
//   constexpr RecordSpec kSpec{"struct SourceProposedPlanRef", kFields};
//   auto st = decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {...});
//
// Object form: keys matched exactly (length, then bytes), unlisted keys skipped with their value, a
// listed key given twice fails with "duplicate field `k`" before its second value is read, and after
// the object the first absent required field fails with "missing field `k`". Array form: the fields in
// order; an array that ends early gives the defaulted fields their defaults and fails at the first
// other field with "invalid length i, expected struct X with N elements"; a longer array fails with
// the reader's "trailing characters" (text) or "invalid length n, expected N elements in sequence"
// (buffered). The callback is only called for fields that are given, so the record's own default member
// values are the defaults. A three-state field is a Defaulted one whose callback stores "given as none"
// for null and "given" otherwise; left untouched it stays "not given". Only implementation files include
// this header (it brings in nlohmann/json).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/field_spec.hpp"
#include "kavri/contracts/json/reader.hpp"

namespace kavri::contracts {

namespace record_detail {

inline DecodeError missing_after_object(const RecordSpec& spec, std::uint64_t seen, bool& any) {
  any = false;
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
      any = true;
      return DecodeError(missing_field(spec.fields[i].key));
    }
  }
  return DecodeError();
}

// The first field at or after `from` that a short array cannot leave out, or fields.size().
inline std::size_t first_needed(const RecordSpec& spec, std::size_t from) {
  for (std::size_t j = from; j < spec.fields.size(); ++j)
    if (spec.fields[j].presence != Presence::Defaulted) return j;
  return spec.fields.size();
}

}  // namespace record_detail

// A field callback handed to the record walkers without making them templates: each record type only adds
// this small thunk, and the walkers themselves are compiled once (record.cpp).
template <class Src>
struct FieldCallback {
  void* context;
  DecodeStatus (*call)(void* context, std::size_t i, Src& source);

  DecodeStatus operator()(std::size_t i, Src& source) const { return call(context, i, source); }
};

template <class Src, class F>
FieldCallback<Src> field_callback(F& field) {
  return {const_cast<void*>(static_cast<const void*>(&field)),
          [](void* context, std::size_t i, Src& source) -> DecodeStatus { return (*static_cast<F*>(context))(i, source); }};
}

DecodeStatus decode_record_with(JsonReader& r, const RecordSpec& spec, FieldCallback<JsonReader> field);

template <class F>
DecodeStatus decode_record(JsonReader& r, const RecordSpec& spec, F&& field) {
  return decode_record_with(r, spec, field_callback<JsonReader>(field));
}

// Content as a held form (declared before the walker: Content's own namespace is nlohmann's, so these
// are found by ordinary lookup, not by argument-dependent lookup).
inline bool held_is_object(const Content& v) { return v.is_object(); }
inline bool held_is_array(const Content& v) { return v.is_array(); }
inline std::size_t held_size(const Content& v) { return v.size(); }
inline const Content& held_element(const Content& v, std::size_t i) { return v[i]; }
template <class F>
DecodeStatus for_each_held_member(const Content& v, F&& f) {
  for (auto it = v.begin(); it != v.end(); ++it)
    if (auto st = f(std::string_view(it.key()), it.value()); !st) return st;
  return {};
}

// The held path, for any held form of a value: Content here (one entry per key), or an instance's own
// held value that keeps members in document order with repeated keys (the legacy records). A held form
// gives, beside its type: held_is_object, held_is_array, held_size and held_element (arrays),
// for_each_held_member (objects: calls f(key, value) in order, stops at the first failure) and
// describe_content (the value as messages name it). A repeated key fails here as on the text path.
template <class V, class F>
DecodeStatus decode_held_record(V& v, const RecordSpec& spec, F&& field) {
  const std::size_t n = spec.fields.size();
  if (held_is_object(v)) {
    std::uint64_t seen = 0;
    auto st = for_each_held_member(v, [&](std::string_view key, auto& value) -> DecodeStatus {
      const std::size_t i = match_record_field(spec, key);
      if (i == n) return {};
      if (seen & (std::uint64_t{1} << i)) return decode_fail(duplicate_field(spec.fields[i].key));
      seen |= std::uint64_t{1} << i;
      return field(i, value);
    });
    if (!st) return st;
    bool any = false;
    auto missing = record_detail::missing_after_object(spec, seen, any);
    if (any) return std::unexpected(std::move(missing));
    return {};
  }
  if (held_is_array(v)) {
    const std::size_t given = held_size(v);
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= given) {
        const std::size_t j = record_detail::first_needed(spec, i);
        if (j == n) return {};
        return decode_fail(invalid_length(j, struct_with_elements(spec.expecting, n)));
      }
      if (auto st = field(i, held_element(v, i)); !st) return st;
    }
    if (given > n) return decode_fail(invalid_sequence_length(given, n));
    return {};
  }
  return decode_fail(invalid_type(describe_content(v), spec.expecting));
}

DecodeStatus decode_record_with(const Content& v, const RecordSpec& spec, FieldCallback<const Content> field);

template <class F>
DecodeStatus decode_record(const Content& v, const RecordSpec& spec, F&& field) {
  return decode_record_with(v, spec, field_callback<const Content>(field));
}

// The buffered path over a value the caller owns and may change: each field is handed over mutable, so that
// its reader can move strings out of it instead of copying them.
template <class F>
DecodeStatus decode_record(Content& v, const RecordSpec& spec, F&& field) {
  return decode_record(std::as_const(v), spec,
                       [&](std::size_t i, const Content& member) { return field(i, const_cast<Content&>(member)); });
}

// The object form over members held in the order written, repeated keys kept (members set aside while
// a tag was looked for); same rules as the object form of the text path.
template <class Entries, class F>
DecodeStatus decode_record_entries(const Entries& entries, const RecordSpec& spec, F&& field) {
  const std::size_t n = spec.fields.size();
  std::uint64_t seen = 0;
  for (const auto& [key, value] : entries) {
    const std::size_t i = match_record_field(spec, key);
    if (i == n) continue;
    if (seen & (std::uint64_t{1} << i)) return decode_fail(duplicate_field(spec.fields[i].key));
    seen |= std::uint64_t{1} << i;
    if (auto st = field(i, value); !st) return st;
  }
  bool any = false;
  auto missing = record_detail::missing_after_object(spec, seen, any);
  if (any) return std::unexpected(std::move(missing));
  return {};
}

// Internally tagged records from JSON text: the object's members other than the tag are read into memory
// while `read_tag()` reads the tag where it stands (a repeated tag fails). Gives whether the tag was met.
template <class ReadTag>
Decoded<bool> hold_members(JsonReader& r, std::string_view tag, std::vector<std::pair<std::string, Content>>& held,
                           ReadTag&& read_tag) {
  if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
  bool tagged = false;
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return tagged;
    if (**key == tag) {
      if (tagged) return std::unexpected(r.locate_after(DecodeError(duplicate_field(tag)), '}'));
      tagged = true;
      if (auto st = read_tag(); !st) return std::unexpected(std::move(st).error());
      continue;
    }
    std::string name(**key);
    auto value = r.read_content();
    if (!value) return std::unexpected(value.error());
    held.emplace_back(std::move(name), std::move(*value));
  }
}

// The elements left in an array, read into memory up to its closing bracket.
inline Decoded<Content> hold_elements(JsonReader& r) {
  Content rest = Content::array();
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return rest;
    auto value = r.read_content();
    if (!value) return std::unexpected(value.error());
    rest.push_back(std::move(*value));
  }
}

}  // namespace kavri::contracts
