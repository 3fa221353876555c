// Readers shared by the settings and configuration decoders. Every record of these documents is a JSON
// object; its fields are read through the shared field tables, from JSON text or a buffered value alike.
// Scalars are checked on the buffered value (the text path reads the one value first), so each check is
// written once. Only implementation files include this header (it brings in nlohmann/json).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/contracts/settings/records.hpp"

namespace kavri::contracts::settings::detail {

using support::Json;

// Trimming as the interface does it: Unicode White_Space and the byte order mark.
std::string_view trim_text(std::string_view text);
// Length in UTF-16 code units.
std::size_t utf16_length(std::string_view text);

// ---- checks on one buffered value ----

Decoded<std::string> text_of(const Content& v);
Decoded<std::string> trimmed_of(const Content& v);           // may come out empty
Decoded<std::string> trimmed_nonempty_of(const Content& v);  // must not come out empty
Decoded<bool> bool_of(const Content& v);
Decoded<double> number_of(const Content& v);
Decoded<std::vector<std::string>> text_list_of(const Content& v);
// A provider instance id or driver kind: trimmed, 1 to 64 characters, a letter then letters, digits, _ and -.
Decoded<std::string> slug_of(const Content& v);
Decoded<std::size_t> name_of(const Content& v, const std::string_view* names, std::size_t count);
template <class E, class Names>
Decoded<E> enum_of(const Content& v, const Names& names) {
  auto i = name_of(v, std::data(names), std::size(names));
  if (!i) return std::unexpected(i.error());
  return static_cast<E>(*i);
}

// ---- either source ----

// Runs `check` on the next value: read into memory from text, used in place when buffered.
template <class F>
auto read_with(JsonReader& r, F&& check) -> decltype(check(std::declval<const Content&>())) {
  auto c = r.read_content();
  if (!c) return std::unexpected(c.error());
  return check(*c);
}
template <class F>
auto read_with(const Content& v, F&& check) -> decltype(check(v)) {
  return check(v);
}

// null in its place gives none; anything else `check`.
template <class F>
auto nullable(F check) {
  return [check](const Content& v) -> Decoded<std::optional<typename decltype(check(v))::value_type>> {
    using T = typename decltype(check(v))::value_type;
    if (v.is_null()) return std::optional<T>();
    auto got = check(v);
    if (!got) return std::unexpected(got.error());
    return std::optional<T>(std::move(*got));
  };
}

inline Decoded<Content> any_of(const Content& v) { return v; }

// The record must be a JSON object; `expecting` names it in the error ("struct ServerSettings").
DecodeStatus require_object(JsonReader& r, std::string_view expecting);
DecodeStatus require_object(const Content& v, std::string_view expecting);

template <class Src, class F>
DecodeStatus read_object(Src& src, const RecordSpec& spec, F&& field) {
  if (auto st = require_object(src, spec.expecting); !st) return st;
  return decode_record(src, spec, std::forward<F>(field));
}

// A list whose every element must decode: `one(element source, T&)` gives a status.
template <class T, class F>
DecodeStatus read_list(JsonReader& r, std::vector<T>& out, F&& one) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::Array) return std::unexpected(r.invalid_type_here("a sequence"));
  if (auto st = r.begin_array(); !st) return st;
  out.clear();
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    T item;
    if (auto st = one(r, item); !st) return st;
    out.push_back(std::move(item));
  }
}
template <class T, class F>
DecodeStatus read_list(const Content& v, std::vector<T>& out, F&& one) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  out.clear();
  for (const auto& element : v) {
    T item;
    if (auto st = one(element, item); !st) return st;
    out.push_back(std::move(item));
  }
  return {};
}

// A tolerant list: elements that do not decode are dropped; only a value that is not a list fails.
template <class T, class F>
DecodeStatus read_tolerant_list(const Content& v, std::vector<T>& out, F&& one) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  out.clear();
  for (const auto& element : v) {
    T item;
    if (one(element, item)) out.push_back(std::move(item));
  }
  return {};
}
template <class T, class F>
DecodeStatus read_tolerant_list(JsonReader& r, std::vector<T>& out, F&& one) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::Array) return std::unexpected(r.invalid_type_here("a sequence"));
  auto c = r.read_content();
  if (!c) return std::unexpected(c.error());
  return read_tolerant_list(*c, out, std::forward<F>(one));
}

template <class T, class U>
DecodeStatus put(T& out, Decoded<U>&& value) {
  if (!value) return std::unexpected(std::move(value).error());
  out = std::move(*value);
  return {};
}

// ---- shared records ----

// A model selection; the earlier form naming the driver under `provider` is read too.
Decoded<ModelSelection> model_selection_of(const Content& v);
// The chosen options, as a list or in the earlier object form (id to value).
Decoded<std::vector<ProviderOptionSelection>> option_selections_of(const Content& v);

// ---- writing ----

// A whole number within 2^53 is written as an integer, anything else as a floating-point number.
Json number_json(double value);
Json model_selection_json(const ModelSelection& selection);
Json text_list_json(const std::vector<std::string>& items);

template <class E, std::size_t N>
Json name_json(E value, const std::array<std::string_view, N>& names) {
  return Json(std::string(names[static_cast<std::size_t>(value)]));
}

}  // namespace kavri::contracts::settings::detail
