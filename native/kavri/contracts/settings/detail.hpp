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
#include "kavri/contracts/json/record_codec.hpp"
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
constexpr auto nullable(F check) {
  return [check](const Content& v) -> Decoded<std::optional<typename decltype(check(v))::value_type>> {
    using T = typename decltype(check(v))::value_type;
    if (v.is_null()) return std::optional<T>();
    auto got = check(v);
    if (!got) return std::unexpected(got.error());
    return std::optional<T>(std::move(*got));
  };
}

inline Decoded<Content> any_of(const Content& v) { return v; }

template <class Src, class F>
DecodeStatus read_object(Src& src, const RecordSpec& spec, F&& field) {
  if (auto st = require_object(src, spec.expecting); !st) return st;
  return decode_record(src, spec, std::forward<F>(field));
}

// A list whose every element must decode: `one(element source, T&)` gives a status. From text, a value that is
// no list is named before the end of the text is noticed.
template <class T, class F>
DecodeStatus read_list(JsonReader& r, std::vector<T>& out, F&& one) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::Array) return std::unexpected(r.invalid_type_here("a sequence"));
  return contracts::read_list(r, out, std::forward<F>(one));
}
template <class T, class F>
DecodeStatus read_list(const Content& v, std::vector<T>& out, F&& one) {
  return contracts::read_list(v, out, std::forward<F>(one));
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

// ---- field codecs (json/record_fields.hpp) of the settings records ----

// A field checked on its value (read into memory first from text): `.with(check(trimmed_of))`. An optional
// member takes what the check gives; null is the check's business.
template <class F>
struct Check {
  F check;
  template <class Src, class M>
  DecodeStatus read(Src& src, M& out) const {
    return put(out, read_with(src, check));
  }
};
template <class F>
constexpr Check<F> check(F f) {
  return {f};
}

template <class M>
struct Unwrapped {
  using type = M;
};
template <class M>
struct Unwrapped<std::optional<M>> {
  using type = M;
};

// A name of a closed list, as a string only.
struct ByName {
  template <class E>
  static Decoded<E> of(const Content& v) {
    return enum_of<E>(v, enum_names(E{}));
  }
  template <class Src, class M>
  DecodeStatus read(Src& src, M& out) const {
    return put(out, read_with(src, of<typename Unwrapped<M>::type>));
  }
};
inline constexpr ByName by_name{};

// An optional record that is present whenever its key is given (null is refused like any non-object).
struct Present {
  template <class Src, class R>
  DecodeStatus read(Src& src, std::optional<R>& out) const {
    R record{};
    if (auto st = read_value(src, record); !st) return st;
    out = std::move(record);
    return {};
  }
};
inline constexpr Present present{};

// A list whose every element must decode, or one that drops the elements it cannot read (only a value that
// is not a list fails).
struct StrictList {
  template <class Src, class V>
  DecodeStatus read(Src& src, std::vector<V>& out) const {
    return read_list(src, out, [](auto& element, V& item) { return read_value(element, item); });
  }
};
inline constexpr StrictList strict_list{};
struct TolerantList {
  template <class Src, class V>
  DecodeStatus read(Src& src, std::vector<V>& out) const {
    return read_tolerant_list(src, out, [](const Content& element, V& item) {
      return static_cast<bool>(read_value(element, item));
    });
  }
};
inline constexpr TolerantList tolerant_list{};

// Free JSON kept as it is, after `check` accepted it (a map, a list of keybinding rules, any value).
template <class F>
struct Opaque {
  F check;
  template <class Src, class M>
  DecodeStatus read(Src& src, M& out) const {
    auto value = read_with(src, check);
    if (!value) return std::unexpected(std::move(value).error());
    if constexpr (requires { value->has_value(); }) {  // a nullable check: null gives none
      if (*value)
        out = make_json_value(std::move(**value));
      else
        out.reset();
    } else {
      out = make_json_value(std::move(*value));
    }
    return {};
  }
};
template <class F>
constexpr Opaque<F> opaque(F f) {
  return {f};
}

// A text held in a one-member object: {"hint": text}; the member must be a non-blank text.
struct InObject {
  std::string_view key;
  std::string_view expecting;  // "struct ServerProviderSlashCommandInput"
  template <class W>
  void write(W& w, const std::string& text) const {
    w.begin_object().key(key).value(text).end_object();
  }
  template <class Src>
  DecodeStatus read(Src& src, std::optional<std::string>& out) const {
    const FieldSpec fields[] = {{key}};
    const RecordSpec spec{expecting, fields};
    return read_object(src, spec, [&](std::size_t, auto& member) -> DecodeStatus {
      return put(out, read_with(member, trimmed_nonempty_of));
    });
  }
};

// A fixed value written as given and checked by `check` on reading (a schema version, a tag).
template <class V, class F>
struct Fixed {
  V value;
  F check;
  template <class W>
  void write(W& w) const {
    w.value(value);
  }
  template <class Src>
  DecodeStatus read(Src& src) const {
    auto checked = read_with(src, check);
    if (!checked) return std::unexpected(std::move(checked).error());
    return {};
  }
};

}  // namespace kavri::contracts::settings::detail
